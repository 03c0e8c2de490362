// SPDX-License-Identifier: GPL-3.0-or-later
#include "CountedAllocations.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

using Threads = quendal::testing::CountedAllocations::Threads;

// Constant-initialised, so operator new may read these even while static constructors run. One set
// serves the whole process: constructing a second counter resets the totals of the first.
std::atomic<bool> counting{false};
std::atomic<Threads> countedThreads{Threads::All};
thread_local bool watched = false;
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> bytes{0};

// Counts before allocating, so a failed request is included. Size 0 asks malloc for 1 byte,
// because malloc(0) may return null and operator new must not.
void* CountedAllocation(std::size_t size) {
    if (counting.load(std::memory_order_relaxed) &&
        (watched || countedThreads.load(std::memory_order_relaxed) == Threads::All)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
        bytes.fetch_add(size, std::memory_order_relaxed);
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

}  // namespace

namespace quendal::testing {

// Counting is switched on last, after the totals are cleared and the mode is set.
CountedAllocations::CountedAllocations(Threads threads) {
    allocations = 0;
    bytes = 0;
    countedThreads = threads;
    counting = true;
}

CountedAllocations::~CountedAllocations() {
    counting = false;
}

std::size_t CountedAllocations::Count() const {
    return allocations.load();
}

std::size_t CountedAllocations::Bytes() const {
    return bytes.load();
}

void CountedAllocations::WatchThisThread() {
    // Nothing clears this flag, so it holds for the rest of the thread's life.
    watched = true;
}

}  // namespace quendal::testing

void* operator new(std::size_t size) {
    return CountedAllocation(size);
}
void* operator new[](std::size_t size) {
    return CountedAllocation(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedAllocation(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    // Forwards to the single-object form, so one request is counted once.
    return operator new(size, tag);
}
// Every delete form must use free, since the memory comes from malloc.
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

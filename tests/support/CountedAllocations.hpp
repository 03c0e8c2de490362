// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace quendal::testing {

// Counts operator new while it lives: on every thread of the process, or only
// on threads that called WatchThisThread(). The test executable must link
// CountedAllocations.cpp, which replaces operator new, so it belongs in an
// executable of its own; it is the only replacement in the tests.
class CountedAllocations {
public:
    enum class Threads { All, Watched };

    explicit CountedAllocations(Threads threads = Threads::All);
    ~CountedAllocations();
    CountedAllocations(const CountedAllocations&) = delete;
    CountedAllocations& operator=(const CountedAllocations&) = delete;

    std::size_t Count() const;
    std::size_t Bytes() const;

    // From then on the calling thread's allocations count under Threads::Watched.
    static void WatchThisThread();
};

}  // namespace quendal::testing

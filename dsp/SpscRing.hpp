// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <vector>

namespace quendal::dsp {

// One thread writes, one reads; neither waits for the other nor allocates
// after construction. What does not fit is refused and left to the writer to
// count. The capacity is rounded up to a power of two.
template <typename T>
class SpscRing {
public:
    explicit SpscRing(std::size_t capacity)
        : buffer_(std::bit_ceil(std::max<std::size_t>(capacity, 2))), mask_(buffer_.size() - 1) {}

    std::size_t Capacity() const { return buffer_.size(); }

    // Writer: copies what fits of `count` values; returns how many.
    std::size_t Write(const T* values, std::size_t count) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        const std::size_t n = std::min(count, buffer_.size() - (head - tail));
        for (std::size_t i = 0; i < n; ++i) {
            buffer_[(head + i) & mask_] = values[i];
        }
        head_.store(head + n, std::memory_order_release);
        return n;
    }

    // Reader: takes up to `count` values; returns how many.
    std::size_t Read(T* values, std::size_t count) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        const std::size_t n = std::min(count, head - tail);
        for (std::size_t i = 0; i < n; ++i) {
            values[i] = buffer_[(tail + i) & mask_];
        }
        tail_.store(tail + n, std::memory_order_release);
        return n;
    }

    // Reader: drops up to `count` of the oldest values.
    void Skip(std::size_t count) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        tail_.store(tail + std::min(count, head - tail), std::memory_order_release);
    }

    // Either side; a snapshot.
    std::size_t Available() const {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
    }

    // Either side, while the other is known to be idle: empties the ring.
    void Clear() { tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release); }

private:
    std::vector<T> buffer_;
    std::size_t mask_;
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace quendal::dsp

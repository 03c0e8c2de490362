#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <new>
#include <vector>

namespace quendal::receiver {

// One thread writes, one reads, neither waits for the other nor allocates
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

    std::size_t Available() const {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
    }

    // The writer's running total; a reader may wait on it changing.
    const std::atomic<std::size_t>& Written() const { return head_; }
    // The writer calls this after Write so a waiting reader wakes.
    void NotifyReader() { head_.notify_one(); }

private:
    std::vector<T> buffer_;
    std::size_t mask_;
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

// The newest of a stream of fixed-size frames, handed from one thread to
// another without locks: the writer fills its own buffer and publishes it, the
// reader takes the latest published one; frames the reader missed are dropped.
template <typename T>
class LatestFrame {
public:
    explicit LatestFrame(std::size_t size) {
        for (std::vector<T>& buffer : buffers_) {
            buffer.assign(size, T{});
        }
    }

    std::size_t Size() const { return buffers_[0].size(); }

    // Writer: the buffer to fill, then Publish().
    T* Frame() { return buffers_[writing_].data(); }
    void Publish() {
        const int previous = middle_.exchange(writing_ | kFresh, std::memory_order_acq_rel);
        writing_ = previous & kIndex;
    }

    // Reader: the newest published frame, or nullptr when none arrived since the last take.
    const T* Take() {
        if ((middle_.load(std::memory_order_acquire) & kFresh) == 0) {
            return nullptr;
        }
        const int previous = middle_.exchange(reading_, std::memory_order_acq_rel);
        reading_ = previous & kIndex;
        return buffers_[reading_].data();
    }

private:
    static constexpr int kFresh = 4;
    static constexpr int kIndex = 3;
    std::vector<T> buffers_[3];
    int writing_ = 0;
    int reading_ = 1;
    std::atomic<int> middle_{2};
};

}  // namespace quendal::receiver

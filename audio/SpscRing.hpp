#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace quendal::audio {

// Single-producer single-consumer ring of values, allocated once; Write and Read never block
// and never allocate.
template <typename T>
class SpscRing {
public:
    explicit SpscRing(std::size_t capacity) : buffer(capacity + 1) {}

    std::size_t Capacity() const { return buffer.size() - 1; }

    // Producer: copies as many as fit, returns how many.
    std::size_t Write(const T* values, std::size_t count) {
        const std::size_t head = writeIndex.load(std::memory_order_relaxed);
        const std::size_t tail = readIndex.load(std::memory_order_acquire);
        const std::size_t size = buffer.size();
        const std::size_t free = (tail + size - head - 1) % size;
        const std::size_t n = std::min(count, free);
        const std::size_t first = std::min(n, size - head);
        std::copy(values, values + first, buffer.begin() + static_cast<std::ptrdiff_t>(head));
        std::copy(values + first, values + n, buffer.begin());
        writeIndex.store((head + n) % size, std::memory_order_release);
        return n;
    }

    // Consumer: copies up to count, returns how many.
    std::size_t Read(T* values, std::size_t count) {
        const std::size_t tail = readIndex.load(std::memory_order_relaxed);
        const std::size_t head = writeIndex.load(std::memory_order_acquire);
        const std::size_t size = buffer.size();
        const std::size_t available = (head + size - tail) % size;
        const std::size_t n = std::min(count, available);
        const std::size_t first = std::min(n, size - tail);
        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(tail),
                  buffer.begin() + static_cast<std::ptrdiff_t>(tail + first), values);
        std::copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n - first),
                  values + first);
        readIndex.store((tail + n) % size, std::memory_order_release);
        return n;
    }

    // Either side; a snapshot.
    std::size_t Available() const {
        const std::size_t size = buffer.size();
        return (writeIndex.load(std::memory_order_acquire) + size -
                readIndex.load(std::memory_order_acquire)) %
               size;
    }

    // Consumer: drops up to count of the oldest values.
    void Skip(std::size_t count) {
        const std::size_t tail = readIndex.load(std::memory_order_relaxed);
        const std::size_t size = buffer.size();
        const std::size_t available =
            (writeIndex.load(std::memory_order_acquire) + size - tail) % size;
        readIndex.store((tail + std::min(count, available)) % size, std::memory_order_release);
    }

    // Consumer side only (or while the producer is idle).
    void Clear() { readIndex.store(writeIndex.load(std::memory_order_acquire)); }

private:
    std::vector<T> buffer;
    alignas(64) std::atomic<std::size_t> writeIndex{0};
    alignas(64) std::atomic<std::size_t> readIndex{0};
};

}  // namespace quendal::audio

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace quendal::receiver {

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

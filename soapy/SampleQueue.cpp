#include "soapy/SampleQueue.hpp"

namespace quendal::soapy {

void SampleQueue::ReceiveIq(const dsp::Sample* samples, std::size_t count) {
    if (ring_.Write(samples, count) < count) {
        lost_.store(true, std::memory_order_relaxed);
    }
    // Taken and dropped, so that a reader between its check and its wait is not missed.
    { const std::lock_guard lock(mutex_); }
    arrived_.notify_one();
}

void SampleQueue::Fail(const std::string& message) {
    {
        const std::lock_guard lock(mutex_);
        failure_ = message;
        failed_.store(true);
    }
    arrived_.notify_all();
}

SampleQueue::Taken SampleQueue::Take(dsp::Sample* out, std::size_t most,
                                     std::chrono::microseconds timeout) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, timeout, [this] {
        return ring_.Available() > 0 || lost_.load(std::memory_order_relaxed) || failed_.load();
    });
    if (lost_.exchange(false, std::memory_order_relaxed)) {
        return {Outcome::Overflow, 0};
    }
    if (const std::size_t count = ring_.Read(out, most); count > 0) {
        return {Outcome::Samples, count};
    }
    return {failed_.load() ? Outcome::Failed : Outcome::Timeout, 0};
}

void SampleQueue::Reset() {
    const std::lock_guard lock(mutex_);
    ring_.Clear();
    lost_.store(false);
    failed_.store(false);
    failure_.clear();
}

std::string SampleQueue::Failure() const {
    const std::lock_guard lock(mutex_);
    return failure_;
}

}  // namespace quendal::soapy

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include "audio/IqSource.hpp"
#include "dsp/SpscRing.hpp"

namespace quendal::soapy {

// The hand-over from the capture thread to whoever calls readStream: the capture never
// waits (what does not fit is lost and reported once as an overflow), the reader waits
// at most its timeout. Nothing allocates after construction.
class SampleQueue : public audio::IqConsumer {
public:
    enum class Outcome { Samples, Timeout, Overflow, Failed };
    struct Taken {
        Outcome outcome = Outcome::Timeout;
        std::size_t count = 0;
    };

    explicit SampleQueue(std::size_t capacity) : ring_(capacity) {}

    // The capture thread.
    void ReceiveIq(const dsp::Sample* samples, std::size_t count) override;
    // The capture ended with an error (the card went away); the reader hears of it.
    void Fail(const std::string& message);

    // The reader: up to `most` samples once any are there, a lost block first.
    Taken Take(dsp::Sample* out, std::size_t most, std::chrono::microseconds timeout);
    // While nothing captures: forgets samples, losses and failures of an earlier run.
    void Reset();
    std::string Failure() const;

private:
    dsp::SpscRing<dsp::Sample> ring_;
    std::atomic<bool> lost_{false};
    std::atomic<bool> failed_{false};
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::string failure_;
};

}  // namespace quendal::soapy

#pragma once

#include <complex>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace quendal::audio {

// The same type as dsp::Sample: I = real = left channel, Q = imaginary = right channel.
using Sample = std::complex<float>;

// Receives I/Q blocks on the source's thread; must return quickly (no blocking, no allocation).
class IqConsumer {
public:
    virtual ~IqConsumer() = default;
    virtual void ReceiveIq(const Sample* samples, std::size_t count) = 0;
};

// Called from the source's or the output's own thread: hand the text on with a queued event.
using ErrorHandler = std::function<void(const std::string& message)>;

// A source of I/Q blocks that calls its consumer on a thread of its own.
class IqSource {
public:
    virtual ~IqSource() = default;

    // Delivery starts on the source's thread; false with a readable reason when it cannot.
    virtual bool Start(IqConsumer& consumer, std::string& error) = 0;
    // Ends delivery; after it returns the consumer is not called again. Safe to call when stopped.
    virtual void Stop() = 0;
    virtual int SampleRate() const = 0;

    // For failures after a successful Start (e.g. the device vanished): delivery has ended then,
    // Stop() is still to be called, and Start() may be tried again. May be set at any time.
    void SetErrorHandler(ErrorHandler handler);

protected:
    void ReportError(const std::string& message);

private:
    std::mutex handlerMutex;
    ErrorHandler errorHandler;
};

}  // namespace quendal::audio

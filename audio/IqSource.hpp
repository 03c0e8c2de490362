#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <mutex>
#include <string>

#include "dsp/Sample.hpp"

namespace quendal::audio {

using dsp::Sample;

// Receives I/Q blocks on the source's thread; must return quickly (no blocking, no allocation).
class IqConsumer {
public:
    virtual ~IqConsumer() = default;
    virtual void ReceiveIq(const Sample* samples, std::size_t count) = 0;
    // Samples it can take now without losing any; a source not bound to real time waits
    // for this room instead of overrunning.
    virtual std::size_t Room() const { return std::numeric_limits<std::size_t>::max(); }
};

// Called from the source's or the output's own thread: hand the text on with a queued event.
using ErrorHandler = std::function<void(const std::string& message)>;

// A source of I/Q blocks that calls its consumer on a thread of its own.
class IqSource {
public:
    virtual ~IqSource() = default;

    // Delivery starts on the source's thread; false with a readable reason when it cannot.
    // Opening a sound card may take up to a second or two (the sound server is asked first):
    // call it off the panel's thread. A running source is stopped first.
    virtual bool Start(IqConsumer& consumer, std::string& error) = 0;
    // Ends delivery; after it returns the consumer is not called again. Safe to call when
    // stopped; not from inside the consumer or the error handler (it waits for that thread).
    virtual void Stop() = 0;
    virtual int SampleRate() const = 0;
    // How long a sample takes from the input to the consumer, as far as the source knows
    // (a sound card's, once started): what was captured before a retune arrives this much later.
    virtual double LatencySeconds() const { return 0.0; }

    // For failures after a successful Start (e.g. the device vanished): called once, delivery
    // has ended then; Start() may be tried again later. May be set at any time from any thread
    // (not from inside the handler); once set anew, the old handler is not running any more.
    void SetErrorHandler(ErrorHandler handler);

protected:
    void ReportError(const std::string& message);

private:
    std::mutex handlerMutex;
    ErrorHandler errorHandler;
};

}  // namespace quendal::audio

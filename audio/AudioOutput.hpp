#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/IqSource.hpp"
#include "dsp/SpscRing.hpp"

namespace quendal::audio {

namespace detail {
class PortAudioSession;
}

// Float audio at 48 kHz to a playback device, fed through a lock-free ring by one producer
// thread (the DSP); the device is driven from a thread of its own. Shortfalls are filled with
// silence and counted as underruns; samples that do not fit the ring, or that queue up beyond
// 400 ms, are dropped and counted as overruns.
class AudioOutput {
public:
    static constexpr int kSampleRate = 48000;

    // channels 1 or 2; the ring holds ringSeconds of audio.
    explicit AudioOutput(int channels = 1, double ringSeconds = 0.5);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // deviceId from PlaybackDevices(), or "" / "default" for the system's default output.
    // Returns once the device plays (silence), so that a producer may start at once and lose
    // nothing; silence plays on until the producer has queued 100 ms. May take a second or
    // two, as IqSource::Start: not on the panel's thread. A running output is stopped first.
    bool Start(const std::string& deviceId, std::string& error);
    // Not from inside the error handler.
    void Stop();
    bool Running() const { return running.load(); }

    // Producer side, one thread only; `samples` interleaved when stereo. Never blocks or
    // allocates; returns the frames taken (the rest counted as an overrun).
    std::size_t Write(const float* samples, std::size_t frames);

    // Frames handed to the device since Start, silence included: it moves once the device runs.
    std::uint64_t FramesPlayed() const { return framesPlayed.load(std::memory_order_relaxed); }
    std::uint64_t Underruns() const { return underruns.load(std::memory_order_relaxed); }
    std::uint64_t Overruns() const { return overruns.load(std::memory_order_relaxed); }
    int Channels() const { return channels; }

    // Failures after Start (device vanished): called once from the output's thread, which has
    // ended then (Running() is false); Start() may be tried again later.
    void SetErrorHandler(ErrorHandler handler);

private:
    void Run();
    void ReportError(const std::string& message);

    const int channels;
    dsp::SpscRing<float> ring;
    std::vector<float> block;
    std::size_t blockFrames;
    std::unique_ptr<detail::PortAudioSession> session;
    std::string shownName;
    void* stream = nullptr;  // PaStream
    std::thread worker;
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    std::atomic<std::uint64_t> underruns{0};
    std::atomic<std::uint64_t> overruns{0};
    std::atomic<std::uint64_t> framesPlayed{0};
    std::mutex handlerMutex;
    ErrorHandler errorHandler;
};

}  // namespace quendal::audio

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/IqSource.hpp"
#include "dsp/SampleFormat.hpp"

namespace quendal::audio {

namespace detail {
class PortAudioSession;
}

// The signal processing's formats, which it converts from.
using dsp::SampleFormat;

struct CaptureSettings {
    std::string deviceId;  // from CaptureDevices(); "default" for the system's default input
    int sampleRate = 96000;
    SampleFormat format = SampleFormat::Float32;
};

// Stereo I/Q from a sound-card input at the device's own rate, never resampled: a rate the
// device (or its sound server) does not run at is refused at Start.
class SoundCardSource : public IqSource {
public:
    explicit SoundCardSource(CaptureSettings settings);
    ~SoundCardSource() override;
    SoundCardSource(const SoundCardSource&) = delete;
    SoundCardSource& operator=(const SoundCardSource&) = delete;

    bool Start(IqConsumer& consumer, std::string& error) override;
    void Stop() override;
    int SampleRate() const override { return settings.sampleRate; }
    double LatencySeconds() const override { return latencySeconds; }
    const CaptureSettings& Settings() const { return settings; }

    // Blocks the device had to drop because we read too late, since Start.
    std::uint64_t Overruns() const { return overruns.load(std::memory_order_relaxed); }

private:
    void Run(IqConsumer& consumer);

    const CaptureSettings settings;
    std::unique_ptr<detail::PortAudioSession> session;
    void* stream = nullptr;  // PaStream
    std::size_t blockFrames = 0;
    double latencySeconds = 0.0;  // the stream's input latency, set by Start
    std::vector<unsigned char> raw;
    std::vector<Sample> block;
    std::thread worker;
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> overruns{0};
};

}  // namespace quendal::audio

#include "audio/AudioOutput.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "audio/PortAudioSession.hpp"
#include "audio/RealTimePriority.hpp"

namespace quendal::audio {
namespace {

constexpr std::size_t kBlockFrames = AudioOutput::kSampleRate / 100;  // 10 ms
// After a start or an underrun, play only once this much is queued, so that one late block
// from the producer is not heard as a gap at once again.
constexpr std::size_t kPrimeFrames = AudioOutput::kSampleRate / 10;  // 100 ms
// Queued audio past this is late (the device stalled, or the producer's clock runs fast): it is
// dropped down to kPrimeFrames and counted as an overrun, so that the delay does not stay.
constexpr std::size_t kLateFrames = AudioOutput::kSampleRate * 2 / 5;  // 400 ms
// How long a sound server may take to set a new stream going.
constexpr auto kDeviceStartLimit = std::chrono::seconds(3);

// Fills the device's buffer with silence and waits until it plays from it. Until then a sound
// server may hold a new stream back for a second or more, and whatever the producer queued
// meanwhile would pile up and be dropped as late; after it, the device takes audio at its pace.
void PrimeDevice(PaStream* stream, std::vector<float>& silence, std::size_t channels) {
    std::fill(silence.begin(), silence.end(), 0.0F);
    const std::size_t blockFrames = silence.size() / channels;
    long room = Pa_GetStreamWriteAvailable(stream);
    while (room >= static_cast<long>(blockFrames)) {
        if (Pa_WriteStream(stream, silence.data(), blockFrames) != paNoError) {
            return;  // the output's thread reports what is wrong with the device
        }
        room -= static_cast<long>(blockFrames);
    }
    const auto deadline = std::chrono::steady_clock::now() + kDeviceStartLimit;
    while (Pa_GetStreamWriteAvailable(stream) < static_cast<long>(blockFrames) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

AudioOutput::AudioOutput(int channels, double ringSeconds)
    : channels(channels == 2 ? 2 : 1),
      ring(std::max<std::size_t>(static_cast<std::size_t>(ringSeconds * kSampleRate),
                                 2 * kPrimeFrames) *
           static_cast<std::size_t>(this->channels)),
      block(kBlockFrames * static_cast<std::size_t>(this->channels)),
      blockFrames(kBlockFrames) {}

AudioOutput::~AudioOutput() {
    Stop();
}

void AudioOutput::SetErrorHandler(ErrorHandler handler) {
    std::lock_guard lock(handlerMutex);
    errorHandler = std::move(handler);
}

void AudioOutput::ReportError(const std::string& message) {
    std::lock_guard lock(handlerMutex);
    if (errorHandler) {
        errorHandler(message);
    }
}

bool AudioOutput::Start(const std::string& deviceId, std::string& error) {
    Stop();
    session = std::make_unique<detail::PortAudioSession>();
    if (!session->Ok()) {
        error = "The audio library cannot start: " + session->ErrorText() + ".";
        session.reset();
        return false;
    }
    detail::StreamRequest request;
    request.deviceId = deviceId;
    request.input = false;
    request.channels = channels;
    request.sampleRate = kSampleRate;
    request.format = paFloat32;
    // The sound server's buffer rides out this process held up by other work. With less, a
    // stream that ran dry made a null sink render ahead and take nothing for up to 2 s.
    request.latencySeconds = 0.25;
    // A sound server usually follows a 48 kHz stream; if it runs otherwise, play all the same.
    request.requireNativeRate = false;
    stream = detail::OpenStartedStream(request, error);
    if (!stream) {
        session.reset();
        return false;
    }
    shownName = deviceId.empty() ? "default" : deviceId;
    PrimeDevice(static_cast<PaStream*>(stream), block, static_cast<std::size_t>(channels));
    ring.Clear();
    underruns = 0;
    overruns = 0;
    framesPlayed = 0;
    stopping = false;
    running = true;
    worker = std::thread([this] { Run(); });
    return true;
}

void AudioOutput::Stop() {
    stopping = true;
    if (worker.joinable()) {
        worker.join();
    }
    detail::CloseStream(static_cast<PaStream*>(stream));
    stream = nullptr;
    session.reset();
    running = false;
}

std::size_t AudioOutput::Write(const float* samples, std::size_t frames) {
    const auto values = frames * static_cast<std::size_t>(channels);
    const std::size_t written = ring.Write(samples, values);
    if (written < values) {
        overruns.fetch_add(1, std::memory_order_relaxed);
    }
    return written / static_cast<std::size_t>(channels);
}

void AudioOutput::Run() {
    // Above the DSP thread, which feeds it.
    PreferRealTime(2);
    auto* paStream = static_cast<PaStream*>(stream);
    const auto channelCount = static_cast<std::size_t>(channels);
    bool playing = false;
    while (!stopping) {
        const std::size_t queued = ring.Available();
        if (queued > kLateFrames * channelCount) {
            ring.Skip(queued - kPrimeFrames * channelCount);
            overruns.fetch_add(1, std::memory_order_relaxed);
        }
        if (!playing && queued >= kPrimeFrames * channelCount) {
            playing = true;
        }
        std::size_t got = 0;
        if (playing) {
            got = ring.Read(block.data(), block.size());
            if (got < block.size()) {
                underruns.fetch_add(1, std::memory_order_relaxed);
                playing = false;
            }
        }
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), 0.0f);
        const PaError status = Pa_WriteStream(paStream, block.data(), blockFrames);
        if (status == paOutputUnderflowed) {
            underruns.fetch_add(1, std::memory_order_relaxed);
        } else if (status != paNoError) {
            running = false;
            ReportError("Playback on \"" + shownName +
                        "\" stopped: the device failed or was removed (" +
                        detail::PortAudioErrorText(status) + ").");
            return;
        }
        framesPlayed.fetch_add(blockFrames, std::memory_order_relaxed);
    }
}

}  // namespace quendal::audio

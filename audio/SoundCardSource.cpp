#include "audio/SoundCardSource.hpp"

#include <cstring>
#include <memory>

#include "audio/PortAudioSession.hpp"

namespace quendal::audio {
namespace {

PaSampleFormat PortAudioFormat(SampleFormat format) {
    switch (format) {
        case SampleFormat::Int16:
            return paInt16;
        case SampleFormat::Int24:
            return paInt24;
        case SampleFormat::Float32:
            break;
    }
    return paFloat32;
}

std::size_t BytesPerValue(SampleFormat format) {
    switch (format) {
        case SampleFormat::Int16:
            return 2;
        case SampleFormat::Int24:
            return 3;
        case SampleFormat::Float32:
            break;
    }
    return 4;
}

// Interleaved left/right (PortAudio's host byte order, little-endian here) to I/Q.
void ToSamples(SampleFormat format, const unsigned char* raw, std::size_t frames, Sample* out) {
    switch (format) {
        case SampleFormat::Int16: {
            for (std::size_t i = 0; i < frames; ++i) {
                std::int16_t pair[2];
                std::memcpy(pair, raw + 4 * i, 4);
                out[i] = {pair[0] / 32768.0f, pair[1] / 32768.0f};
            }
            return;
        }
        case SampleFormat::Int24: {
            auto value = [](const unsigned char* p) {
                const std::int32_t v =
                    static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 8) |
                                              (static_cast<std::uint32_t>(p[1]) << 16) |
                                              (static_cast<std::uint32_t>(p[2]) << 24));
                return static_cast<float>(v >> 8) / 8388608.0f;
            };
            for (std::size_t i = 0; i < frames; ++i) {
                out[i] = {value(raw + 6 * i), value(raw + 6 * i + 3)};
            }
            return;
        }
        case SampleFormat::Float32:
            std::memcpy(static_cast<void*>(out), raw, frames * sizeof(Sample));
            return;
    }
}

}  // namespace

SoundCardSource::SoundCardSource(CaptureSettings settings) : settings(std::move(settings)) {
    // About 1/50 s per block, a power of two for the FFT's sake.
    blockFrames = 1;
    while (blockFrames * 2 <= static_cast<std::size_t>(this->settings.sampleRate) / 50) {
        blockFrames *= 2;
    }
    raw.resize(blockFrames * 2 * BytesPerValue(this->settings.format));
    block.resize(blockFrames);
}

SoundCardSource::~SoundCardSource() {
    Stop();
}

bool SoundCardSource::Start(IqConsumer& consumer, std::string& error) {
    Stop();
    session = std::make_unique<detail::PortAudioSession>();
    if (!session->Ok()) {
        error = "The audio library cannot start: " + session->ErrorText() + ".";
        session.reset();
        return false;
    }
    detail::StreamRequest request;
    request.deviceId = settings.deviceId;
    request.input = true;
    request.channels = 2;
    request.sampleRate = settings.sampleRate;
    request.format = PortAudioFormat(settings.format);
    request.latencySeconds = 0.1;
    stream = detail::OpenStartedStream(request, error);
    if (!stream) {
        session.reset();
        return false;
    }
    overruns = 0;
    stopping = false;
    worker = std::thread([this, &consumer] { Run(consumer); });
    return true;
}

void SoundCardSource::Stop() {
    stopping = true;
    if (worker.joinable()) {
        worker.join();
    }
    detail::CloseStream(static_cast<PaStream*>(stream));
    stream = nullptr;
    session.reset();
}

void SoundCardSource::Run(IqConsumer& consumer) {
    auto* paStream = static_cast<PaStream*>(stream);
    while (!stopping) {
        const PaError status = Pa_ReadStream(paStream, raw.data(), blockFrames);
        if (status == paInputOverflowed) {
            overruns.fetch_add(1, std::memory_order_relaxed);
        } else if (status != paNoError) {
            ReportError("Capture from \"" + settings.deviceId +
                        "\" stopped: the device failed or was removed (" +
                        detail::PortAudioErrorText(status) + ").");
            return;
        }
        ToSamples(settings.format, raw.data(), blockFrames, block.data());
        consumer.ReceiveIq(block.data(), blockFrames);
    }
}

}  // namespace quendal::audio

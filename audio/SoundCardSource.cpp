/*
 * Captures stereo I/Q from a sound card through PortAudio on a worker thread. Start opens a
 * session and a running stream, then starts the thread, which reads a block, converts it and hands
 * it to the consumer until told to stop. The consumer is held by reference, so it must live until
 * Stop has returned. Stop takes everything down in the reverse order; Start calls it first, so it
 * also runs with nothing open.
 */
#include "audio/SoundCardSource.hpp"

#include <memory>

#include "audio/PortAudioSession.hpp"
#include "dsp/SampleFormat.hpp"

namespace quendal::audio {
namespace {

PaSampleFormat PortAudioFormat(SampleFormat format) {
    switch (format) {
        case SampleFormat::Int16:
            return paInt16;
        case SampleFormat::Int24:
            return paInt24;
        case SampleFormat::Int32:
            return paInt32;
        case SampleFormat::Float32:
            break;
    }
    return paFloat32;
}

}  // namespace

SoundCardSource::SoundCardSource(CaptureSettings settings) : settings(std::move(settings)) {
    // About 1/50 s per block, a power of two for the FFT's sake.
    blockFrames = 1;
    // Finds the largest power of two within 1/50 s: at 96000 Hz the limit is 1920 frames, so a
    // block is 1024, about 10.7 ms.
    while (blockFrames * 2 <= static_cast<std::size_t>(this->settings.sampleRate) / 50) {
        blockFrames *= 2;
    }
    raw.resize(blockFrames * dsp::BytesPerFrame(this->settings.format));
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
    const PaStreamInfo* info = Pa_GetStreamInfo(static_cast<PaStream*>(stream));
    latencySeconds = info != nullptr ? info->inputLatency : request.latencySeconds;
    overruns = 0;
    // Must come before the thread starts: the Stop above left the flag set, and Run would return
    // at once.
    stopping = false;
    worker = std::thread([this, &consumer] { Run(consumer); });
    return true;
}

void SoundCardSource::Stop() {
    stopping = true;
    if (worker.joinable()) {
        // The worker may be inside Pa_ReadStream, so the stream is closed only after the thread
        // has ended.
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
            // An overflow means input was lost before this read; the block just read still goes on
            // to the consumer.
            overruns.fetch_add(1, std::memory_order_relaxed);
        } else if (status != paNoError) {
            ReportError("Capture from \"" + settings.deviceId +
                        "\" stopped: the device failed or was removed (" +
                        detail::PortAudioErrorText(status) + ").");
            return;
        }
        dsp::ConvertInterleaved(settings.format, raw.data(), blockFrames, block.data());
        consumer.ReceiveIq(block.data(), blockFrames);
    }
}

}  // namespace quendal::audio

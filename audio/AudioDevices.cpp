/*
 * Builds the device lists from two places in turn: the sound server, then the ALSA devices
 * PortAudio knows. A single function serves both directions, and its flag picks which channel
 * counts, rates and stream parameters are looked at. If the server fails, the ALSA part still
 * follows; if PortAudio fails, the server's part is returned alone.
 */
#include "audio/AudioDevices.hpp"

#include <string_view>

#include "audio/PortAudioSession.hpp"
#include "audio/PulseDevices.hpp"

namespace quendal::audio {
namespace {

// Without a sound server or the audio library the list is shorter and `problem` says why.
std::vector<AudioDevice> ListDevices(bool capture, std::string& problem) {
    std::vector<AudioDevice> result;
    std::vector<detail::PulseDevice> pulseDevices;
    std::string serverError;
    if (!detail::ListPulseDevices(capture, pulseDevices, serverError)) {
        problem = "The sound server's devices are not listed: " + serverError + ".";
    } else {
        for (const auto& device : pulseDevices) {
            result.push_back({std::string(detail::kPulsePrefix) + device.name,
                              device.description,
                              {device.rate}});
        }
    }

    // Must come before the lock: the session's constructor and destructor take the same
    // non-recursive mutex. Locals go in reverse order, so the lock is released before the session
    // ends.
    detail::PortAudioSession session;
    if (!session.Ok()) {
        problem = "The sound cards are not listed: " + session.ErrorText() + ".";
        return result;
    }
    auto lock = detail::PortAudioSession::SetupLock();
    // Playback is asked for 48000 alone, the fixed rate of AudioOutput.
    const std::vector<int> rates =
        capture ? std::vector<int>{48000, 96000, 192000} : std::vector<int>{48000};
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
        const int channels = capture ? info->maxInputChannels : info->maxOutputChannels;
        // The sound server's devices are listed one by one above.
        if (!host || host->type != paALSA || channels < (capture ? 2 : 1) ||
            std::string_view(info->name) == "pulse") {
            continue;
        }
        AudioDevice device{info->name, info->name, {}};
        PaStreamParameters parameters{};
        parameters.device = i;
        parameters.channelCount = capture ? 2 : 1;
        parameters.sampleFormat = paFloat32;
        parameters.suggestedLatency = 0.05;
        // The direction not asked for is passed as null. A device that takes none of the rates is
        // still listed, with sampleRates empty.
        for (int rate : rates) {
            if (Pa_IsFormatSupported(capture ? &parameters : nullptr,
                                     capture ? nullptr : &parameters,
                                     rate) == paFormatIsSupported) {
                device.sampleRates.push_back(rate);
            }
        }
        // Only the description changes; the id stays "default", which OpenStartedStream treats as
        // a request for the system's default.
        if (device.id == "default") {
            device.description = capture ? "Default input" : "Default output";
        }
        result.push_back(std::move(device));
    }
    return result;
}

}  // namespace

std::vector<AudioDevice> CaptureDevices() {
    std::string ignored;
    return ListDevices(true, ignored);
}
std::vector<AudioDevice> PlaybackDevices() {
    std::string ignored;
    return ListDevices(false, ignored);
}

DeviceLists ListAudioDevices() {
    DeviceLists lists;
    std::string captureProblem;
    lists.capture = ListDevices(true, captureProblem);
    lists.playback = ListDevices(false, lists.problem);
    // The same cause keeps both short: say it once.
    if (lists.problem.empty()) {
        lists.problem = captureProblem;
    }
    return lists;
}

}  // namespace quendal::audio

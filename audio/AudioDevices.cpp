#include "audio/AudioDevices.hpp"

#include <string_view>

#include "audio/PortAudioSession.hpp"
#include "audio/PulseDevices.hpp"

namespace quendal::audio {
namespace {

std::vector<AudioDevice> ListDevices(bool capture) {
    std::vector<AudioDevice> result;
    std::vector<detail::PulseDevice> pulseDevices;
    std::string ignored;  // no sound server: only the ALSA devices then
    if (detail::ListPulseDevices(capture, pulseDevices, ignored)) {
        for (const auto& device : pulseDevices) {
            result.push_back({std::string(detail::kPulsePrefix) + device.name,
                              device.description,
                              {device.rate}});
        }
    }

    detail::PortAudioSession session;
    if (!session.Ok()) {
        return result;
    }
    auto lock = detail::PortAudioSession::SetupLock();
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
        for (int rate : rates) {
            if (Pa_IsFormatSupported(capture ? &parameters : nullptr,
                                     capture ? nullptr : &parameters,
                                     rate) == paFormatIsSupported) {
                device.sampleRates.push_back(rate);
            }
        }
        if (device.id == "default") {
            device.description = capture ? "Default input" : "Default output";
        }
        result.push_back(std::move(device));
    }
    return result;
}

}  // namespace

std::vector<AudioDevice> CaptureDevices() {
    return ListDevices(true);
}
std::vector<AudioDevice> PlaybackDevices() {
    return ListDevices(false);
}

}  // namespace quendal::audio

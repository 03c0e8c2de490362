/*
 * Owns the use of PortAudio: starting and ending the library, and opening and closing blocking
 * streams. One process-wide mutex guards all of these, and since it is not recursive, a caller
 * must not hold it when creating or ending a session or when opening or closing a stream. Opening
 * takes one of two paths, a sound-server device named through ALSA's pulse plugin or a PortAudio
 * device found by name, and both meet at the same open and start calls.
 */
#include "audio/PortAudioSession.hpp"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <pa_linux_alsa.h>

#include <cstdlib>
#include <vector>

#include "audio/PulseDevices.hpp"

namespace quendal::audio::detail {
namespace {

// ALSA prints every device it probes and cannot open to stderr; those are not our errors.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// PortAudio probes JACK at every start although we only play through ALSA and the sound
// server: JACK must neither start a server for that nor tell the terminal it found none.
void QuietJack(const char*) {}

void KeepJackQuiet() {
    // The final 0 leaves a value already set in the environment as it is.
    setenv("JACK_NO_START_SERVER", "1", 0);
    jack_set_error_function(QuietJack);
    jack_set_info_function(QuietJack);
}

std::string RateText(int rate) {
    return std::to_string(rate) + " Hz";
}

// A local static is built on first use, so the mutex is ready even for a caller that runs during
// static initialisation.
std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

PortAudioSession::PortAudioSession() {
    auto lock = SetupLock();
    // The handlers go in before Pa_Initialize, because that call does the probing they silence.
    snd_lib_error_set_handler(QuietAlsa);
    KeepJackQuiet();
    status = Pa_Initialize();
}

PortAudioSession::~PortAudioSession() {
    // PortAudio counts its initialisations: each successful one needs one Pa_Terminate, and a
    // failed one must have none.
    if (status == paNoError) {
        auto lock = SetupLock();
        Pa_Terminate();
    }
}

std::string PortAudioSession::ErrorText() const {
    return PortAudioErrorText(status);
}

std::unique_lock<std::mutex> PortAudioSession::SetupLock() {
    return std::unique_lock<std::mutex>(Mutex());
}

std::string PortAudioErrorText(PaError error) {
    std::string text = Pa_GetErrorText(error);
    // This code's own text is generic; the host API's last error tells what happened.
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
        if (host && host->errorText && *host->errorText) {
            text += std::string(": ") + host->errorText;
        }
    }
    return text;
}

PaStream* OpenStartedStream(const StreamRequest& request, std::string& error) {
    const char* direction = request.input ? "capture" : "playback";
    PaStreamParameters parameters{};
    parameters.channelCount = request.channels;
    parameters.sampleFormat = request.format;
    parameters.suggestedLatency = request.latencySeconds;
    // Declared out here, with the device string, because the stream parameters point to both until
    // Pa_OpenStream has returned.
    PaAlsaStreamInfo alsa;
    std::string alsaDevice;
    std::string shownName = request.deviceId;

    // Held until return, so it covers the listing, the opening and the reading of PortAudio's last
    // host error.
    auto lock = PortAudioSession::SetupLock();
    const bool wantDefault = request.deviceId.empty() || request.deviceId == "default";
    std::string pulseName;
    std::vector<PulseDevice> devices;
    std::string serverError;
    if (request.deviceId.starts_with(kPulsePrefix)) {
        // "pulse:mic" gives "mic", the name the server itself uses.
        pulseName = request.deviceId.substr(kPulsePrefix.size());
        if (!ListPulseDevices(request.input, devices, serverError)) {
            error = "No sound server for the " + std::string(direction) + " device \"" + pulseName +
                    "\": " + serverError + ".";
            return nullptr;
        }
    } else if (wantDefault) {
        // ALSA's default goes to the sound server when one runs, and the server would resample
        // silently: take its default device by name so that its rate is checked.
        if (!ListPulseDevices(request.input, devices, serverError, &pulseName)) {
            pulseName.clear();  // no server: ALSA's own default
        }
    }
    // Filled from a "pulse:" id or from the server's default. It is empty for ALSA ids, without a
    // server, or when the server names no default; those go by PortAudio's device list.
    if (!pulseName.empty()) {
        const std::string name = pulseName;
        const PulseDevice* found = nullptr;
        for (const auto& device : devices) {
            if (device.name == name) {
                found = &device;
            }
        }
        if (!found) {
            error = "The " + std::string(direction) + " device \"" + name +
                    "\" is not there (unplugged or renamed?).";
            return nullptr;
        }
        shownName = found->description;
        // With a native rate required, a request for 48000 on a device running at 44100 ends here.
        // The system default is held to this too.
        if (request.requireNativeRate && found->rate != request.sampleRate) {
            error = "\"" + found->description + "\" runs at " + RateText(found->rate) + "; " +
                    RateText(request.sampleRate) +
                    " would be resampled by the sound server. Choose " + RateText(found->rate) +
                    " or set the device to " + RateText(request.sampleRate) + ".";
            return nullptr;
        }
        alsaDevice = "pulse:DEVICE=\"" + name + "\"";
        PaAlsa_InitializeStreamInfo(&alsa);
        alsa.deviceString = alsaDevice.c_str();
        // Tells PortAudio to take the device from the ALSA string instead of an index, as a device
        // named this way is not in its list.
        parameters.device = paUseHostApiSpecificDeviceSpecification;
        parameters.hostApiSpecificStreamInfo = &alsa;
    } else {
        parameters.device = paNoDevice;
        // The channel test passes over devices of the other direction that bear the same name.
        // With several matches the last one is used.
        for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            const int channels = request.input ? info->maxInputChannels : info->maxOutputChannels;
            if (channels > 0 && (wantDefault ? std::string(info->name) == "default"
                                             : request.deviceId == info->name)) {
                parameters.device = i;
            }
        }
        // Without an ALSA device called "default", PortAudio's own choice is taken; that may be
        // paNoDevice too, hence the second test.
        if (parameters.device == paNoDevice && wantDefault) {
            parameters.device =
                request.input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
        }
        if (parameters.device == paNoDevice) {
            error = wantDefault ? "There is no " + std::string(direction) + " device."
                                : "The " + std::string(direction) + " device \"" +
                                      request.deviceId + "\" is not there (unplugged or renamed?).";
            return nullptr;
        }
        PaStreamParameters* in = request.input ? &parameters : nullptr;
        PaStreamParameters* out = request.input ? nullptr : &parameters;
        if (Pa_IsFormatSupported(in, out, request.sampleRate) != paFormatIsSupported) {
            error = "\"" + shownName + "\" does not take " + RateText(request.sampleRate) +
                    " with " + std::to_string(request.channels) +
                    " channel(s) in this sample format.";
            return nullptr;
        }
    }

    PaStream* stream = nullptr;
    // With no callback given, the stream is in blocking mode and is driven by read and write
    // calls.
    PaError status =
        Pa_OpenStream(&stream, request.input ? &parameters : nullptr,
                      request.input ? nullptr : &parameters, request.sampleRate,
                      paFramesPerBufferUnspecified, paClipOff | paDitherOff, nullptr, nullptr);
    if (status == paNoError) {
        status = Pa_StartStream(stream);
        if (status != paNoError) {
            // A stream that opened but did not start is closed here, so the caller never owns a
            // stopped one. The status still holds the start error for the message below.
            Pa_CloseStream(stream);
            stream = nullptr;
        }
    }
    if (status != paNoError) {
        error = "Cannot open \"" + shownName + "\" for " + direction + " at " +
                RateText(request.sampleRate) + ": " + PortAudioErrorText(status) + ".";
        return nullptr;
    }
    return stream;
}

void CloseStream(PaStream* stream) {
    if (!stream) {
        return;
    }
    auto lock = PortAudioSession::SetupLock();
    // Abort drops what is still buffered, where a normal stop would wait for it to play out. The
    // caller's session must still be alive here.
    Pa_AbortStream(stream);
    Pa_CloseStream(stream);
}

}  // namespace quendal::audio::detail

#pragma once

#include <portaudio.h>

#include <mutex>
#include <string>
#include <string_view>

namespace quendal::audio::detail {

// PortAudio keeps process-wide state and its setup calls are not thread-safe: every user holds a
// session (the library stays initialised while any is alive) and takes SetupLock() around
// opening, closing and listing.
class PortAudioSession {
public:
    PortAudioSession();
    ~PortAudioSession();
    PortAudioSession(const PortAudioSession&) = delete;
    PortAudioSession& operator=(const PortAudioSession&) = delete;

    bool Ok() const { return status == paNoError; }
    std::string ErrorText() const;

    static std::unique_lock<std::mutex> SetupLock();

private:
    PaError status;
};

// PortAudio's text for an error, with the host's own message where it has one.
std::string PortAudioErrorText(PaError error);

// Ids of sound-server devices: "pulse:<name>", opened through ALSA's pulse plugin.
inline constexpr std::string_view kPulsePrefix = "pulse:";

struct StreamRequest {
    std::string deviceId;
    bool input = true;
    int channels = 2;
    int sampleRate = 48000;
    PaSampleFormat format = paFloat32;
    double latencySeconds = 0.05;
    // Refuse a sound-server device whose own rate differs (the server would resample).
    bool requireNativeRate = true;
};

// Opens and starts a blocking-mode stream (the caller holds a session); nullptr with a reason
// fit for the operator when it cannot.
PaStream* OpenStartedStream(const StreamRequest& request, std::string& error);

// Stops and closes; safe with nullptr.
void CloseStream(PaStream* stream);

}  // namespace quendal::audio::detail

#pragma once

#include <string>
#include <vector>

namespace quendal::audio {

struct AudioDevice {
    std::string id;                // what SoundCardSource and AudioOutput take
    std::string description;       // for people
    std::vector<int> sampleRates;  // of 48000, 96000, 192000: those the device takes unresampled
};

// Sound-server sources and sinks (ids "pulse:<name>", their own rate only, since any other
// would be resampled by the server) and the ALSA devices PortAudio sees (ids = their names).
// Empty when there is nothing; never throws.
std::vector<AudioDevice> CaptureDevices();
std::vector<AudioDevice> PlaybackDevices();

struct DeviceLists {
    std::vector<AudioDevice> capture;
    std::vector<AudioDevice> playback;
    // What could not be asked (no sound server, no audio library), for people; empty when
    // both lists are whole.
    std::string problem;
};

// Both lists, and why they may be short. Takes up to a second or two: not on the panel's thread.
DeviceLists ListAudioDevices();

}  // namespace quendal::audio

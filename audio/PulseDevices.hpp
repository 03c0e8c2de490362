#pragma once

#include <string>
#include <vector>

namespace quendal::audio::detail {

struct PulseDevice {
    std::string name;
    std::string description;
    int rate = 0;
    int channels = 0;
};

// Asks the sound server (PulseAudio or PipeWire's PulseAudio service) for its sources or sinks;
// false with the reason when no server answers within a second. `defaultName`, if given, gets
// the server's default source or sink.
bool ListPulseDevices(bool sources, std::vector<PulseDevice>& devices, std::string& error,
                      std::string* defaultName = nullptr);

}  // namespace quendal::audio::detail

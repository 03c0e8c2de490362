#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/AdapterRegistry.hpp"
#include "dsp/SampleFormat.hpp"

namespace quendal::soapy {

// The rates a sound card may open unresampled, and the simulated board's band has.
inline const std::vector<int> kBoardRates = {48000, 96000, 192000};

// What `driver=quendal` takes when a device is made.
struct MakeArguments {
    std::string adapter;           // a registry name ("sim" for the simulated board)
    std::string card = "default";  // the capture device, as --capture-device names it
    std::optional<int> rate;       // samples per second; the first the card has when absent
    dsp::SampleFormat format = dsp::SampleFormat::Float32;
    bool swapIq = false;
    std::int32_t trim = 127;  // the crystal trim, 0..255
    std::int32_t input = 0;   // 0..7 for "In1".."In8"
};

// Reads the arguments; throws std::invalid_argument with the reason for a value that is
// wrong (an unknown adapter, input=9, rate=abc, ...). Keys it does not know are left alone:
// clients pass on what find returned, and SoapyRemote and gr-osmosdr add keys of their own.
MakeArguments ParseMakeArguments(const std::map<std::string, std::string>& arguments,
                                 const device::AdapterRegistry& adapters);

// "true"/"false", "1"/"0", "yes"/"no"; throws std::invalid_argument naming `key` otherwise.
bool ParseSwitch(const std::string& key, const std::string& text);

}  // namespace quendal::soapy

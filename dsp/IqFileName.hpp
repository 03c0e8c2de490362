#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quendal::dsp {

// The name of a recording started at `start` (UTC, whole seconds) with the
// board tuned to `tunedHertz`, e.g. quendal-iq_20261215T101500Z_6063000Hz_96000.wav
std::string IqFileName(std::chrono::system_clock::time_point start, std::int64_t tunedHertz,
                       int sampleRate);

// The centre frequency a recording's name gives: "<digits>Hz" or "<digits>kHz"
// between separators ('_', '-', ' ', '.'), as this program and other SDR
// programs write it; nothing when there is none.
std::optional<std::int64_t> FrequencyFromIqFileName(std::string_view fileName);

}  // namespace quendal::dsp

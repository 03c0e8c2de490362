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

// The centre frequency a recording's name gives, as this program and other SDR
// programs write it. Of the name's last path component without its extension
// (the stem), a number directly followed by "Hz", "kHz" or "MHz" (any case),
// the number digits with an optional decimal point ("7.1MHz"), the whole
// bounded by '_', '-', ' ' or the start or end of the stem. Exactly one such
// match gives its value, rounded to whole Hz (half up); none, several (even
// of one value) or a value beyond std::int64_t give nothing. E.g.
//   HDSDR_20261215_101500Z_7100kHz_RF.wav                 7100000
//   quendal-iq_20261215T101500Z_6063000Hz_96000.wav       6063000
//   x_7.1MHz_y.wav                                        7100000
//   x_7100kHz_96kHz.wav, x_7100kHz_7100kHz.wav             nothing
std::optional<std::int64_t> FrequencyFromIqFileName(std::string_view fileName);

}  // namespace quendal::dsp

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quendal::web {

// A waterfall row's levels travel as hundredths of a dB.
inline constexpr float kWaterfallLevelScale = 100.0f;

// The band's spectrum (dB, lowest frequency first) as one waterfall frame for
// the page: type byte 2, the row's bin count and the coder's starting state
// (little-endian), then the levels, `bins` of them (each the strongest of
// its share of the spectrum, so that a narrow carrier is never averaged
// away), IMA ADPCM coded: half a byte a bin.
std::vector<std::uint8_t> WaterfallFrame(std::span<const float> spectrumDb, std::size_t bins);

// The strongest level of each of `bins` equal shares of `spectrumDb`.
std::vector<float> StrongestPerShare(std::span<const float> spectrumDb, std::size_t bins);

}  // namespace quendal::web

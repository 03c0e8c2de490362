// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quendal::web {

// A waterfall row's levels are whole dB from this up, one byte each (-200..55 dB).
inline constexpr int kWaterfallLevelOffsetDb = 200;

// The band's spectrum (dB, lowest frequency first) as one waterfall frame for
// the page: type byte 2 and the row's bin count (little-endian), then the
// levels, `bins` of them (each the strongest of its share of the spectrum, so
// that a narrow carrier is never averaged away) in whole dB, coded in 4-bit
// steps: a nibble 0..14 moves the level by -7..+7 dB, 15 is followed by two
// nibbles (high, low) holding the level itself. Low nibble first. Noise moves
// by a few dB from bin to bin, so a row takes little more than half a byte a bin,
// and no level is lost.
std::vector<std::uint8_t> WaterfallFrame(std::span<const float> spectrumDb, std::size_t bins);

// The strongest level of each of `bins` equal shares of `spectrumDb`, as the frame's bytes.
std::vector<std::uint8_t> WaterfallLevels(std::span<const float> spectrumDb, std::size_t bins);

// The levels a frame holds (for tests and the load generator); empty for one that is not whole.
std::vector<std::uint8_t> DecodeWaterfallFrame(std::span<const std::uint8_t> frame);

// The stretch of a band's spectrum (`bins` bins, bin 0 at centre - rate/2) that a
// listener's zoomed view shows: a `zoom`th of it, centred as near `viewHz` as the
// band's edges allow. The listeners' zoom is cut from the station's own spectra.
struct SpectrumSpan {
    std::size_t first = 0;
    std::size_t count = 0;
    bool operator==(const SpectrumSpan&) const = default;
};
SpectrumSpan ZoomedSpan(std::size_t bins, double bandCentreHz, double rateHz, double viewHz,
                        int zoom);

}  // namespace quendal::web

#pragma once

#include <cstdint>
#include <vector>

#include "dsp/Panorama.hpp"

namespace quendal::cli {

inline constexpr std::uint32_t kPictureWidth = 1600;
inline constexpr std::uint32_t kPictureHeight = 500;

// The colours of a panorama's picture.
struct PictureColours {
    static constexpr std::uint8_t kBackground[3] = {12, 16, 24};
    static constexpr std::uint8_t kGrid[3] = {44, 52, 70};
    static constexpr std::uint8_t kFill[3] = {26, 84, 58};
    static constexpr std::uint8_t kTrace[3] = {130, 255, 150};
    static constexpr std::uint8_t kNotMeasured[3] = {70, 18, 18};
};

// The level scale of a picture, dBFS at its top and bottom row.
struct PictureScale {
    double topDb;
    double bottomDb;
};

// Whole tens of dB: the bottom 10 dB under the panorama's median level (the
// noise floor), the top at or above its strongest level, at least 20 dB apart.
PictureScale ScaleFor(const dsp::Panorama& panorama);

// The panorama as an RGB picture (width x height x 3 bytes, rows from the
// top): per pixel column the strongest level of its bins as a trace over a
// filled area, a vertical grid line at round frequencies (1, 2 or 5 x 10^n Hz,
// about ten across) and a horizontal one every 10 dB; columns without a
// measured bin are dark red. No text: the frequencies are the CSV's.
std::vector<std::uint8_t> DrawPanorama(const dsp::Panorama& panorama, std::uint32_t width,
                                       std::uint32_t height);

}  // namespace quendal::cli

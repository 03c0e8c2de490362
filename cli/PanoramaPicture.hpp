#pragma once

#include <cstdint>
#include <vector>

#include "bandplan/BandPlan.hpp"
#include "dsp/Panorama.hpp"

namespace quendal::cli {

class PictureFont;

inline constexpr std::uint32_t kPictureWidth = 1600;
inline constexpr std::uint32_t kPictureHeight = 560;

// The colours of a panorama's picture.
struct PictureColours {
    static constexpr std::uint8_t kBackground[3] = {12, 16, 24};
    static constexpr std::uint8_t kGrid[3] = {44, 52, 70};
    static constexpr std::uint8_t kFill[3] = {26, 84, 58};
    static constexpr std::uint8_t kTrace[3] = {130, 255, 150};
    static constexpr std::uint8_t kNotMeasured[3] = {70, 18, 18};
    static constexpr std::uint8_t kText[3] = {214, 220, 232};
    static constexpr std::uint8_t kAmateur[3] = {70, 130, 230};
    static constexpr std::uint8_t kBroadcast[3] = {220, 150, 50};
    static constexpr std::uint8_t kTimeSignal[3] = {210, 80, 190};
};

// Where the parts of a picture lie, in pixels from its top left corner: the
// plot of the levels, the axis under it (ticks and the MHz labels), and under
// that the band plan's strip, amateur bands in its upper row, broadcasting
// bands and time signals in its lower one; the level labels (dBFS) left of
// the plot.
struct PictureLayout {
    std::uint32_t plotLeft, plotTop, plotWidth, plotHeight;
    std::uint32_t axisTop, axisHeight;
    std::uint32_t bandsTop, bandRowHeight;  // two rows
};
PictureLayout LayoutFor(std::uint32_t width, std::uint32_t height);

// The level scale of a picture, dBFS at the plot's top and bottom row.
struct PictureScale {
    double topDb;
    double bottomDb;
};

// Whole tens of dB: the bottom 10 dB under the panorama's median level (the
// noise floor), the top at or above its strongest level, at least 20 dB apart.
PictureScale ScaleFor(const dsp::Panorama& panorama);

// What a picture is labelled with: its text in `font` (none: no text, only
// the ticks and the band plan's bars), and the band plan's segments to show.
struct PictureLabels {
    const PictureFont* font = nullptr;
    std::vector<bandplan::BandSegment> segments;
};

// The panorama as an RGB picture (width x height x 3 bytes, rows from the
// top), laid out as LayoutFor says: per pixel column of the plot the
// strongest level of its bins as a trace over a filled area, a vertical grid
// line at round frequencies (1, 2 or 5 x 10^n Hz, about ten across) with its
// frequency in MHz on the axis, and a horizontal one every 10 dB with its
// level; columns without a measured bin are dark red. Each segment of the band
// plan is a bar over its frequencies with its name under it where the name
// has room. std::invalid_argument for a picture too small for its layout.
std::vector<std::uint8_t> DrawPanorama(const dsp::Panorama& panorama, std::uint32_t width,
                                       std::uint32_t height, const PictureLabels& labels = {});

}  // namespace quendal::cli

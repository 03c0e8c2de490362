/*
 * Turns a panorama of levels into RGB bytes, painted in layers where later ones overwrite earlier
 * ones: background, grid, then the trace with its fill. ScaleFor picks the level range from the
 * measured bins, and DrawPanorama maps levels to rows with it, so grid and trace share one scale.
 * NaN marks a level that was not measured, both in the bins and in the peak columns.
 */
#include "cli/PanoramaPicture.hpp"

#include <algorithm>
#include <cmath>

namespace quendal::cli {

namespace {

// Does no bounds check: callers keep x < width and y < height. The index is widened before
// multiplying so that it cannot wrap at 32 bits.
void Put(std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t x, std::uint32_t y,
         const std::uint8_t (&colour)[3]) {
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    rgb[at] = colour[0];
    rgb[at + 1] = colour[1];
    rgb[at + 2] = colour[2];
}

// 1, 2 or 5 x 10^n, about a tenth of the span.
double RoundStep(double span) {
    const double rough = span / 10.0;
    // Written negated so that a NaN span is caught too; the 0.0 tells the caller to draw no
    // frequency lines.
    if (!(rough > 0.0)) {
        return 0.0;
    }
    // A span of 2400000 gives rough 240000 and decade 100000; 1 and 2 times that fall short, so
    // the step is 500000.
    const double decade = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * decade >= rough) {
            return factor * decade;
        }
    }
    return 10.0 * decade;
}

}  // namespace

PictureScale ScaleFor(const dsp::Panorama& panorama) {
    std::vector<float> levels;
    levels.reserve(panorama.Size());
    for (const float level : panorama.levelDb) {
        // NaN has no order, so it must stay out of the selection and maximum below.
        if (!std::isnan(level)) {
            levels.push_back(level);
        }
    }
    if (levels.empty()) {
        return {0.0, -120.0};
    }
    auto middle = levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2);
    std::nth_element(levels.begin(), middle, levels.end());
    const double median = *middle;
    const double strongest = *std::max_element(levels.begin(), levels.end());
    // Median -103.2 and strongest -47 give bottom -120 and top -40.
    const double bottom = std::floor(median / 10.0) * 10.0 - 10.0;
    const double top = std::max(std::ceil(strongest / 10.0) * 10.0, bottom + 20.0);
    return {top, bottom};
}

std::vector<std::uint8_t> DrawPanorama(const dsp::Panorama& panorama, std::uint32_t width,
                                       std::uint32_t height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            Put(rgb, width, x, y, PictureColours::kBackground);
        }
    }
    // Must come before rowOf, where height - 1 would wrap for a zero height.
    if (width == 0 || height == 0) {
        return rgb;
    }
    const PictureScale scale = ScaleFor(panorama);
    const auto rowOf = [&](double levelDb) {
        // The scale spans at least 20 dB, so the divisor is never zero. With -40 to -120 over 500
        // rows, -60 lands on row 125.
        const double share = (scale.topDb - levelDb) / (scale.topDb - scale.bottomDb);
        const double row = std::round(share * static_cast<double>(height - 1));
        return static_cast<std::uint32_t>(std::clamp(row, 0.0, static_cast<double>(height - 1)));
    };

    // The grid: every 10 dB, and round frequencies.
    for (double level = scale.bottomDb; level <= scale.topDb; level += 10.0) {
        const std::uint32_t y = rowOf(level);
        for (std::uint32_t x = 0; x < width; ++x) {
            Put(rgb, width, x, y, PictureColours::kGrid);
        }
    }
    const double spanHz = panorama.binHz * static_cast<double>(panorama.Size());
    const double step = RoundStep(spanHz);
    if (step > 0.0) {
        // Starts at the first multiple of the step at or above firstHz.
        for (double f = std::ceil(panorama.firstHz / step) * step; f < panorama.firstHz + spanHz;
             f += step) {
            const double share = (f - panorama.firstHz) / spanHz;
            const auto x = static_cast<std::uint32_t>(
                std::clamp(std::floor(share * width), 0.0, static_cast<double>(width - 1)));
            for (std::uint32_t y = 0; y < height; ++y) {
                Put(rgb, width, x, y, PictureColours::kGrid);
            }
        }
    }

    const std::vector<float> peaks = dsp::PeakColumns(panorama, width);
    for (std::uint32_t x = 0; x < width; ++x) {
        // Tested before rowOf, because converting NaN to an integer is undefined.
        if (std::isnan(peaks[x])) {
            for (std::uint32_t y = 0; y < height; ++y) {
                Put(rgb, width, x, y, PictureColours::kNotMeasured);
            }
            continue;
        }
        const std::uint32_t top = rowOf(peaks[x]);
        for (std::uint32_t y = top + 1; y < height; ++y) {
            Put(rgb, width, x, y, PictureColours::kFill);
        }
        Put(rgb, width, x, top, PictureColours::kTrace);
    }
    return rgb;
}

}  // namespace quendal::cli

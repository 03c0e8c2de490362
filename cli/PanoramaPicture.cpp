/*
 * Turns a measured panorama into raw RGB bytes: level grid, frequency grid, trace and band plan
 * bars, with text when a font is given. DrawPanorama takes the pixel geometry from LayoutFor and
 * the dB range from ScaleFor, then maps levels to rows and frequencies to columns through two
 * lambdas that the later steps share. Shapes are painted opaquely, so the order of the steps
 * decides what stays visible: background, grids, trace, bars. LabelRow keeps the labels of one
 * line apart and expects them from left to right.
 */
#include "cli/PanoramaPicture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "cli/PictureFont.hpp"

namespace quendal::cli {

namespace {

constexpr std::uint32_t kLeftMargin = 76;  // room for "-120 dBFS"
constexpr std::uint32_t kRightMargin = 16;
constexpr std::uint32_t kTopMargin = 12;
constexpr std::uint32_t kAxisHeight = 24;
constexpr std::uint32_t kBandRowHeight = 20;
constexpr std::uint32_t kBottomMargin = 4;
constexpr std::uint32_t kSmallestPlot = 20;
constexpr int kTickLength = 5;
constexpr int kBarHeight = 4;
constexpr int kLabelGap = 6;  // between a label and what it names, and between labels

// 1, 2 or 5 x 10^n, about a tenth of the span.
double RoundStep(double span) {
    const double rough = span / 10.0;
    // Written as a negation so that NaN, which compares false, is caught along with an empty span;
    // the 0 makes DrawPanorama leave out the frequency grid.
    if (!(rough > 0.0)) {
        return 0.0;
    }
    // The power of ten at or below the rough step. A 200 kHz span gives 20000, decade 10000 and
    // step 20000; a 700 kHz span gives 70000, above 5 x 10000, so the step becomes 100000.
    const double decade = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * decade >= rough) {
            return factor * decade;
        }
    }
    return 10.0 * decade;
}

// "7", "7.1", "7.05": the digits a grid of `stepHz` needs.
std::string MegahertzText(double hz, double stepHz) {
    // A step of 50 kHz is 0.05 MHz, whose negated logarithm 1.3 rounds up to two decimals; steps
    // of 1 MHz and more need none. The 1e-9 keeps a rounding error at powers of ten, such as 0.1
    // MHz, from adding a digit.
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(stepHz / 1e6) - 1e-9)));
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, hz / 1e6);
    return text;
}

// Labels along a line, left to right, each where it does not touch the one before.
class LabelRow {
public:
    LabelRow(RgbPicture& picture, const PictureFont* font, int baseline)
        : picture_(picture), font_(font), baseline_(baseline) {}

    // `text` centred on `x`, kept inside the picture; moved right by up to half
    // its width, so that it still reaches `x`, where the label before needs
    // the room, and left out where that is not enough.
    void PlaceCentred(int x, const std::string& text) {
        if (font_ == nullptr) {
            return;
        }
        const int width = font_->Width(text);
        int left = std::clamp(x - width / 2, 0, static_cast<int>(picture_.width) - width);
        // A label 40 wide centred on 100 would start at 80. With nextFree_ at 90 it moves to 90
        // and the next may start at 136; with nextFree_ at 101 it would no longer reach 100 and is
        // dropped.
        if (left < nextFree_ && nextFree_ <= left + width / 2) {
            left = nextFree_;
        }
        if (left < nextFree_ || left + width > static_cast<int>(picture_.width)) {
            return;
        }
        font_->Draw(picture_, left, baseline_, text, PictureColours::kText);
        nextFree_ = left + width + kLabelGap;
    }

    // `text` ending at `right`; the labels after it keep clear of it.
    void PlaceRightAligned(int right, const std::string& text) {
        if (font_ == nullptr) {
            return;
        }
        font_->Draw(picture_, right - font_->Width(text), baseline_, text, PictureColours::kText);
        nextFree_ = std::max(nextFree_, right + kLabelGap);
    }

private:
    RgbPicture& picture_;
    const PictureFont* font_;
    int baseline_;
    // The lowest int lets the first label stand where it falls.
    int nextFree_ = std::numeric_limits<int>::min();
};

const std::uint8_t (&ColourOf(bandplan::SegmentKind kind))[3] {
    switch (kind) {
        case bandplan::SegmentKind::Amateur:
            return PictureColours::kAmateur;
        case bandplan::SegmentKind::Broadcast:
            return PictureColours::kBroadcast;
        case bandplan::SegmentKind::TimeSignal:
            return PictureColours::kTimeSignal;
    }
    return PictureColours::kBroadcast;
}

}  // namespace

PictureLayout LayoutFor(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t besidePlot = kLeftMargin + kRightMargin;
    const std::uint32_t underPlot = kAxisHeight + 2 * kBandRowHeight + kBottomMargin;
    // Checked before the unsigned subtractions below, which would otherwise wrap to huge sizes.
    // The smallest picture accepted is 112 x 100.
    if (width < besidePlot + kSmallestPlot || height < kTopMargin + underPlot + kSmallestPlot) {
        throw std::invalid_argument("a picture of " + std::to_string(width) + " x " +
                                    std::to_string(height) + " has no room for its plot");
    }
    // For 1600 x 560 the plot is 1508 x 480 at (76, 12), the axis starts at row 492 and the band
    // rows at 516.
    PictureLayout layout{};
    layout.plotLeft = kLeftMargin;
    layout.plotTop = kTopMargin;
    layout.plotWidth = width - besidePlot;
    layout.plotHeight = height - kTopMargin - underPlot;
    layout.axisTop = layout.plotTop + layout.plotHeight;
    layout.axisHeight = kAxisHeight;
    layout.bandsTop = layout.axisTop + kAxisHeight;
    layout.bandRowHeight = kBandRowHeight;
    return layout;
}

PictureScale ScaleFor(const dsp::Panorama& panorama) {
    std::vector<float> levels;
    levels.reserve(panorama.Size());
    // Unmeasured bins are NaN and must stay out, as NaN breaks the ordering that nth_element and
    // max_element rely on.
    for (const float level : panorama.levelDb) {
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
    // A median of -113 rounds down to -120 and gives a bottom of -130; a strongest level of -47
    // gives a top of -40. Where every level is -120, the top is raised from -120 to -110 to keep
    // the 20 dB.
    const double bottom = std::floor(median / 10.0) * 10.0 - 10.0;
    const double top = std::max(std::ceil(strongest / 10.0) * 10.0, bottom + 20.0);
    return {top, bottom};
}

std::vector<std::uint8_t> DrawPanorama(const dsp::Panorama& panorama, std::uint32_t width,
                                       std::uint32_t height, const PictureLabels& labels) {
    const PictureLayout layout = LayoutFor(width, height);
    RgbPicture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            picture.Blend(static_cast<int>(x), static_cast<int>(y), PictureColours::kBackground);
        }
    }
    const PictureFont* font = labels.font;
    const int left = static_cast<int>(layout.plotLeft);
    const int top = static_cast<int>(layout.plotTop);
    const int plotWidth = static_cast<int>(layout.plotWidth);
    const int plotHeight = static_cast<int>(layout.plotHeight);
    const int capHeight = font != nullptr ? font->CapHeight() : 0;
    const auto fill = [&](int x0, int y0, int x1, int y1, const std::uint8_t(&colour)[3]) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                picture.Blend(x, y, colour);
            }
        }
    };
    const auto rightAligned = [&](int right, int baseline, const std::string& text) {
        if (font != nullptr) {
            font->Draw(picture, right - font->Width(text), baseline, text, PictureColours::kText);
        }
    };

    // The levels: a grid line every 10 dB, its level beside it.
    const PictureScale scale = ScaleFor(panorama);
    // The top level falls on the first plot row and the bottom level on the last, hence plotHeight
    // - 1; levels beyond the scale are held at the edge. On a scale of -40 to -130 over 480 rows,
    // -85 is halfway and lands 240 rows down.
    const auto rowOf = [&](double levelDb) {
        const double share = (scale.topDb - levelDb) / (scale.topDb - scale.bottomDb);
        const double row = std::round(share * (plotHeight - 1));
        return top + static_cast<int>(std::clamp(row, 0.0, plotHeight - 1.0));
    };
    for (double level = scale.bottomDb; level <= scale.topDb; level += 10.0) {
        const int y = rowOf(level);
        fill(left, y, left + plotWidth, y + 1, PictureColours::kGrid);
        rightAligned(left - kLabelGap, y + capHeight / 2,
                     std::to_string(static_cast<int>(level)) + " dBFS");
    }

    // The frequencies: a grid line at round ones, a tick and the MHz under the plot.
    const double spanHz = panorama.binHz * static_cast<double>(panorama.Size());
    // The end of the span would give the column just past the plot, so it is clamped to the last
    // one.
    const auto columnOf = [&](double hz) {
        const double share = spanHz > 0.0 ? (hz - panorama.firstHz) / spanHz : 0.0;
        return left +
               static_cast<int>(std::clamp(std::floor(share * plotWidth), 0.0, plotWidth - 1.0));
    };
    const int axisBaseline = static_cast<int>(layout.axisTop) + kTickLength + 3 + capHeight;
    LabelRow axisLabels(picture, font, axisBaseline);
    // Placed first to reserve the margin: frequency labels after it start no further left than the
    // plot itself.
    axisLabels.PlaceRightAligned(left - kLabelGap, "MHz");
    const double step = RoundStep(spanHz);
    if (step > 0.0) {
        for (double f = std::ceil(panorama.firstHz / step) * step; f < panorama.firstHz + spanHz;
             f += step) {
            const int x = columnOf(f);
            fill(x, top, x + 1, top + plotHeight, PictureColours::kGrid);
            fill(x, static_cast<int>(layout.axisTop), x + 1,
                 static_cast<int>(layout.axisTop) + kTickLength, PictureColours::kText);
            axisLabels.PlaceCentred(x, MegahertzText(f, step));
        }
    }

    // The trace.
    const std::vector<float> peaks = dsp::PeakColumns(panorama, layout.plotWidth);
    for (int column = 0; column < plotWidth; ++column) {
        const int x = left + column;
        const float peak = peaks[static_cast<std::size_t>(column)];
        // rowOf must not see a NaN, since converting one to int is undefined.
        if (std::isnan(peak)) {
            fill(x, top, x + 1, top + plotHeight, PictureColours::kNotMeasured);
            continue;
        }
        const int y = rowOf(peak);
        fill(x, y + 1, x + 1, top + plotHeight, PictureColours::kFill);
        picture.Blend(x, y, PictureColours::kTrace);
    }

    // The band plan: amateur bands above, broadcasting and time signals below.
    const double lastHz = panorama.firstHz + spanHz;
    // Each strip row has its own LabelRow, so names in one row do not push aside those in the
    // other. Within a row, the order of the segments decides which names get the room.
    std::vector<LabelRow> names;
    for (int row = 0; row < 2; ++row) {
        const int rowTop = static_cast<int>(layout.bandsTop + row * layout.bandRowHeight);
        names.emplace_back(picture, font, rowTop + kBarHeight + 3 + capHeight);
    }
    for (const bandplan::BandSegment& segment : labels.segments) {
        const auto low = static_cast<double>(segment.lowHz);
        const auto high = static_cast<double>(segment.highHz);
        if (high < panorama.firstHz || low > lastHz) {
            continue;
        }
        const int row = segment.kind == bandplan::SegmentKind::Amateur ? 0 : 1;
        const int rowTop = static_cast<int>(layout.bandsTop + row * layout.bandRowHeight) + 1;
        int x0 = columnOf(std::max(low, panorama.firstHz));
        int x1 = columnOf(std::min(high, lastHz)) + 1;
        if (x1 - x0 < 3) {  // a single frequency, or a band narrower than a few columns
            // A bar on column 500 alone, x0 500 and x1 501, becomes columns 499 to 501.
            x0 = (x0 + x1) / 2 - 1;
            x1 = x0 + 3;
        }
        fill(x0, rowTop, x1, rowTop + kBarHeight, ColourOf(segment.kind));
        names[static_cast<std::size_t>(row)].PlaceCentred((x0 + x1) / 2, segment.name);
    }
    // The explicit move avoids copying the pixels, as a member of a local object is not moved
    // implicitly.
    return std::move(picture.rgb);
}

}  // namespace quendal::cli

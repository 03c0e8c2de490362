// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

#include "band/FrequencyAxis.hpp"

// Where the band view looks when zoomed: pure arithmetic, free of Qt.
namespace quendal::band {

// The narrowest span the view zooms to.
inline constexpr double kNarrowestZoomSpanHz = 1000.0;

// A stretch of the band, rate / decimation wide, around `centreHz` (a radio
// frequency, so that it stays put while the board retunes). Decimation 1 is
// the whole band.
struct Zoom {
    std::size_t decimation = 1;
    double centreHz = 0.0;

    bool Zoomed() const { return decimation > 1; }
    friend bool operator==(const Zoom&, const Zoom&) = default;
};

// The largest decimation whose span is still kNarrowestZoomSpanHz or wider.
std::size_t DeepestDecimation(double sampleRateHz);

// What the view shows of `band` (the whole I/Q): the zoom's stretch, moved
// inside the band where it would stick out.
FrequencySpan ZoomedSpan(const FrequencySpan& band, const Zoom& zoom);

// `steps` wheel notches in (positive) or out about `hzUnderMouse`, which lies
// at `x` of a view `width` pixels wide: each notch narrows or widens the span
// by about half, and the frequency under the mouse stays where it is (unless
// the band's edge stops the stretch).
Zoom ZoomAbout(const FrequencySpan& band, const Zoom& zoom, int steps, double x, int width);

// The stretch moved by `deltaHz`, kept inside the band.
Zoom PanBy(const FrequencySpan& band, const Zoom& zoom, double deltaHz);

}  // namespace quendal::band

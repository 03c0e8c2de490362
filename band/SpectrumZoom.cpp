// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/SpectrumZoom.hpp"

#include <algorithm>
#include <cmath>

namespace quendal::band {
namespace {

// At decimation 4, one notch in gives 6 and one notch out gives 3 (2.67 rounded).
constexpr double kNotchFactor = 1.5;

// The centre, kept so that a span of `spanHz` stays inside the band.
double InsideBand(const FrequencySpan& band, double centreHz, double spanHz) {
    // Half of what the span leaves free: 192000 Hz with a 48000 Hz span lets the centre move 72000
    // Hz either way. The span must not exceed the band, or the clamp's bounds would cross.
    const double room = (band.sampleRateHz - spanHz) / 2.0;
    return std::clamp(centreHz, band.centreHz - room, band.centreHz + room);
}

}  // namespace

std::size_t DeepestDecimation(double sampleRateHz) {
    // Rounding down keeps the span from falling below the limit. A rate under that limit would
    // give 0, so 1 is the floor and callers can divide by the result.
    return std::max<std::size_t>(
        1, static_cast<std::size_t>(std::floor(sampleRateHz / kNarrowestZoomSpanHz)));
}

FrequencySpan ZoomedSpan(const FrequencySpan& band, const Zoom& zoom) {
    // A zoom set at a higher rate may be too deep for this one: 192 becomes 48 at 48000 Hz.
    const std::size_t decimation = std::min(zoom.decimation, DeepestDecimation(band.sampleRateHz));
    if (decimation <= 1) {
        return band;
    }
    const double spanHz = band.sampleRateHz / static_cast<double>(decimation);
    return {InsideBand(band, zoom.centreHz, spanHz), spanHz};
}

Zoom ZoomAbout(const FrequencySpan& band, const Zoom& zoom, int steps, double x, int width) {
    const FrequencySpan shown = ZoomedSpan(band, zoom);
    const double hzUnderMouse = FrequencyAtX(shown, x, width);
    // A double, because zooming out from 1 goes to 0 and below before the clamp, where an unsigned
    // value would wrap round.
    double decimation = static_cast<double>(std::max<std::size_t>(zoom.decimation, 1));
    for (int i = 0; i < std::abs(steps); ++i) {
        // At least one step of the decimation a notch, so that every notch tells.
        decimation = steps > 0 ? std::max(std::round(decimation * kNotchFactor), decimation + 1)
                               : std::min(std::round(decimation / kNotchFactor), decimation - 1);
    }
    Zoom zoomed;
    zoomed.decimation = static_cast<std::size_t>(
        std::clamp(decimation, 1.0, static_cast<double>(DeepestDecimation(band.sampleRateHz))));
    const double spanHz = band.sampleRateHz / static_cast<double>(zoomed.decimation);
    // The frequency under the mouse at the same fraction of the new span.
    const double fraction = (x + 0.5) / std::max(width, 1);
    // At fraction 0.75 of a 48000 Hz span the centre lies 12000 Hz below the mouse's frequency.
    zoomed.centreHz = zoomed.Zoomed()
                          ? InsideBand(band, hzUnderMouse - (fraction - 0.5) * spanHz, spanHz)
                          : band.centreHz;
    return zoomed;
}

Zoom PanBy(const FrequencySpan& band, const Zoom& zoom, double deltaHz) {
    if (!zoom.Zoomed()) {
        return zoom;
    }
    // Panning starts from the centre on show, since the stored one may lie outside the band's
    // limits and swallow part of the movement.
    const FrequencySpan shown = ZoomedSpan(band, zoom);
    return {zoom.decimation, InsideBand(band, shown.centreHz + deltaHz, shown.sampleRateHz)};
}

}  // namespace quendal::band

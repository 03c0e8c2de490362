/*
 * Maps between frequencies, pixel columns and spectrum bins, and picks round tick steps for the
 * axes. The conversions share one convention: the span's low edge is half the sample rate below
 * the centre, and a column stands for the frequency at its middle. Ticks go from a minimum pixel
 * distance to a round step, then to its multiples in the span. For a trace, ColumnBins has to fill
 * the ranges before ReduceToColumns reads them. The functions keep no state between calls.
 */
#include "band/FrequencyAxis.hpp"

#include <algorithm>
#include <cmath>

#include "band/LevelAxis.hpp"

namespace quendal::band {

double FrequencyAtX(const FrequencySpan& span, double x, int width) {
    const double low = span.centreHz - span.sampleRateHz / 2.0;
    // With the centre at 100 kHz, a rate of 96000 and 96 columns, column 0 gives 52000 + 0.5 *
    // 1000 = 52500 Hz.
    return low + (x + 0.5) * span.sampleRateHz / std::max(width, 1);
}

double XAtFrequency(const FrequencySpan& span, double hz, int width) {
    const double low = span.centreHz - span.sampleRateHz / 2.0;
    // The exact inverse of FrequencyAtX: 52500 Hz in the same view gives 0.5 - 0.5 = 0.
    return (hz - low) * std::max(width, 1) / span.sampleRateHz - 0.5;
}

double RoundStepAtLeast(double wanted, double smallest) {
    // Starts at the power of ten at or below the wanted step; `smallest` must be positive, as it
    // keeps zero away from the logarithm. Wanted 3 gives 5; wanted 7 passes 1, 2 and 5 and ends at
    // 10.
    double decade = std::pow(10.0, std::floor(std::log10(std::max(wanted, smallest))));
    for (;;) {
        for (const double factor : {1.0, 2.0, 5.0}) {
            if (factor * decade >= wanted) {
                return factor * decade;
            }
        }
        decade *= 10.0;
    }
}

double TickStepKHz(const FrequencySpan& span, int width, int minimumPixels) {
    const double spanKHz = span.sampleRateHz / 1000.0;
    const double pixelsPerKHz = std::max(width, 1) / spanKHz;
    // For 96 kHz on 960 pixels and a minimum of 80, that is 10 pixels per kHz, so 8 kHz is wanted
    // and 10 comes out.
    return RoundStepAtLeast(minimumPixels / pixelsPerKHz, 1e-3);
}

std::vector<double> TickFrequenciesKHz(const FrequencySpan& span, double stepKHz) {
    std::vector<double> ticks;
    const double lowKHz = (span.centreHz - span.sampleRateHz / 2.0) / 1000.0;
    const double highKHz = (span.centreHz + span.sampleRateHz / 2.0) / 1000.0;
    // Rounding up puts the first tick inside the span: from 52 kHz with a step of 10, it is 60.
    for (double tick = std::ceil(lowKHz / stepKHz) * stepKHz; tick <= highKHz; tick += stepKHz) {
        ticks.push_back(tick);
    }
    return ticks;
}

int TickLabelDecimals(double step) {
    // A little below a power of ten still counts as it (steps come out of pow()).
    return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
}

double LevelToY(double db, double floorDb, double ceilingDb, int height) {
    const double level = std::isfinite(db) ? db : floorDb;
    const double y = YAtDb(level, floorDb, ceilingDb, height);
    // The last row is height - 1; the inner max keeps the clamp's bounds in order for a height of
    // 0.
    return std::clamp(y, 0.0, std::max(height - 1.0, 0.0));
}

void ColumnBins(std::size_t bins, int width, std::vector<BinRange>& ranges) {
    const std::size_t columns = static_cast<std::size_t>(std::max(width, 1));
    ranges.resize(columns);
    for (std::size_t x = 0; x < columns; ++x) {
        BinRange& range = ranges[x];
        // Each range ends where the next begins, so no bin is lost: 10 bins over 4 columns give
        // 0-2, 2-5, 5-7 and 7-10, ends excluded.
        range.first = x * bins / columns;
        range.last = (x + 1) * bins / columns;
        if (range.last <= range.first) {
            // Reached when a column is narrower than a bin. With 2 bins over 4 columns, column 2
            // is empty at first and takes bin 5 * 2 / 8 = 1. `bins` must be at least 1, or bins -
            // 1 wraps round.
            range.first = std::min(bins - 1, (2 * x + 1) * bins / (2 * columns));
            range.last = range.first + 1;
        }
    }
}

void ReduceToColumns(const float* powerDb, const std::vector<BinRange>& ranges, float* columns) {
    for (std::size_t x = 0; x < ranges.size(); ++x) {
        // The result is dereferenced at once, which relies on ColumnBins leaving no range empty.
        columns[x] = *std::max_element(powerDb + ranges[x].first, powerDb + ranges[x].last);
    }
}

double NearestCarrierHz(const std::vector<float>& spectrum, const FrequencySpan& span,
                        double clickedHz, double searchHz, double minimumRiseDb) {
    const auto bins = static_cast<std::ptrdiff_t>(spectrum.size());
    if (bins < 3) {
        return clickedHz;
    }
    const double binHz = span.sampleRateHz / static_cast<double>(bins);
    const double lowHz = span.centreHz - span.sampleRateHz / 2.0;
    const auto clicked = static_cast<std::ptrdiff_t>(std::lround((clickedHz - lowHz) / binHz));
    const auto radius = std::max<std::ptrdiff_t>(1, std::lround(searchHz / binHz));
    // The outermost bins are left out so that the peak has a neighbour on both sides for the
    // parabola. A click far outside the span leaves nothing to search.
    const std::ptrdiff_t first = std::max<std::ptrdiff_t>(1, clicked - radius);
    const std::ptrdiff_t last = std::min<std::ptrdiff_t>(bins - 2, clicked + radius);
    if (first > last) {
        return clickedHz;
    }
    auto at = [&spectrum](std::ptrdiff_t bin) {
        return static_cast<double>(spectrum[static_cast<std::size_t>(bin)]);
    };
    std::ptrdiff_t peak = first;
    double sum = 0.0;
    for (std::ptrdiff_t bin = first; bin <= last; ++bin) {
        sum += at(bin);
        if (at(bin) > at(peak)) {
            peak = bin;
        }
    }
    const double mean = sum / static_cast<double>(last - first + 1);
    // The mean includes the peak itself. Written as a negation so that a NaN among the searched
    // bins also returns the click.
    if (!(at(peak) >= mean + minimumRiseDb)) {
        return clickedHz;
    }
    const double a = at(peak - 1);
    const double b = at(peak);
    const double c = at(peak + 1);
    const double curvature = a - 2.0 * b + c;
    // The parabola's top, in bins from the peak: levels -90, -80 and -84 give a curvature of -14
    // and a shift of 0.5 * -6 / -14, about 0.21 towards the stronger neighbour. The clamp matters
    // when the peak lies at the search's edge and a bin beyond it is higher.
    const double shift = curvature < 0.0 ? std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5) : 0.0;
    return lowHz + (static_cast<double>(peak) + shift) * binHz;
}

}  // namespace quendal::band

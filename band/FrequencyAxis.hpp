#pragma once

#include <cstddef>
#include <vector>

// Pure geometry of the band view: where a frequency sits on the screen and
// which spectrum bins a pixel column covers. Free of Qt so it is tested alone.
namespace quendal::band {

// What the view shows: the tuned (centre) frequency and the sample rate; the
// width spans centre - rate/2 .. centre + rate/2.
struct FrequencySpan {
    double centreHz = 0.0;
    double sampleRateHz = 96000.0;
};

// x is a position in pixels from the left edge of a plot `width` pixels wide;
// a pixel column x covers [x, x + 1), so its centre is x + 0.5.
double FrequencyAtX(const FrequencySpan& span, double x, int width);
double XAtFrequency(const FrequencySpan& span, double hz, int width);

// The smallest of 1, 2 or 5 times a power of ten that is at least `wanted`,
// and never below `smallest` (itself a power of ten).
double RoundStepAtLeast(double wanted, double smallest);

// A tick step of 1, 2 or 5 times a power of ten kHz, so that ticks stand at
// least `minimumPixels` apart on a plot `width` pixels wide.
double TickStepKHz(const FrequencySpan& span, int width, int minimumPixels);

// The kHz values of the ticks inside the span, multiples of `stepKHz`.
std::vector<double> TickFrequenciesKHz(const FrequencySpan& span, double stepKHz);

// How many decimals a tick label needs for ticks `step` units apart (a step of
// 1, 2 or 5 times a power of ten): 0 for 1 and above, 1 for 0.5..0.1, and so on.
int TickLabelDecimals(double step);

// Where a level lies on a plot `height` pixels high with floorDb at the bottom
// row and ceilingDb at the top, clamped to it; a level that is not a number lies
// on the floor.
double LevelToY(double db, double floorDb, double ceilingDb, int height);

// The bins [first, last) that one pixel column shows: never empty; with more
// columns than bins, the bin under the column's centre.
struct BinRange {
    std::size_t first = 0;
    std::size_t last = 1;
};

// One range per pixel column of a plot `width` wide over `bins` bins; filled
// into `ranges` so that a caller may keep its storage.
void ColumnBins(std::size_t bins, int width, std::vector<BinRange>& ranges);

// Peak-preserving reduction of one spectrum to pixel columns: each column
// takes the largest value among its bins. `columns` holds ranges.size() values.
void ReduceToColumns(const float* powerDb, const std::vector<BinRange>& ranges, float* columns);

// The strongest carrier within `searchHz` of `clickedHz` in a spectrum over the
// span (dB, bin 0 at centre - rate/2), placed between bins by a parabola
// through its three top bins; `clickedHz` itself when nothing there stands
// `minimumRiseDb` above the searched bins' mean.
double NearestCarrierHz(const std::vector<float>& spectrum, const FrequencySpan& span,
                        double clickedHz, double searchHz, double minimumRiseDb);

}  // namespace quendal::band

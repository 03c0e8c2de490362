/*
 * Checks how captures taken at different centre frequencies are joined into one wide spectrum, and
 * how that spectrum is reduced to display columns and written as CSV. Most stitcher tests build a
 * grid from 5000 to 15000 Hz, add made-up captures with flat or numbered levels, and compare the
 * result with values worked out from the geometry. NaN marks a bin that nothing has measured, so
 * such bins need isnan rather than an equality check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dsp/Panorama.hpp"
#include "dsp/SweepPlan.hpp"

namespace quendal::dsp {
namespace {

// 100 Hz bins: 64 points at 6400 Hz.
constexpr double kRate = 6400;
constexpr std::size_t kSize = 64;
// Usable 64..2560 Hz from the centre.
constexpr SweepGeometry kNarrower{0.40, 0.01, 0.005};

// A spectrum whose level is its own bin number: where each level lands shows
// which capture bin went to which panorama bin.
std::vector<float> Numbered() {
    std::vector<float> spectrum(kSize);
    for (std::size_t j = 0; j < kSize; ++j) {
        spectrum[j] = static_cast<float>(j);
    }
    return spectrum;
}

TEST(PanoramaStitcher, GridRunsFromStartToStopOneBinApart) {
    const PanoramaStitcher stitcher(5000, 15000, kRate, kSize);
    // Both ends count: 10000 Hz in steps of 100 Hz makes 100 intervals and 101 bins.
    EXPECT_EQ(stitcher.Bins(), 101u);
    EXPECT_EQ(stitcher.BinHz(), 100.0);
    const Panorama empty = stitcher.Result();
    EXPECT_EQ(empty.Size(), 101u);
    EXPECT_EQ(empty.Measured(), 0u);
    EXPECT_EQ(empty.FrequencyOf(100), 15000.0);
    // 7049 Hz lies 20.49 bins above the start and rounds to 20, while 7051 Hz lies at 20.51 and
    // rounds to 21. Frequencies outside the range are clamped to the first or last bin.
    EXPECT_EQ(empty.BinOf(7049), 20u);
    EXPECT_EQ(empty.BinOf(7051), 21u);
    EXPECT_EQ(empty.BinOf(-1e9), 0u);
    EXPECT_EQ(empty.BinOf(1e9), 100u);
    // A range of a fraction of a bin still has its start.
    EXPECT_EQ(PanoramaStitcher(5000, 5050, kRate, kSize).Bins(), 1u);
}

TEST(PanoramaStitcher, TakesOnlyTheUsablePartEachBinToItsNearest) {
    PanoramaStitcher stitcher(5000, 15000, kRate, kSize, kNarrower);
    // Off the grid, no panorama bin coincides with a capture bin, so the rounding to the nearest
    // one is really tested.
    const double centre = 10030;  // 30 Hz off the grid
    stitcher.Add(centre, Numbered());
    const Panorama panorama = stitcher.Result();
    for (std::size_t k = 0; k < panorama.Size(); ++k) {
        const double offset = panorama.FrequencyOf(k) - centre;
        const double distance = std::abs(offset);
        if (distance < 64 || distance > 2560) {
            EXPECT_TRUE(std::isnan(panorama.levelDb[k])) << offset;
        } else {
            // Capture bin 32 is the centre. The panorama bin at 10100 Hz is 70 Hz above it, 0.7
            // bins, which rounds to 1 and so must hold level 33.
            EXPECT_EQ(panorama.levelDb[k], static_cast<float>(std::round(offset / 100) + 32))
                << offset;
        }
    }
    // -2530 .. -130 and 70 .. 2470 Hz from the centre.
    EXPECT_EQ(panorama.Measured(), 25u + 25u);
}

// The same two captures are added in both orders, because the depth within the usable part must
// decide the level, not the order of arrival.
TEST(PanoramaStitcher, WhereCapturesOverlapTheDeeperOneGivesTheLevel) {
    const double first = 10000;
    const double second = 11500;
    PanoramaStitcher forward(5000, 15000, kRate, kSize);
    forward.Add(first, std::vector<float>(kSize, -10.0f));
    forward.Add(second, std::vector<float>(kSize, -20.0f));
    PanoramaStitcher backward(5000, 15000, kRate, kSize);
    backward.Add(second, std::vector<float>(kSize, -20.0f));
    backward.Add(first, std::vector<float>(kSize, -10.0f));
    const Panorama a = forward.Result();
    const Panorama b = backward.Result();
    const SweepGeometry geometry;
    std::size_t overlapping = 0;
    for (std::size_t k = 0; k < a.Size(); ++k) {
        const double f = a.FrequencyOf(k);
        // A negative depth means that the capture has no usable data at that frequency.
        const double depthFirst = UsableDepth(f - first, kRate, geometry);
        const double depthSecond = UsableDepth(f - second, kRate, geometry);
        if (depthFirst < 0 && depthSecond < 0) {
            EXPECT_TRUE(std::isnan(a.levelDb[k]));
            continue;
        }
        overlapping += depthFirst >= 0 && depthSecond >= 0 ? 1 : 0;
        // At equal depth the capture added first keeps the bin. That makes ties depend on the
        // order, so the backward stitcher is compared only where the depths differ.
        const float expected = depthFirst >= depthSecond ? -10.0f : -20.0f;
        EXPECT_EQ(a.levelDb[k], expected) << f;
        if (depthFirst != depthSecond) {
            EXPECT_EQ(b.levelDb[k], expected) << f;
        }
    }
    // Without a real overlap the comparisons above would prove nothing about the choice between
    // captures.
    EXPECT_GT(overlapping, 10u);
}

// Averaging has to happen on linear power: -10 dB is 0.1 and -20 dB is 0.01, whose mean 0.055 is
// about -12.6 dB. Averaging the decibels would give -15.
TEST(PanoramaStitcher, SweepsAreAveragedOnPower) {
    PanoramaStitcher stitcher(5000, 15000, kRate, kSize);
    stitcher.Add(10000, std::vector<float>(kSize, -10.0f));
    stitcher.FinishSweep();
    EXPECT_EQ(stitcher.FinishedSweeps(), 1u);
    EXPECT_EQ(stitcher.Result().levelDb[stitcher.Result().BinOf(11000)], -10.0f);
    stitcher.Add(10000, std::vector<float>(kSize, -20.0f));
    // A second sweep that only got as far as another capture.
    stitcher.Add(13000, std::vector<float>(kSize, -30.0f));
    // The result already includes the sweep still in progress. The bin at 14000 Hz was reached in
    // that sweep alone, so it stays at -30 dB instead of being averaged with a missing value.
    const Panorama panorama = stitcher.Result();
    EXPECT_NEAR(panorama.levelDb[panorama.BinOf(11000)], 10 * std::log10((0.1 + 0.01) / 2), 1e-4);
    EXPECT_NEAR(panorama.levelDb[panorama.BinOf(14000)], -30.0, 1e-4);
    stitcher.FinishSweep();
    // Finishing the sweep must not count its captures a second time, so the level stays as it was.
    EXPECT_NEAR(stitcher.Result().levelDb[panorama.BinOf(11000)], 10 * std::log10(0.055), 1e-4);
}

TEST(PanoramaStitcher, RefusesWhatDoesNotFit) {
    // In turn: a stop below the start, a negative rate, a size of 15 points, and a geometry whose
    // inner edge lies beyond its outer one.
    EXPECT_THROW(PanoramaStitcher(5000, 4000, kRate, kSize), std::invalid_argument);
    EXPECT_THROW(PanoramaStitcher(5000, 6000, -1, kSize), std::invalid_argument);
    EXPECT_THROW(PanoramaStitcher(5000, 6000, kRate, 15), std::invalid_argument);
    EXPECT_THROW(PanoramaStitcher(5000, 6000, kRate, kSize, SweepGeometry{0.2, 0.3, 0}),
                 std::invalid_argument);
    PanoramaStitcher stitcher(5000, 6000, kRate, kSize);
    // A capture must have as many points as the stitcher was built for; here it has half.
    EXPECT_THROW(stitcher.Add(5500, std::vector<float>(kSize / 2)), std::invalid_argument);
    // A capture wholly outside the range adds nothing.
    stitcher.Add(50000, Numbered());
    EXPECT_EQ(stitcher.Result().Measured(), 0u);
}

TEST(Panorama, PeakColumnsKeepTheStrongestLevel) {
    Panorama panorama{1000, 10, {-50, -40, NAN, -60, NAN, NAN, -30, -70}};
    // Two bins go to each column. A NaN beside a measured bin is ignored, and a column stays NaN
    // only when both of its bins are.
    const std::vector<float> four = PeakColumns(panorama, 4);
    EXPECT_EQ(four[0], -40);
    EXPECT_EQ(four[1], -60);
    EXPECT_TRUE(std::isnan(four[2]));
    EXPECT_EQ(four[3], -30);
    const std::vector<float> one = PeakColumns(panorama, 1);
    EXPECT_EQ(one[0], -30);
    // More columns than bins: each bin fills its share.
    const std::vector<float> sixteen = PeakColumns(panorama, 16);
    // Each of the 8 bins fills two of the 16 columns, so columns 0 and 1 show the first bin and
    // column 15 the last.
    EXPECT_EQ(sixteen[0], -50);
    EXPECT_EQ(sixteen[1], -50);
    EXPECT_EQ(sixteen[15], -70);
    // An empty panorama still gives the requested number of columns, all unmeasured.
    const std::vector<float> none = PeakColumns(Panorama{}, 3);
    ASSERT_EQ(none.size(), 3u);
    EXPECT_TRUE(std::isnan(none[0]));
}

// What a step measured comes out as the bins it reached with the levels the
// whole panorama has there: later captures that lie deeper win there too.
TEST(PanoramaStitcher, LastAddedHoldsTheStepsBinsAsTheResultHasThem) {
    PanoramaStitcher stitcher(5000, 15000, kRate, kSize);
    PanoramaStretch stretch;
    stitcher.Add(10000, std::vector<float>(kSize, -10.0f));
    stitcher.Add(11500, Numbered());
    stitcher.LastAddedInto(stretch);
    const Panorama panorama = stitcher.Result();
    EXPECT_EQ(stretch.bins, panorama.Size());
    EXPECT_EQ(stretch.firstHz, panorama.firstHz);
    EXPECT_EQ(stretch.binHz, panorama.binHz);
    // The bins within the capture's reach, 11500 Hz -+ the outer fraction of the rate.
    const double reach = SweepGeometry{}.outerFraction * kRate;
    // Rounding inwards, up at the lower edge and down at the upper, keeps just the grid bins
    // inside the reach. With a reach of 2560 Hz, for example, these would be bins 40 to 90.
    const auto first = static_cast<std::size_t>(std::ceil((11500 - reach - 5000) / 100));
    const auto last = static_cast<std::size_t>(std::floor((11500 + reach - 5000) / 100));
    EXPECT_EQ(stretch.firstBin, first);
    EXPECT_EQ(stretch.levelDb.size(), last - first + 1);
    std::size_t fromFirst = 0;
    for (std::size_t i = 0; i < stretch.levelDb.size(); ++i) {
        const float level = panorama.levelDb[stretch.firstBin + i];
        // NaN never equals itself, so gaps are matched separately from levels.
        EXPECT_TRUE(std::isnan(level) ? std::isnan(stretch.levelDb[i])
                                      : stretch.levelDb[i] == level)
            << i;
        // Level -10 can come only from the capture at 10000 Hz, since the numbered levels are not
        // negative.
        fromFirst += level == -10.0f ? 1 : 0;
    }
    EXPECT_GT(fromFirst, 0u) << "the earlier capture lies deeper in part of the stretch";
}

// Columns redone for a stretch of bins are those the whole reduction gives,
// with fewer and with more columns than bins.
TEST(Panorama, PeakColumnsOfAStretchMatchTheWholeReduction) {
    // With 37 bins, most of the column counts below do not divide evenly, so column edges fall
    // inside bins or groups of unequal size. No level is NaN, which lets whole vectors be compared
    // with ==.
    Panorama before{1000, 10, std::vector<float>(37, -80.0f)};
    Panorama after = before;
    // Bins 11 to 18 rise to between -31 and -38 dB, and the update is told of them as 11 and 19.
    for (std::size_t k = 11; k < 19; ++k) {
        after.levelDb[k] = -20.0f - static_cast<float>(k);
    }
    for (const std::size_t columns : {1u, 5u, 36u, 37u, 38u, 100u}) {
        std::vector<float> peaks = PeakColumns(before, columns);
        UpdatePeakColumns(after, 11, 19, peaks);
        const std::vector<float> whole = PeakColumns(after, columns);
        EXPECT_EQ(peaks, whole) << columns << " columns";
    }
}

TEST(Panorama, CsvHasItsHeaderAndOneLinePerMeasuredBin) {
    // The unmeasured middle bin gets no line but still counts for the frequency: the third bin is
    // 2 * 23.4375 = 46.875 Hz above the first. Frequencies have three decimals and levels two, so
    // -30.004 becomes -30.00.
    const Panorama panorama{6000000, 23.4375, {-108.37f, NAN, -30.004f}};
    std::ostringstream csv;
    WritePanoramaCsv(csv, panorama);
    EXPECT_EQ(csv.str(),
              "frequency_hz,level_dbfs\n"
              "6000000.000,-108.37\n"
              "6000046.875,-30.00\n");
}

}  // namespace
}  // namespace quendal::dsp

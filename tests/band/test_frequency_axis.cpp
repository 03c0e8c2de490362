// SPDX-License-Identifier: GPL-3.0-or-later
// Where frequencies sit on the plot, which bins a pixel column shows, and
// where a click near a carrier lands.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "band/CarrierSnap.hpp"
#include "band/FrequencyAxis.hpp"

namespace quendal::band {
namespace {

struct SpanCase {
    double centreHz;
    double rateHz;
    int width;
};

class AxisSpans : public testing::TestWithParam<SpanCase> {};

TEST_P(AxisSpans, EdgesCentreAndRoundTrip) {
    const SpanCase c = GetParam();
    const FrequencySpan span{c.centreHz, c.rateHz};
    const double binHz = c.rateHz / c.width;
    // Column 0 starts at centre - rate/2, the last ends at centre + rate/2.
    EXPECT_DOUBLE_EQ(FrequencyAtX(span, -0.5, c.width), c.centreHz - c.rateHz / 2);
    EXPECT_DOUBLE_EQ(FrequencyAtX(span, c.width - 0.5, c.width), c.centreHz + c.rateHz / 2);
    EXPECT_NEAR(FrequencyAtX(span, c.width / 2.0 - 0.5, c.width), c.centreHz, 1e-6);
    for (const double offset : {-c.rateHz / 2 + binHz, -12345.0 * c.rateHz / 96000, 0.0, 777.0}) {
        const double hz = c.centreHz + offset;
        EXPECT_NEAR(FrequencyAtX(span, XAtFrequency(span, hz, c.width), c.width), hz, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Spans, AxisSpans,
                         testing::Values(SpanCase{6063000.0, 48000.0, 800},
                                         SpanCase{6063000.0, 96000.0, 1000},
                                         SpanCase{20000.0, 192000.0, 1919},
                                         SpanCase{30000000.0, 192000.0, 333}));

struct TickCase {
    double rateHz;
    int width;
    double expectedStepKHz;
};

class TickSteps : public testing::TestWithParam<TickCase> {};

TEST_P(TickSteps, OneTwoFiveApartEnough) {
    const TickCase c = GetParam();
    const FrequencySpan span{6063000.0, c.rateHz};
    const double step = TickStepKHz(span, c.width, 70);
    EXPECT_DOUBLE_EQ(step, c.expectedStepKHz);
    const std::vector<double> ticks = TickFrequenciesKHz(span, step);
    ASSERT_GE(ticks.size(), 2U);
    EXPECT_GE(ticks.front(), 6063.0 - c.rateHz / 2000);
    EXPECT_LE(ticks.back(), 6063.0 + c.rateHz / 2000);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        const double pixels = (XAtFrequency(span, ticks[i] * 1000, c.width) -
                               XAtFrequency(span, ticks[i - 1] * 1000, c.width));
        EXPECT_GE(pixels, 70.0 - 1e-9);
    }
}

// 48 kHz over 900 px: 18.75 px/kHz, 70 px needs 3.7 kHz -> 5 kHz; and so on.
INSTANTIATE_TEST_SUITE_P(Steps, TickSteps,
                         testing::Values(TickCase{48000.0, 900, 5.0}, TickCase{96000.0, 900, 10.0},
                                         TickCase{192000.0, 900, 20.0},
                                         TickCase{192000.0, 300, 50.0},
                                         TickCase{48000.0, 4000, 1.0}));

// Labels carry the decimals their step needs in their unit, whether the step
// came out exact or a hair off from pow().
TEST(TickLabels, DecimalsFollowTheStep) {
    const std::pair<double, int> cases[] = {
        {5000.0, 0}, {1.0, 0},  {0.5, 1},   {0.1, 1},
        {0.02, 2},   {0.01, 2}, {0.005, 3}, {0.0999999999999, 1}};
    for (const auto& [step, decimals] : cases) {
        EXPECT_EQ(TickLabelDecimals(step), decimals) << step;
    }
}

TEST(LevelScale, CeilingAtTheTopFloorAtTheBottomAndClamped) {
    EXPECT_DOUBLE_EQ(LevelToY(-20.0, -120.0, -20.0, 101), 0.0);
    EXPECT_DOUBLE_EQ(LevelToY(-70.0, -120.0, -20.0, 101), 50.5);
    EXPECT_DOUBLE_EQ(LevelToY(-120.0, -120.0, -20.0, 101), 100.0);
    EXPECT_DOUBLE_EQ(LevelToY(10.0, -120.0, -20.0, 101), 0.0);
    EXPECT_DOUBLE_EQ(LevelToY(-200.0, -120.0, -20.0, 101), 100.0);
    EXPECT_DOUBLE_EQ(LevelToY(std::nan(""), -120.0, -20.0, 101), 100.0) << "not measured";
}

struct ColumnCase {
    std::size_t bins;
    int width;
};

class Columns : public testing::TestWithParam<ColumnCase> {};

TEST_P(Columns, EveryBinShownAndAPeakKeptInItsColumn) {
    const ColumnCase c = GetParam();
    std::vector<BinRange> ranges;
    ColumnBins(c.bins, c.width, ranges);
    ASSERT_EQ(ranges.size(), static_cast<std::size_t>(c.width));
    for (const BinRange& range : ranges) {
        EXPECT_LT(range.first, range.last);
        EXPECT_LE(range.last, c.bins);
    }
    if (c.bins >= static_cast<std::size_t>(c.width)) {
        // Contiguous and complete: no bin is lost between columns.
        EXPECT_EQ(ranges.front().first, 0U);
        EXPECT_EQ(ranges.back().last, c.bins);
        for (std::size_t x = 1; x < ranges.size(); ++x) {
            EXPECT_EQ(ranges[x].first, ranges[x - 1].last);
        }
    }
    // A one-bin peak shows in the column whose frequency covers it.
    const std::size_t peakBin = c.bins * 3 / 7;
    std::vector<float> spectrum(c.bins, -100.0F);
    spectrum[peakBin] = -10.0F;
    std::vector<float> columns(ranges.size());
    ReduceToColumns(spectrum.data(), ranges, columns.data());
    const FrequencySpan span{0.0, 96000.0};
    const double peakHz = -48000.0 + (peakBin + 0.5) * 96000.0 / c.bins;
    const auto column = static_cast<std::size_t>(XAtFrequency(span, peakHz, c.width) + 0.5);
    EXPECT_EQ(columns[column], -10.0F);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Columns,
                         testing::Values(ColumnCase{8192, 1000}, ColumnCase{8192, 8192},
                                         ColumnCase{4096, 1919}, ColumnCase{512, 1800},
                                         ColumnCase{7, 5}));

// A windowed carrier's main lobe: a parabola in dB around its true frequency,
// on a flat floor, as a Hann-windowed FFT shows a pure tone.
std::vector<float> SpectrumWithCarrier(const FrequencySpan& span, std::size_t bins,
                                       double carrierHz, double floorDb) {
    std::vector<float> spectrum(bins, static_cast<float>(floorDb));
    const double binHz = span.sampleRateHz / bins;
    const double position = (carrierHz - (span.centreHz - span.sampleRateHz / 2)) / binHz;
    for (std::size_t k = 0; k < bins; ++k) {
        const double distance = k - position;
        if (std::abs(distance) < 2.0) {
            spectrum[k] = static_cast<float>(std::max(floorDb, -20.0 - 6.0 * distance * distance));
        }
    }
    return spectrum;
}

struct CarrierCase {
    const char* name;
    double carrierOffsetHz;  // from the centre
    double clickOffsetHz;
    double floorDb;
    double expectedOffsetHz;  // where the click lands
};

class NearestCarrier : public testing::TestWithParam<CarrierCase> {};

TEST_P(NearestCarrier, LandsOnTheCarrierToTheHertzOrKeepsTheClick) {
    const CarrierCase c = GetParam();
    const FrequencySpan span{6063000.0, 96000.0};
    const std::vector<float> spectrum =
        SpectrumWithCarrier(span, 8192, span.centreHz + c.carrierOffsetHz, c.floorDb);
    const double searchHz = 3 * 96.0;  // three pixels of a 1000-pixel view
    EXPECT_NEAR(NearestCarrierHz(spectrum, span, span.centreHz + c.clickOffsetHz, searchHz, 10.0),
                span.centreHz + c.expectedOffsetHz, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, NearestCarrier,
    testing::Values(CarrierCase{"OnABinCentre", 12000.0, 12100.0, -110, 12000.0},
                    CarrierCase{"BetweenBins", 12003.7, 11850.0, -110, 12003.7},
                    CarrierCase{"BelowTheClick", -20407.2, -20200.0, -110, -20407.2},
                    // Too far: the click stays where it was.
                    CarrierCase{"OutOfReach", 12000.0, 12500.0, -110, 12500.0},
                    // A carrier that hardly rises above the floor is no carrier.
                    CarrierCase{"BuriedInTheFloor", 12000.0, 12100.0, -25, 12100.0}),
    [](const auto& info) { return std::string(info.param.name); });

struct SnapCase {
    const char* name;
    dsp::DemodMode mode;
    int widthPixels;
    double clickPixelsFromCarrier;
    bool lands;  // on the carrier, else where clicked
};

class ClickNearACarrier : public testing::TestWithParam<SnapCase> {};

TEST_P(ClickNearACarrier, LandsOnItInAmAndCwWithinThreePixels) {
    const SnapCase c = GetParam();
    const FrequencySpan span{6063000.0, 96000.0};
    const double carrierHz = span.centreHz + 12003.7;
    const std::vector<float> spectrum = SpectrumWithCarrier(span, 8192, carrierHz, -110.0);
    const double pixelHz = span.sampleRateHz / c.widthPixels;
    const double clickedHz = carrierHz + c.clickPixelsFromCarrier * pixelHz;
    EXPECT_NEAR(SnapClickToCarrier(clickedHz, c.mode, spectrum, span, c.widthPixels),
                c.lands ? carrierHz : clickedHz, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ClickNearACarrier,
    testing::Values(SnapCase{"AmTwoPixelsAbove", dsp::DemodMode::AM, 1000, 2.0, true},
                    SnapCase{"CwTwoPixelsBelow", dsp::DemodMode::CW, 1000, -2.0, true},
                    // The reach is in pixels: the same hertz is out of reach on a wider view.
                    SnapCase{"CwFourPixelsAway", dsp::DemodMode::CW, 1000, 4.0, false},
                    SnapCase{"CwTwoPixelsOnANarrowView", dsp::DemodMode::CW, 400, 2.0, true},
                    SnapCase{"CwSameHertzOnAWideView", dsp::DemodMode::CW, 2500, 5.0, false},
                    // SSB and FM have no carrier to sit on: the click stays.
                    SnapCase{"UsbTwoPixelsAway", dsp::DemodMode::USB, 1000, 2.0, false},
                    SnapCase{"LsbTwoPixelsAway", dsp::DemodMode::LSB, 1000, 2.0, false},
                    SnapCase{"FmTwoPixelsAway", dsp::DemodMode::FM, 1000, 2.0, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quendal::band

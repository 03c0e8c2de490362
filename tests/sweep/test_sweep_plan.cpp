/*
 * Checks the sweep planner by arithmetic alone, with no signal rendered and no capture taken: a
 * range in kHz and a sample rate go in, and the resulting list of capture centres is judged. The
 * table-driven test works out how deep each frequency of a grid lies inside its best capture, then
 * holds the plan to its margin and to an upper limit on steps. The other tests pin the depth
 * formula on which that calculation rests, the tuning limits, exact step counts, the optional
 * function from position to hertz, and the inputs that must throw.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "cli/SweepCommand.hpp"
#include "dsp/SweepPlan.hpp"
#include "tuning/Synth.hpp"

namespace quendal::dsp {
namespace {

using cli::FftSizeFor;
using cli::TunedHertz;

// The planner and the tuning code each have their own constants for these limits, so changing one
// side alone must fail here.
TEST(SweepPlan, TheBoardsRangeIsTheTuningsOwn) {
    EXPECT_EQ(kSweepLowestKilohertz, tuning::kLowestPosition);
    EXPECT_EQ(kSweepHighestKilohertz, tuning::kHighestPosition);
}

// At a rate of 100000 the usable part runs from 1000 to 40000 Hz on either side of the centre, and
// the depth is the smaller of |f| - 1000 and 40000 - |f|. An offset of 20500 is the midpoint,
// 19500 from both borders, so no offset can be deeper. Negative results lie in the centre gap or
// beyond the outer edge.
TEST(SweepPlan, UsableDepthIsTheDistanceToTheNearerBorder) {
    const SweepGeometry geometry{0.40, 0.01, 0.005};
    EXPECT_DOUBLE_EQ(UsableDepth(0, 100000, geometry), -1000);
    EXPECT_DOUBLE_EQ(UsableDepth(1000, 100000, geometry), 0);
    EXPECT_DOUBLE_EQ(UsableDepth(-1500, 100000, geometry), 500);
    EXPECT_DOUBLE_EQ(UsableDepth(20500, 100000, geometry), 19500);
    EXPECT_DOUBLE_EQ(UsableDepth(-39000, 100000, geometry), 1000);
    EXPECT_DOUBLE_EQ(UsableDepth(40000, 100000, geometry), 0);
    EXPECT_DOUBLE_EQ(UsableDepth(45000, 100000, geometry), -5000);
    EXPECT_TRUE(geometry.Valid());
    // An outer fraction above 0.5 would reach past half the sample rate. In the next case 0.1 -
    // 0.09 leaves a usable width of only 0.01, no more than the third value.
    EXPECT_FALSE((SweepGeometry{0.55, 0.01, 0.005}.Valid()));
    EXPECT_FALSE((SweepGeometry{0.1, 0.09, 0.01}.Valid()));
    EXPECT_FALSE((SweepGeometry{0.4, -0.01, 0.005}.Valid()));
}

// The rate is in Hz, the two ends of the range in whole kHz.
struct PlanCase {
    double rate;
    std::int32_t start;
    std::int32_t stop;
};

// Test names may hold only letters, digits and underscores, so the rate is cast to an integer to
// lose its decimal point, as in 48000Hz_20_30000.
std::string Name(const ::testing::TestParamInfo<PlanCase>& info) {
    return std::to_string(static_cast<int>(info.param.rate)) + "Hz_" +
           std::to_string(info.param.start) + "_" + std::to_string(info.param.stop);
}

class StepPlan : public ::testing::TestWithParam<PlanCase> {};

// Every frequency of the range, on the panorama's grid and at both ends, lies
// at least the plan's margin inside the usable part of some step's capture:
// no gap, and none is seen only at a capture's centre or edges.
TEST_P(StepPlan, CoversTheRangeWithoutGaps) {
    const PlanCase& c = GetParam();
    const std::size_t fftSize = FftSizeFor(static_cast<std::int32_t>(c.rate));
    const SweepPlan plan = PlanSweep({c.start, c.stop}, c.rate, fftSize, &TunedHertz);
    ASSERT_FALSE(plan.steps.empty());
    EXPECT_EQ(plan.range.startKilohertz, c.start);
    EXPECT_EQ(plan.range.stopKilohertz, c.stop);
    EXPECT_EQ(plan.fftSize, fftSize);

    std::set<std::int32_t> positions;
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const SweepStep& step = plan.steps[i];
        EXPECT_GE(step.position, tuning::kLowestPosition);
        EXPECT_LE(step.position, tuning::kHighestPosition);
        // The real centre of the position's words, not its whole kHz.
        EXPECT_EQ(step.centreHz, *TunedHertz(step.position)) << step.position;
        EXPECT_TRUE(positions.insert(step.position).second) << "twice: " << step.position;
        if (i > 0) {
            EXPECT_LT(plan.steps[i - 1].centreHz, step.centreHz);
        }
    }

    const double margin = PlanMarginHz(c.rate, fftSize, plan.geometry);
    const double outer = plan.geometry.outerFraction * c.rate;
    const double bin = plan.BinHz();
    const double start = plan.StartHz();
    const double stop = plan.StopHz();
    // With bins of 23.4375 Hz, 20 to 21 kHz gives floor(42.67) + 1 = 43 grid points. A range whose
    // ends are equal still gives one.
    const auto bins = static_cast<std::size_t>(std::floor((stop - start) / bin)) + 1;
    // The grid and the stop frequency itself.
    std::vector<double> frequencies(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        frequencies[k] = start + bin * static_cast<double>(k);
    }
    // The grid can end almost a bin short of the stop, so the stop gets an extra entry at the
    // back, outside the indices that the loop over k visits.
    frequencies.push_back(stop);
    // A frequency that no step reaches stays at minus infinity and so fails the margin check.
    std::vector<double> deepest(frequencies.size(), -std::numeric_limits<double>::infinity());
    for (const SweepStep& step : plan.steps) {
        // Only bins within a capture's outer edges are visited. Clamping comes before the cast
        // because converting a negative double to an unsigned type is undefined. A capture wholly
        // above the range gets first = bins and last = bins - 1, so its loop does not run; one
        // wholly below visits bin 0 alone, where its negative depth cannot displace a better one.
        const auto first = static_cast<std::size_t>(
            std::clamp(std::floor((step.centreHz - outer - start) / bin), 0.0, double(bins)));
        const auto last = static_cast<std::size_t>(
            std::clamp(std::ceil((step.centreHz + outer - start) / bin), 0.0, double(bins - 1)));
        for (std::size_t k = first; k <= last; ++k) {
            // Captures overlap, and one may cover another's centre gap, so the deepest view of a
            // frequency counts.
            deepest[k] = std::max(
                deepest[k], UsableDepth(frequencies[k] - step.centreHz, c.rate, plan.geometry));
        }
        deepest.back() =
            std::max(deepest.back(), UsableDepth(stop - step.centreHz, c.rate, plan.geometry));
    }
    std::size_t worst = 0;
    for (std::size_t k = 0; k < deepest.size(); ++k) {
        if (deepest[k] < deepest[worst]) {
            worst = k;
        }
    }
    // One check on the shallowest frequency stands for the whole grid and names the place; the
    // 1e-6 Hz absorbs rounding.
    EXPECT_GE(deepest[worst], margin - 1e-6)
        << "at " << frequencies[worst] << " Hz, " << plan.steps.size() << " steps";

    // Economy: on average each step covers at least one usable half of a capture.
    const double usableHalf = (plan.geometry.outerFraction - plan.geometry.centreFraction) * c.rate;
    // The 2 extra steps leave room for the ends and for very short ranges: with start equal to
    // stop the limit is 0 + 2, one capture on each side if need be.
    EXPECT_LE(plan.steps.size(),
              static_cast<std::size_t>(std::ceil((stop - start) / usableHalf)) + 2);
}

// Crosses 3 rates with 14 ranges, giving 42 cases. Those touching 20 or 30000 kHz are the
// tightest: no centre may lie beyond the limit, and a capture centred on it has it in its centre
// gap, so the limit must be seen from a capture tuned further inside.
std::vector<PlanCase> PlanCases() {
    std::vector<PlanCase> cases;
    for (const double rate : {48000.0, 96000.0, 192000.0}) {
        for (const auto& [start, stop] :
             std::vector<std::pair<std::int32_t, std::int32_t>>{{20, 30000},
                                                                {20, 20},
                                                                {20, 21},
                                                                {20, 300},
                                                                {55, 65},
                                                                {790, 810},
                                                                {1990, 2010},
                                                                {3990, 4010},
                                                                {6000, 6100},
                                                                {7000, 7000},
                                                                {19990, 20010},
                                                                {29800, 30000},
                                                                {29999, 30000},
                                                                {30000, 30000}}) {
            cases.push_back({rate, start, stop});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, StepPlan, ::testing::ValuesIn(PlanCases()), Name);

// The counts are exact, so a change to the default geometry, the FFT sizes or the step choice
// shows up here. At 48000 Hz, 29980 kHz over 973 steps is about 30.8 kHz each, and doubling the
// rate roughly halves the count.
TEST(SweepPlan, FullRangeAtTheUsualRates) {
    // About 1.5 usable halves of a capture per step.
    const std::pair<double, std::size_t> expected[] = {{48000, 973}, {96000, 480}, {192000, 240}};
    for (const auto& [rate, steps] : expected) {
        const SweepPlan plan =
            PlanSweep({}, rate, FftSizeFor(static_cast<std::int32_t>(rate)), &TunedHertz);
        EXPECT_EQ(plan.steps.size(), steps) << rate;
        EXPECT_EQ(plan.range.startKilohertz, 20);
        EXPECT_EQ(plan.range.stopKilohertz, 30000);
    }
}

TEST(SweepPlan, WithoutTunedFrequenciesPositionsAreTheirWholeKilohertz) {
    const SweepPlan plan = PlanSweep({6000, 6500}, 48000, 2048);
    ASSERT_FALSE(plan.steps.empty());
    for (const SweepStep& step : plan.steps) {
        // Exact equality is sound here, as whole multiples of 1000 of this size have no rounding
        // error in a double.
        EXPECT_EQ(step.centreHz, 1000.0 * step.position);
    }
}

TEST(SweepPlan, PositionsThatCannotBeTunedAreLeftOut) {
    // Refuses odd positions, so the planner has to build its steps from even ones alone.
    const auto odd = [](std::int32_t position) -> std::optional<double> {
        if (position % 2 != 0) {
            return std::nullopt;
        }
        return 1000.0 * position;
    };
    const SweepPlan plan = PlanSweep({6000, 6500}, 48000, 2048, odd);
    for (const SweepStep& step : plan.steps) {
        EXPECT_EQ(step.position % 2, 0);
    }
}

// NaN has its own case because it compares false with everything, so a plain test for a rate of
// zero or less would let it through. The size 8 is a power of two and is still refused, which
// shows that there is a lower limit too.
TEST(SweepPlan, RefusesWhatCannotBeSwept) {
    EXPECT_THROW(PlanSweep({19, 100}, 48000, 2048), std::invalid_argument);
    EXPECT_THROW(PlanSweep({100, 30001}, 48000, 2048), std::invalid_argument);
    EXPECT_THROW(PlanSweep({200, 100}, 48000, 2048), std::invalid_argument);
    EXPECT_THROW(PlanSweep({100, 200}, 0, 2048), std::invalid_argument);
    EXPECT_THROW(PlanSweep({100, 200}, std::nan(""), 2048), std::invalid_argument);
    EXPECT_THROW(PlanSweep({100, 200}, 48000, 2047), std::invalid_argument);
    EXPECT_THROW(PlanSweep({100, 200}, 48000, 8), std::invalid_argument);
    EXPECT_THROW(PlanSweep({100, 200}, 48000, 2048, {}, SweepGeometry{0.6, 0.01, 0.005}),
                 std::invalid_argument);
    // No position tunes anywhere.
    EXPECT_THROW(
        PlanSweep({100, 200}, 48000, 2048, [](std::int32_t) { return std::optional<double>{}; }),
        std::invalid_argument);
}

}  // namespace
}  // namespace quendal::dsp

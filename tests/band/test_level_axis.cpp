// SPDX-License-Identifier: GPL-3.0-or-later
// The spectrum's dB labels: as many as fit, never into each other or out of the plot.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "band/LevelAxis.hpp"

namespace quendal::band {
namespace {

// Tests the choice of decibel levels by mapping them back to pixels. DbLabelLevels picks the
// levels and YAtDb gives the height of each, so the parameterised test can check count, placement
// and spacing without knowing the exact levels. A second test holds the inputs that must give an
// empty list.
struct LabelCase {
    const char* name;
    double floorDb;
    double ceilingDb;
    int heightPixels;
    int labelHeightPixels;
    // A lower bound, so a denser set of labels still passes.
    std::size_t fewestLabels;
};

class DbLabels : public testing::TestWithParam<LabelCase> {};

TEST_P(DbLabels, StandApartInsideThePlotOnRoundLevels) {
    const LabelCase c = GetParam();
    const std::vector<double> levels =
        DbLabelLevels(c.floorDb, c.ceilingDb, c.heightPixels, c.labelHeightPixels);
    EXPECT_GE(levels.size(), c.fewestLabels);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const double y = YAtDb(levels[i], c.floorDb, c.ceilingDb, c.heightPixels);
        // The label's box reaches up from y by its own height, so y may lie on the bottom edge but
        // not within one label height of the top.
        EXPECT_GE(y - c.labelHeightPixels, 0.0) << levels[i] << " dB reaches over the top";
        EXPECT_LE(y, c.heightPixels) << levels[i] << " dB lies below the plot";
        if (i > 0) {
            const double above = YAtDb(levels[i - 1], c.floorDb, c.ceilingDb, c.heightPixels);
            // Levels run from high to low and y grows downwards, so a wrong order fails here too,
            // with a negative gap.
            EXPECT_GE(y - above, c.labelHeightPixels)
                << levels[i - 1] << " and " << levels[i] << " dB overlap";
            // One round step between all of them: 1, 2 or 5 times a power of ten.
            const double step = levels[i - 1] - levels[i];
            // A step of 20 has log10 1.30, floor 1, and 20 / 10 gives 2.
            const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
            EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                        std::abs(mantissa - 5) < 1e-9)
                << step;
            EXPECT_DOUBLE_EQ(step, levels[0] - levels[1]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Heights, DbLabels,
                         testing::Values(
                             // What a 480-pixel window used to give the spectrum.
                             LabelCase{"FiftyFivePixels", -120, -20, 55, 16, 1},
                             LabelCase{"TheSmallestSpectrum", -120, -20, 96, 16, 2},
                             LabelCase{"AMiddleOne", -120, -20, 200, 16, 4},
                             LabelCase{"ATallOne", -120, -20, 700, 16, 10},
                             LabelCase{"ABigFont", -120, -20, 200, 40, 2},
                             LabelCase{"ANarrowRange", -95, -90, 300, 16, 4},
                             LabelCase{"AWideRange", -200, 40, 120, 16, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DbLabels, NoneWhenNothingFits) {
    // A plot of 12 pixels is lower than one 16-pixel label; then come a range of zero decibels and
    // a label without height.
    EXPECT_TRUE(DbLabelLevels(-120, -20, 12, 16).empty());
    EXPECT_TRUE(DbLabelLevels(-20, -20, 300, 16).empty());
    EXPECT_TRUE(DbLabelLevels(-120, -20, 300, 0).empty());
}

}  // namespace
}  // namespace quendal::band

// SPDX-License-Identifier: GPL-3.0-or-later
// A zoomed spectrum resolves what the whole band's shows in one pixel column:
// two carriers 50 Hz apart are two clean peaks over a span of 1 kHz.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "dsp/ZoomSpectrum.hpp"

namespace quendal::dsp {
namespace {

constexpr double kRate = 96000.0;
constexpr double kFirstHz = 10000.0;
constexpr double kSecondHz = 10050.0;

// Two complex carriers of amplitude 0.1 from sample `start` on.
std::vector<Sample> TwoCarriers(std::size_t start, std::size_t count) {
    std::vector<Sample> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(start + i) / kRate;
        samples[i] = Sample(std::polar(0.1, 2 * std::numbers::pi * kFirstHz * t) +
                            std::polar(0.1, 2 * std::numbers::pi * kSecondHz * t));
    }
    return samples;
}

// The dip between the two carriers' bins below the weaker of their peaks, in dB.
double DipBetween(std::span<const float> spectrum, double lowHz, double spanHz) {
    const auto binOf = [&](double hz) {
        return static_cast<std::size_t>(
            std::lround((hz - lowHz) / spanHz * static_cast<double>(spectrum.size())));
    };
    const auto peakNear = [&](std::size_t bin) {
        return *std::max_element(spectrum.begin() + static_cast<std::ptrdiff_t>(bin) - 2,
                                 spectrum.begin() + static_cast<std::ptrdiff_t>(bin) + 3);
    };
    const std::size_t first = binOf(kFirstHz);
    const std::size_t second = binOf(kSecondHz);
    const float between = *std::min_element(spectrum.begin() + static_cast<std::ptrdiff_t>(first),
                                            spectrum.begin() + static_cast<std::ptrdiff_t>(second));
    return std::min(peakNear(first), peakNear(second)) - between;
}

TEST(ZoomSpectrum, TwoCarriersFiftyHertzApartAreTwoPeaksAtAOneKilohertzSpan) {
    constexpr std::size_t kBlock = 4096;
    const double centreHz = (kFirstHz + kSecondHz) / 2;
    ZoomSpectrum zoom(kRate, 96, centreHz, 1024, kBlock, 30);
    ASSERT_DOUBLE_EQ(zoom.SpanHz(), 1000.0);
    std::vector<float> zoomed;
    // Two seconds: the zoom's window (about one) filled.
    for (std::size_t start = 0; start < 2 * static_cast<std::size_t>(kRate); start += kBlock) {
        const std::vector<Sample> block = TwoCarriers(start, kBlock);
        zoom.Feed(block.data(), block.size(), [&](std::span<const float> spectrum) {
            zoomed.assign(spectrum.begin(), spectrum.end());
        });
    }

    ASSERT_EQ(zoomed.size(), 1024u);
    EXPECT_GT(DipBetween(zoomed, centreHz - 500.0, 1000.0), 30.0);
    // Both at about their level, each at its own bin (about 1 Hz apart).
    const auto peak = std::max_element(zoomed.begin(), zoomed.end());
    EXPECT_NEAR(*peak, 20 * std::log10(0.1), 3.0);
}

struct FlatCase {
    const char* name;
    std::size_t decimation;
    double offsetHz;
};

class FlatNoise : public testing::TestWithParam<FlatCase> {};

// White noise is as strong at the zoomed span's edges as inside it: the
// decimating filter's roll-off lies outside what is shown, not over its
// outermost bins as if the band ended there.
TEST_P(FlatNoise, TheEdgeBinsLieAtTheInteriorsFloor) {
    constexpr std::size_t kBlock = 4096;
    constexpr std::size_t kBins = 1024;
    ZoomSpectrum zoom(kRate, GetParam().decimation, GetParam().offsetHz, kBins, kBlock, 30);
    zoom.SetAveraging(0.005F);
    std::mt19937 random(7);
    std::normal_distribution<float> gaussian(0.0F, 0.01F);
    std::vector<Sample> block(kBlock);
    std::vector<float> zoomed;
    // Some thirty seconds of the span's own (the narrowest span's bins are 1 Hz wide).
    const std::size_t samples =
        std::max(static_cast<std::size_t>(4 * kRate), 32 * kBins * GetParam().decimation);
    for (std::size_t fed = 0; fed < samples; fed += kBlock) {
        for (Sample& sample : block) {
            sample = Sample(gaussian(random), gaussian(random));
        }
        zoom.Feed(block.data(), block.size(), [&](std::span<const float> spectrum) {
            zoomed.assign(spectrum.begin(), spectrum.end());
        });
    }
    ASSERT_EQ(zoomed.size(), kBins);
    const auto mean = [&zoomed](std::size_t first, std::size_t count) {
        double sum = 0.0;
        for (std::size_t k = first; k < first + count; ++k) {
            sum += zoomed[k];
        }
        return sum / static_cast<double>(count);
    };
    const double interior = mean(kBins / 4, kBins / 2);
    // The outermost 2 % on each side, about the last 20 pixels of a view.
    constexpr std::size_t kEdgeBins = kBins / 50;
    EXPECT_NEAR(mean(0, kEdgeBins), interior, 2.0);
    EXPECT_NEAR(mean(kBins - kEdgeBins, kEdgeBins), interior, 2.0);
    // And the very outermost bins on their own.
    EXPECT_NEAR(mean(0, 2), interior, 6.0);
    EXPECT_NEAR(mean(kBins - 2, 2), interior, 6.0);
}

INSTANTIATE_TEST_SUITE_P(Spans, FlatNoise,
                         testing::Values(FlatCase{"Half", 2, 20000.0},
                                         FlatCase{"Third", 3, -10000.0},
                                         FlatCase{"Seventh", 7, 0.0},
                                         FlatCase{"OneKilohertz", 96, 30000.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZoomSpectrum, AStretchOutsideTheBandOrNoDecimationIsRefused) {
    EXPECT_THROW(ZoomSpectrum(kRate, 0, 0.0, 1024, 4096, 30), std::invalid_argument);
    EXPECT_THROW(ZoomSpectrum(kRate, 96, 47600.0, 1024, 4096, 30), std::invalid_argument);
    EXPECT_NO_THROW(ZoomSpectrum(kRate, 96, 47500.0, 1024, 4096, 30));
}

}  // namespace
}  // namespace quendal::dsp

/*
 * Runs tones, silence and a long noisy stream through the spectrum analyser and checks in which
 * bin the energy lands and at what level. Bins run from minus half the rate at index 0 to zero
 * hertz at the middle index. Tests of a single spectrum go through SpectrumOf and read the result
 * with PeakBin or LevelAt. The averaging and block tests hold a SpectrumAnalyzer themselves,
 * because there each result depends on what the same object was given before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "DspTesting.hpp"
#include "dsp/SpectrumAnalyzer.hpp"

namespace quendal::dsp {
namespace {

using testing::BinDistance;
using testing::LevelAt;
using testing::PeakBin;
using testing::SpectrumOf;
using testing::Tone;

struct ToneCase {
    double rate;
    std::size_t size;
    WindowShape window;
    double hertz;
    double amplitude;
};

class ToneLands : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneLands, WithinOneBinOfItsFrequencyAtItsLevel) {
    const ToneCase& c = GetParam();
    const auto samples = Tone(c.rate, c.hertz, c.amplitude, c.size, 0.3);
    const auto spectrum = SpectrumOf(samples, c.size, c.window);
    const std::size_t peak = PeakBin(spectrum);
    EXPECT_LE(BinDistance(peak, BinOfFrequency(c.hertz, c.size, c.rate), c.size), 1u);
    // One bin is rate / size wide, for example 96000 / 8192 = 11.7 Hz.
    EXPECT_LE(std::abs(BinFrequency(peak, c.size, c.rate) - c.hertz), c.rate / c.size);
    // Between bin centres the windows lose up to 0.83 (Blackman-Harris) or
    // 1.42 dB (Hann).
    EXPECT_NEAR(spectrum[peak], 20.0 * std::log10(c.amplitude) - 0.75, 0.75);
}

// The cases cover tones between bins (1000 Hz is bin 170.67 from the middle), one bin from zero
// (23.4375 Hz = 192000 / 8192), 10 Hz inside the lower edge, and exactly on a bin for the
// rectangular window (4687.5 / 46.875 = 100).
INSTANTIATE_TEST_SUITE_P(
    Tones, ToneLands,
    ::testing::Values(ToneCase{48000, 8192, WindowShape::BlackmanHarris, 1000, 1.0},
                      ToneCase{48000, 8192, WindowShape::BlackmanHarris, -1000, 0.5},
                      ToneCase{96000, 8192, WindowShape::BlackmanHarris, 12345.6, 0.1},
                      ToneCase{96000, 8192, WindowShape::Hann, -30000, 0.01},
                      ToneCase{192000, 8192, WindowShape::BlackmanHarris, 95000, 0.2},
                      ToneCase{192000, 8192, WindowShape::BlackmanHarris, -95990, 0.2},
                      ToneCase{192000, 8192, WindowShape::BlackmanHarris, 23.4375, 1.0},
                      ToneCase{48000, 1024, WindowShape::Rectangular, 4687.5, 1.0}));

TEST(SpectrumAnalyzer, ZeroHertzIsTheMiddleBinAndMinusHalfTheRateTheFirst) {
    const auto spectrum = SpectrumOf(std::vector<Sample>(1024, Sample{0.5f, 0.0f}), 1024);
    EXPECT_EQ(PeakBin(spectrum), 512u);
    EXPECT_NEAR(spectrum[512], 20 * std::log10(0.5), 0.01);

    // Alternating signs are a tone at half the rate, where the positive and negative frequency
    // give the same samples; it has to show up in the first bin.
    std::vector<Sample> alternating(1024);
    for (std::size_t n = 0; n < alternating.size(); ++n) {
        alternating[n] = n % 2 == 0 ? 1.0f : -1.0f;
    }
    EXPECT_EQ(PeakBin(SpectrumOf(alternating, 1024)), 0u);
    EXPECT_DOUBLE_EQ(BinFrequency(0, 1024, 48000), -24000.0);
    EXPECT_DOUBLE_EQ(BinFrequency(512, 1024, 48000), 0.0);
}

TEST(SpectrumAnalyzer, StrongToneLeavesAWeakOneNearbyVisible) {
    // 100 dB apart, 2 kHz apart at 96 kHz: the Blackman-Harris sidelobes stay below.
    auto samples = Tone(96000, 10000, 1.0, 8192);
    const auto weak = Tone(96000, 12000, 1e-5, 8192);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        samples[n] += weak[n];
    }
    const auto spectrum = SpectrumOf(samples);
    EXPECT_NEAR(LevelAt(spectrum, 12000, 96000), -100.0, 1.5);
    // Halfway between the tones the level must fall below the weak one, or the -100 dB above could
    // be leakage from the strong tone.
    EXPECT_LT(LevelAt(spectrum, 11000, 96000), -110.0);
}

TEST(SpectrumAnalyzer, AveragesPowerExponentially) {
    SpectrumAnalyzer analyzer(1024);
    analyzer.SetAveraging(0.25f);
    const auto tone = Tone(48000, 4687.5, 1.0, 1024);  // on a bin centre
    const std::vector<Sample> silence(1024);
    const std::size_t bin = BinOfFrequency(4687.5, 1024, 48000);

    EXPECT_NEAR(analyzer.Transform(tone.data())[bin], 0.0, 0.01);  // the first is taken whole
    // With a weight of 0.25 for the new power, silence leaves 0.75 of the old one: -1.25 dB after
    // one transform and -2.50 dB after two. Each call changes the average, so the order of these
    // lines matters.
    EXPECT_NEAR(analyzer.Transform(silence.data())[bin], 10 * std::log10(0.75), 0.01);
    EXPECT_NEAR(analyzer.Transform(silence.data())[bin], 10 * std::log10(0.75 * 0.75), 0.01);
    analyzer.Reset();
    EXPECT_LT(analyzer.Transform(silence.data())[bin], -150.0);
}

class FeedBlocks : public ::testing::TestWithParam<std::size_t> {};

// However the stream is cut into blocks, one spectrum comes every hop, made
// of the latest samples.
TEST_P(FeedBlocks, OneSpectrumPerHopOfTheLatestSamples) {
    const std::size_t blockSize = GetParam();
    constexpr double kRate = 192000;
    const auto stream = Tone(kRate, 30000, 0.5, static_cast<std::size_t>(kRate));
    auto noisy = stream;
    // The tone alone repeats every 32 samples, so windows a hop of 6400 apart would be identical.
    // This sawtooth repeats every 1000 samples and makes a spectrum of the wrong samples show.
    for (std::size_t n = 0; n < noisy.size(); ++n) {
        noisy[n] += Sample(static_cast<float>((n * 7919) % 1000) * 1e-4f, 0.0f);
    }
    SpectrumAnalyzer analyzer;
    analyzer.SetHop(SpectrumAnalyzer::HopFor(kRate, 30));
    ASSERT_EQ(analyzer.Hop(), 6400u);

    SpectrumAnalyzer reference;
    std::size_t spectra = 0;
    std::size_t fed = 0;
    bool allMatch = true;
    while (fed < noisy.size()) {
        const std::size_t count = std::min(blockSize, noisy.size() - fed);
        analyzer.Feed(noisy.data() + fed, count, [&](std::span<const float> spectrum) {
            ++spectra;
            // Spectrum number n ends at sample n * 6400. The first ends at 6400 and is skipped;
            // the second ends at 12800 and covers samples 4608 to 12799.
            const std::size_t end = spectra * 6400;
            if (end < 8192) {
                return;  // the first spectra include the zeros before the stream
            }
            const auto expected = reference.Transform(noisy.data() + end - 8192);
            for (std::size_t k = 0; k < spectrum.size(); ++k) {
                if (std::abs(spectrum[k] - expected[k]) > 1e-3f) {
                    allMatch = false;
                }
            }
        });
        fed += count;
    }
    // 192000 / 6400 = 30, so the last spectrum is due exactly at the last sample.
    EXPECT_EQ(spectra, 30u);
    EXPECT_TRUE(allMatch);
}

// From single samples, through blocks that never line up with the hop, to 50000 samples, which
// complete several hops in one call.
INSTANTIATE_TEST_SUITE_P(BlockSizes, FeedBlocks, ::testing::Values(1, 997, 6400, 8192, 50000));

TEST(SpectrumAnalyzer, RefusesSizesThatAreOddOrTooSmall) {
    for (const std::size_t size : {0, 2, 15, 8191}) {
        EXPECT_THROW(SpectrumAnalyzer{size}, std::invalid_argument) << size;
    }
}

}  // namespace
}  // namespace quendal::dsp

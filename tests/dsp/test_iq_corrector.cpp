/*
 * Feeds synthetic tones through IqCorrector and compares spectra taken before and after, so each
 * correction is judged by what it does to the tone, its mirror image and the spike at 0 Hz. The
 * corrector works in place: the vector that held the impaired input holds the corrected output
 * afterwards. It also carries state from block to block, so the adaptive tests feed seconds of
 * signal, while SpectrumOf looks at just the last 8192 samples, when the corrector has had time to
 * settle. Fixed random seeds make every run see the same noise.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "DspTesting.hpp"
#include "dsp/IqCorrector.hpp"
#include "dsp/SpectrumAnalyzer.hpp"

namespace quendal::dsp {
namespace {

using testing::LevelAt;
using testing::SpectrumOf;

constexpr double kRate = 96000;
constexpr double kToneHertz = 10000;

// What a board with this imbalance and DC offset delivers for a tone at
// kToneHertz of amplitude 0.5 (I = A cos t, Q = g A sin(t + p)), over a little
// complex noise.
std::vector<Sample> ImpairedTone(std::size_t count, IqImbalance imbalance, Sample dc = {},
                                 double toneHertz = kToneHertz) {
    // Seeded afresh on each call, so two signals of the same length carry identical noise and
    // differ in the impairment alone.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 1e-4f);
    const double phase = imbalance.phaseDegrees * std::numbers::pi / 180.0;
    std::vector<Sample> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = 2.0 * std::numbers::pi * toneHertz * static_cast<double>(n) / kRate;
        // Only Q takes the gain and phase error, which leaves a component at -toneHertz. Relative
        // to the tone it is |1 - g e^(-jp)| / |1 + g e^(jp)|: for g = 1.05 and p = 0 that is 0.05
        // / 2.05, an image about 32 dB down.
        samples[n] = Sample(static_cast<float>(0.5 * std::cos(t)),
                            static_cast<float>(imbalance.gain * 0.5 * std::sin(t + phase))) +
                     dc + Sample(noise(random), noise(random));
    }
    return samples;
}

// Feeds the corrector blocks of 4800 samples, as a sound card would.
void ProcessInBlocks(IqCorrector& corrector, std::vector<Sample>& samples) {
    // The last block may be shorter; min keeps it from running past the end of the vector.
    for (std::size_t at = 0; at < samples.size(); at += 4800) {
        corrector.Process(samples.data() + at, std::min<std::size_t>(4800, samples.size() - at));
    }
}

// How many dB the tone stands above its image. The vector must hold at least 8192 samples, about
// 85 ms at 96 kHz. The tone lies 853.33 bins from the centre, between two bins, so LevelAt's
// search of the neighbouring bins matters here.
float ImageRejection(const std::vector<Sample>& samples) {
    const auto spectrum = SpectrumOf(samples);
    return LevelAt(spectrum, kToneHertz, kRate) - LevelAt(spectrum, -kToneHertz, kRate);
}

struct ImbalanceCase {
    IqImbalance imbalance;
    BalanceMode mode;
};

class ImbalanceCorrected : public ::testing::TestWithParam<ImbalanceCase> {};

TEST_P(ImbalanceCorrected, ImageAtLeast60DbDown) {
    // Three seconds are 60 full blocks. In the automatic cases the estimate has to converge before
    // the final 85 ms, which are all that the rejection is measured on.
    const ImbalanceCase& c = GetParam();
    auto samples = ImpairedTone(static_cast<std::size_t>(3 * kRate), c.imbalance);
    // The imbalance is plainly visible before the correction.
    ASSERT_LT(ImageRejection(samples), 40.0f);

    IqCorrector corrector(kRate);
    corrector.SetBalanceMode(c.mode);
    corrector.SetManualBalance(c.imbalance);
    ProcessInBlocks(corrector, samples);

    EXPECT_GE(ImageRejection(samples), 60.0f);
    const IqImbalance estimate = corrector.Estimate();
    // Checked besides the rejection, so that the reported figures are held to the true imbalance
    // as well as the corrected audio.
    EXPECT_NEAR(estimate.gain, c.imbalance.gain, 1e-3);
    EXPECT_NEAR(estimate.phaseDegrees, c.imbalance.phaseDegrees, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Imbalances, ImbalanceCorrected,
                         ::testing::Values(ImbalanceCase{{1.1f, 5.0f}, BalanceMode::Manual},
                                           ImbalanceCase{{0.9f, -5.0f}, BalanceMode::Manual},
                                           ImbalanceCase{{1.0f, 10.0f}, BalanceMode::Manual},
                                           ImbalanceCase{{1.1f, 5.0f}, BalanceMode::Automatic},
                                           ImbalanceCase{{0.9f, -5.0f}, BalanceMode::Automatic},
                                           ImbalanceCase{{1.05f, 0.0f}, BalanceMode::Automatic},
                                           ImbalanceCase{{1.0f, -10.0f}, BalanceMode::Automatic},
                                           ImbalanceCase{{0.8f, 2.0f}, BalanceMode::Automatic}));

TEST(IqCorrector, BalanceOffLeavesTheImageAndAutomaticFollowsAChange) {
    const IqImbalance first{1.1f, 5.0f};
    auto samples = ImpairedTone(static_cast<std::size_t>(kRate), first);
    // No balance mode is set: this part relies on a new corrector leaving the balance alone.
    IqCorrector corrector(kRate);
    ProcessInBlocks(corrector, samples);
    EXPECT_LT(ImageRejection(samples), 40.0f);

    // The board changes (e.g. another band): the estimate follows within
    // a few time constants.
    corrector.SetBalanceMode(BalanceMode::Automatic);
    // Both errors change direction, gain from above 1 to below it and phase from positive to
    // negative, so an estimate left over from the first signal could not pass.
    const IqImbalance second{0.95f, -3.0f};
    auto later = ImpairedTone(static_cast<std::size_t>(8 * kRate), second);
    ProcessInBlocks(corrector, later);
    EXPECT_GE(ImageRejection(later), 60.0f);
    EXPECT_NEAR(corrector.Estimate().gain, second.gain, 1e-3);
}

struct DcCase {
    double rate;
    Sample dc;
};

class DcRemoved : public ::testing::TestWithParam<DcCase> {};

TEST_P(DcRemoved, SpikeAtLeast40DbDownAndTheToneKept) {
    const DcCase& c = GetParam();
    // A sixteenth of the rate is exactly bin 512 of 8192 at every rate tested, and far enough from
    // 0 Hz for its level to show whether the DC removal harms the signal.
    const double toneHertz = c.rate / 16;
    auto samples = testing::Tone(c.rate, toneHertz, 0.25, static_cast<std::size_t>(c.rate));
    for (Sample& s : samples) {
        s += c.dc;
    }
    const auto before = SpectrumOf(samples);

    IqCorrector corrector(c.rate);
    corrector.SetDcRemoval(true);
    for (std::size_t at = 0; at < samples.size(); at += 1000) {
        corrector.Process(samples.data() + at, std::min<std::size_t>(1000, samples.size() - at));
    }
    const auto after = SpectrumOf(samples);

    // The highest of the three bins around 0 Hz is compared, so a spike moved to a neighbouring
    // bin would still count.
    EXPECT_GE(LevelAt(before, 0, c.rate) - LevelAt(after, 0, c.rate), 40.0f);
    EXPECT_NEAR(LevelAt(after, toneHertz, c.rate), LevelAt(before, toneHertz, c.rate), 0.05);
}

INSTANTIATE_TEST_SUITE_P(Offsets, DcRemoved,
                         ::testing::Values(DcCase{48000, {0.1f, 0.05f}},
                                           DcCase{96000, {-0.2f, 0.1f}},
                                           DcCase{192000, {0.01f, -0.3f}},
                                           DcCase{192000, {0.5f, 0.5f}}));

TEST(IqCorrector, SwapMirrorsTheSpectrum) {
    auto samples = testing::Tone(kRate, 7000, 0.5, 8192);
    // A weaker tone on the other side, 34 dB down, makes the spectrum lopsided in two places.
    const auto weak = testing::Tone(kRate, -20000, 0.01, 8192);
    std::mt19937 random(3);
    // The noise lifts the bins between the tones well above float rounding error, which would
    // otherwise decide the comparison of every bin to 0.1 dB.
    std::normal_distribution<float> noise(0.0f, 1e-3f);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        samples[n] += weak[n] + Sample(noise(random), noise(random));
    }
    const auto before = SpectrumOf(samples);

    IqCorrector corrector(kRate);
    corrector.SetSwap(true);
    corrector.SetDcRemoval(false);
    corrector.Process(samples.data(), samples.size());
    const auto after = SpectrumOf(samples);

    // Bin k holds frequency f, bin N - k holds -f (bin 0, -rate/2, is its own mirror).
    const std::size_t size = before.size();
    for (std::size_t k = 0; k < size; ++k) {
        ASSERT_NEAR(after[k], before[(size - k) % size], 0.1) << "bin " << k;
    }
    EXPECT_NEAR(LevelAt(after, -7000, kRate), LevelAt(before, 7000, kRate), 0.01);
    EXPECT_LT(LevelAt(after, 7000, kRate), -60.0f);
}

}  // namespace
}  // namespace quendal::dsp

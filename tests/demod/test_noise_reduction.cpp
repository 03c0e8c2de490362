// Noise reduction: a tone in white noise at 10 dB SNR gains at least 6 dB of
// SNR and keeps its level within 2 dB, within 1 dB with the AGC on.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "DemodSignals.hpp"
#include "ReceiverToolsTesting.hpp"
#include "dsp/Demodulator.hpp"
#include "dsp/NoiseReduction.hpp"

namespace quendal::dsp {
namespace {

using testing::Measured;

constexpr double kOutputRate = 48000;
constexpr double kToneHz = 1000;

struct NrCase {
    double rate;
    double channelHz;
    float level;
};

std::string CaseName(const ::testing::TestParamInfo<NrCase>& info) {
    return std::to_string(static_cast<int>(info.param.rate / 1000)) + "kHzLevel" +
           std::to_string(static_cast<int>(std::lround(info.param.level * 100)));
}

class NoiseReductionAtRate : public ::testing::TestWithParam<NrCase> {};

// USB with a tone 1 kHz above the dial, and white noise whose power in the
// filter's noise bandwidth is 10 dB under the tone's. Three seconds: the
// second after the first (the estimate learning) and the third (the tone
// held longer than the noise estimate's 1.5 s memory, and not taken for
// noise) are measured.
TEST_P(NoiseReductionAtRate, ToneInNoiseAt10dBGainsAtLeast6dBAndKeepsItsLevel) {
    const NrCase c = GetParam();
    constexpr double kToneAmplitude = 0.01;
    Demodulator probe(c.rate);
    probe.Apply({.mode = DemodMode::USB});
    const double noisePower = kToneAmplitude * kToneAmplitude / 10.0;  // 10 dB under
    const double density = noisePower / probe.NoiseBandwidthHz();
    testing::Station tone;
    tone.offsetHz = c.channelHz + kToneHz;
    tone.amplitude = kToneAmplitude;
    const std::vector<Sample> iq = testing::Render(
        {tone}, c.rate, static_cast<std::size_t>(c.rate * 3.0), std::sqrt(density * c.rate), 9);

    auto listen = [&](bool on, const AgcSettings& agc) {
        Demodulator demodulator(c.rate);
        demodulator.Apply({.mode = DemodMode::USB,
                           .agc = agc,
                           .volume = 1.0f,
                           .channelOffsetHz = c.channelHz,
                           .noiseReduction = on,
                           .noiseReductionLevel = c.level});
        return testing::Demodulate(demodulator, iq);
    };
    // Without the AGC, and with the one the receiver starts with: taking the
    // noise away leaves the tone where the AGC put it.
    for (const AgcSettings& agc : {AgcSettings(AgcMode::Off), AgcSettings()}) {
        const bool agcOn = agc.mode != AgcMode::Off;
        const std::vector<float> off = listen(false, agc);
        const std::vector<float> on = listen(true, agc);
        const std::string label = std::to_string(static_cast<int>(c.rate / 1000)) + " kHz, level " +
                                  std::to_string(c.level).substr(0, 4) + (agcOn ? ", AGC" : "");
        for (const auto& [from, second] : {std::pair{48000u, "2nd"}, std::pair{96000u, "3rd"}}) {
            SCOPED_TRACE(std::string(second) + (agcOn ? ", AGC" : ""));
            const testing::Spectrum before(off, from, 48000, kOutputRate);
            const testing::Spectrum after(on, from, 48000, kOutputRate);
            EXPECT_NEAR(before.ToneOverRestDb(kToneHz), 10.0, 1.0) << "the input's SNR";
            const double gain = after.ToneOverRestDb(kToneHz) - before.ToneOverRestDb(kToneHz);
            const double levelChange = after.ToneDb(kToneHz) - before.ToneDb(kToneHz);
            EXPECT_GE(gain, 6.0);
            EXPECT_NEAR(levelChange, 0.0, agcOn ? 1.0 : 2.0);
            Measured(std::string("NR SNR gain, ") + second + " second, " + label, gain);
            Measured(std::string("NR tone level change, ") + second + " second, " + label,
                     levelChange);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(InputRates, NoiseReductionAtRate,
                         ::testing::Values(NrCase{48000, 7000, 0.5f}, NrCase{192000, 60250, 0.5f},
                                           NrCase{96000, -30337, 0.5f},
                                           NrCase{96000, -30337, 1.0f}),
                         CaseName);

// Level 0 changes nothing but the delay.
TEST(NoiseReduction, LevelZeroOnlyDelays) {
    NoiseReduction nr(24000);
    nr.SetLevel(0.0f);
    std::mt19937 random(1);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    std::vector<float> in(24000);
    for (float& x : in) {
        x = gauss(random);
    }
    std::vector<float> out = in;
    nr.Process(out.data(), out.size());
    const std::size_t delay = nr.LatencySamples();
    EXPECT_EQ(delay, 512u);  // a 512-point frame at 24 kHz: 21.3 ms
    for (std::size_t n = 0; n < delay; ++n) {
        ASSERT_EQ(out[n], 0.0f);
    }
    for (std::size_t n = delay; n < out.size(); ++n) {
        ASSERT_NEAR(out[n], in[n - delay], 1e-5f) << n;
    }
    nr.SetLevel(std::nan(""));
    EXPECT_EQ(nr.Level(), 0.5f);
    nr.SetLevel(3.0f);
    EXPECT_EQ(nr.Level(), 1.0f);
}

// On white noise the estimate is the noise's power within 1 dB, at the
// channel rates the demodulator runs at.
TEST(NoiseReduction, EstimatesWhiteNoiseWithin1dB) {
    for (double rate : {24000.0, 44100.0}) {
        NoiseReduction nr(rate);
        std::mt19937 random(2);
        std::normal_distribution<float> gauss(0.0f, 0.01f);
        std::vector<float> second(static_cast<std::size_t>(rate));
        double ratio = 0.0;
        int count = 0;
        for (int s = 0; s < 6; ++s) {
            for (float& x : second) {
                x = gauss(random);
            }
            nr.Process(second.data(), second.size());
            if (s >= 2) {
                // Per bin of the sine-windowed frame: sigma^2 * N / 2.
                const double truth = 1e-4 * static_cast<double>(nr.FrameSize()) / 2.0;
                for (double hz = 200; hz < 5000; hz += 100) {
                    ratio += nr.NoiseEstimate(hz) / truth;
                    ++count;
                }
            }
        }
        EXPECT_NEAR(10.0 * std::log10(ratio / count), 0.0, 1.0) << rate;
    }
}

}  // namespace
}  // namespace quendal::dsp

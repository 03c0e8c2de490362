// The receiver's tools in the demodulator as a whole: off, they change
// nothing; on, every knob turned every block keeps the audio finite.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "DemodSignals.hpp"
#include "ReceiverToolsTesting.hpp"
#include "dsp/Demodulator.hpp"

namespace quendal::dsp {
namespace {

constexpr double kOutputRate = 48000;

// Tools off with their other settings anywhere: the audio is the default
// settings' audio to the bit, and the meter reads the same.
TEST(ReceiverTools, OffTheyChangeNothing) {
    constexpr double kRate = 96000;
    testing::Station am;
    am.kind = testing::Station::Kind::Am;
    am.offsetHz = 12000;
    std::vector<Sample> iq = testing::Render({am}, kRate, 96000, 0.01);
    testing::AddImpulses(iq, kRate, 50.0, 1.0);
    for (DemodMode mode :
         {DemodMode::AM, DemodMode::USB, DemodMode::LSB, DemodMode::CW, DemodMode::FM}) {
        DemodSettings plain{.mode = mode, .channelOffsetHz = 12000};
        DemodSettings odd = plain;
        odd.squelchDbfs = -20.0;
        odd.noiseBlankerThreshold = 2.0;
        odd.noiseReductionLevel = 1.0f;
        Demodulator a(kRate);
        Demodulator b(kRate);
        a.Apply(plain);
        b.Apply(odd);
        EXPECT_EQ(testing::Demodulate(a, iq), testing::Demodulate(b, iq)) << ModeName(mode);
        EXPECT_EQ(a.PassbandPowerDbfs(), b.PassbandPowerDbfs());
        EXPECT_EQ(a.LatencySeconds(), b.LatencySeconds());
        EXPECT_TRUE(b.SquelchOpen());
        EXPECT_EQ(b.BlankedSamples(), 0u);
    }
}

// Every setting, the tools' included, changed before every block to any
// value, odd ones too, on a band with clicks: the audio stays finite and
// within full scale, muted is silent, and the readings stay finite.
TEST(ReceiverTools, SettingsChangedEveryBlockKeepTheAudioBounded) {
    constexpr double kRate = 192000;
    constexpr std::size_t kBlock = 2048;
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    testing::Station strong;
    strong.kind = testing::Station::Kind::Am;
    strong.amplitude = 0.6;
    strong.offsetHz = 3000;
    testing::Station carrier;
    carrier.amplitude = 0.05;
    carrier.offsetHz = 4000;
    std::vector<Sample> iq = testing::Render({strong, carrier}, kRate, 300 * kBlock, 0.05);
    testing::AddImpulses(iq, kRate, 200.0, 0.9);

    Demodulator demodulator(kRate, kOutputRate, kBlock);
    std::mt19937 random(17);
    const std::vector<double> odd{nan, inf, -inf, -1.0, 0.0, 1e12, -1e12};
    auto pick = [&](double usual) {
        return random() % 5 == 0 ? odd[random() % odd.size()] : usual;
    };
    std::vector<float> out(demodulator.MaxOutput(kBlock));
    for (std::size_t at = 0; at < iq.size(); at += kBlock) {
        DemodSettings s;
        s.mode = static_cast<DemodMode>(random() % 5);
        s.filterWidthHz = pick(FilterWidths(s.mode)[random() % FilterWidths(s.mode).size()]);
        s.agc = static_cast<AgcMode>(random() % 3);
        s.volume = static_cast<float>(pick(1.0));
        s.muted = random() % 6 == 0;
        s.channelOffsetHz = pick(static_cast<double>(random() % 20000) - 10000.0);
        s.squelch = random() % 2 == 0;
        s.squelchDbfs = pick(-static_cast<double>(random() % 120));
        s.noiseBlanker = random() % 2 == 0;
        s.noiseBlankerThreshold = pick(static_cast<double>(random() % 30));
        s.noiseReduction = random() % 2 == 0;
        s.noiseReductionLevel = static_cast<float>(pick(static_cast<double>(random() % 11) / 10.0));
        s.autoNotch = random() % 2 == 0;
        demodulator.Apply(s);
        const DemodSettings& applied = demodulator.Settings();
        ASSERT_TRUE(std::isfinite(applied.squelchDbfs) &&
                    std::isfinite(applied.noiseBlankerThreshold) &&
                    std::isfinite(applied.noiseReductionLevel));
        ASSERT_GE(applied.noiseReductionLevel, 0.0f);
        ASSERT_LE(applied.noiseReductionLevel, 1.0f);

        const std::size_t written = demodulator.Process({&iq[at], kBlock}, out);
        for (std::size_t n = 0; n < written; ++n) {
            ASSERT_TRUE(std::isfinite(out[n])) << "block " << at / kBlock;
            ASSERT_LE(std::fabs(out[n]), 1.0f) << "block " << at / kBlock;
            if (s.muted) {
                ASSERT_EQ(out[n], 0.0f);
            }
        }
        ASSERT_TRUE(std::isfinite(demodulator.PassbandPowerDbfs()));
        ASSERT_TRUE(std::isfinite(demodulator.NoiseBandwidthHz()));
        for (double hz : demodulator.NotchFrequencies()) {
            ASSERT_TRUE(std::isfinite(hz));
        }
    }
}

// LatencySeconds counts the noise reduction's frame and the blanker's
// guard when they are on; with the noise reduction a tone burst still
// crosses half its height one latency after it starts. (The blanker would
// take the burst's first millisecond out of silence for a click.)
TEST(ReceiverTools, LatencyCountsTheToolsThatDelay) {
    for (double rate : {48000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        Demodulator demodulator(rate);
        const DemodSettings settings{.mode = DemodMode::USB,
                                     .agc = AgcMode::Off,
                                     .volume = 1.0f,
                                     .noiseBlanker = true,
                                     .noiseReduction = true};
        demodulator.Apply(settings);
        Demodulator plain(rate);
        plain.Apply({.mode = DemodMode::USB, .agc = AgcMode::Off});
        EXPECT_NEAR(demodulator.LatencySeconds() - plain.LatencySeconds(),
                    512.0 / 24000.0 + (rate == 48000.0 ? 1.0 : 4.0) / rate, 1e-9);
        DemodSettings reductionOnly = settings;
        reductionOnly.noiseBlanker = false;
        demodulator.Apply(reductionOnly);
        const auto start = static_cast<std::size_t>(rate * 0.2);
        std::vector<Sample> iq(static_cast<std::size_t>(rate * 0.4));
        for (std::size_t n = start; n < iq.size(); ++n) {
            const double phase =
                2.0 * std::numbers::pi * 1500.0 * static_cast<double>(n - start) / rate;
            iq[n] = std::polar(0.5f, static_cast<float>(phase));
        }
        const std::vector<float> audio = testing::Demodulate(demodulator, iq);
        std::size_t crossing = 0;
        while (crossing < audio.size() && std::fabs(audio[crossing]) < 0.25f) {
            ++crossing;
        }
        const double measured = static_cast<double>(crossing) / kOutputRate - 0.2;
        EXPECT_GE(measured, demodulator.LatencySeconds() - 1e-4);
        EXPECT_LE(measured, demodulator.LatencySeconds() + 0.5 / 1500.0 + 1e-4);
    }
}

}  // namespace
}  // namespace quendal::dsp

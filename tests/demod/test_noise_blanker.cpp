// The noise blanker: impulses 30 dB over an AM station, 50 a second, and the
// demodulated tone's signal-to-noise ratio with and without it.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DemodSignals.hpp"
#include "ReceiverToolsTesting.hpp"
#include "dsp/Demodulator.hpp"
#include "dsp/NoiseBlanker.hpp"

namespace quendal::dsp {
namespace {

using testing::Measured;

constexpr double kOutputRate = 48000;

struct BlankerCase {
    double rate;
    double channelHz;
    AgcMode agc;
};

std::string CaseName(const ::testing::TestParamInfo<BlankerCase>& info) {
    return std::to_string(static_cast<int>(info.param.rate / 1000)) + "kHz" +
           (info.param.agc == AgcMode::Off ? "AgcOff" : "AgcSlow");
}

class BlankerAtRate : public ::testing::TestWithParam<BlankerCase> {
protected:
    // An AM station at -40 dBFS, 50% modulated with 1 kHz, over a weak
    // noise floor, with or without the clicks.
    std::vector<Sample> Input(bool clicks) const {
        testing::Station am;
        am.kind = testing::Station::Kind::Am;
        am.offsetHz = GetParam().channelHz;
        am.amplitude = 0.01;
        am.depth = 0.5;
        std::vector<Sample> iq = testing::Render(
            {am}, GetParam().rate, static_cast<std::size_t>(GetParam().rate * 1.6), 1e-4);
        if (clicks) {
            // 30 dB over the carrier.
            testing::AddImpulses(iq, GetParam().rate, 50.0, 0.01 * std::pow(10.0, 30.0 / 20.0));
        }
        return iq;
    }

    testing::Spectrum Listen(const std::vector<Sample>& iq, bool blanker,
                             std::size_t* blanked = nullptr) const {
        Demodulator demodulator(GetParam().rate);
        demodulator.Apply({.mode = DemodMode::AM,
                           .agc = GetParam().agc,
                           .volume = 1.0f,
                           .channelOffsetHz = GetParam().channelHz,
                           .noiseBlanker = blanker});
        const std::vector<float> audio = testing::Demodulate(demodulator, iq);
        if (blanked != nullptr) {
            *blanked = demodulator.BlankedSamples();
        }
        return testing::Spectrum(audio, 24000, 48000, kOutputRate);
    }
};

TEST_P(BlankerAtRate, ClicksOverAnAmStationLoseAtLeast15dB) {
    const std::vector<Sample> iq = Input(true);
    std::size_t blanked = 0;
    const double without = Listen(iq, false).ToneOverRestDb(1000.0);
    const double with = Listen(iq, true, &blanked).ToneOverRestDb(1000.0);
    const double clean = Listen(Input(false), false).ToneOverRestDb(1000.0);
    const std::string at = std::to_string(static_cast<int>(GetParam().rate / 1000)) + " kHz" +
                           (GetParam().agc == AgcMode::Off ? "" : ", AGC slow");
    Measured("tone SNR with clicks, blanker off, " + at, without);
    Measured("tone SNR with clicks, blanker on, " + at, with);
    Measured("tone SNR without clicks, " + at, clean);
    EXPECT_GE(with - without, 15.0);
    // 80 clicks of a few samples each, and little more.
    EXPECT_GT(blanked, 80u);
    EXPECT_LT(static_cast<double>(blanked), 0.01 * static_cast<double>(iq.size()));
}

// On a clean station it finds nothing to blank, and the audio is as good.
TEST_P(BlankerAtRate, LeavesACleanStationAlone) {
    const std::vector<Sample> iq = Input(false);
    std::size_t blanked = 1;
    const double with = Listen(iq, true, &blanked).ToneOverRestDb(1000.0);
    EXPECT_EQ(blanked, 0u);
    EXPECT_NEAR(with, Listen(iq, false).ToneOverRestDb(1000.0), 0.5);
}

INSTANTIATE_TEST_SUITE_P(InputRates, BlankerAtRate,
                         ::testing::Values(BlankerCase{48000, 7000, AgcMode::Off},
                                           BlankerCase{96000, -30337, AgcMode::Off},
                                           BlankerCase{192000, 60250, AgcMode::Off},
                                           BlankerCase{192000, 60250, AgcMode::Slow}),
                         CaseName);

// The class on its own: an impulse and a guard on each side are held at the
// last clean value; the rest passes, delayed by the guard.
TEST(NoiseBlanker, HoldsTheLastCleanSampleAcrossAnImpulse) {
    constexpr double kRate = 192000;
    NoiseBlanker blanker(kRate);
    blanker.SetThreshold(10.0);
    const std::size_t delay = blanker.DelaySamples();
    EXPECT_EQ(delay, 4u);  // 20 us
    std::vector<Sample> data(20000);
    for (std::size_t n = 0; n < data.size(); ++n) {
        data[n] = std::polar(0.1f, static_cast<float>(0.001 * static_cast<double>(n)));
    }
    const std::vector<Sample> clean = data;
    constexpr std::size_t kAt = 15000;
    data[kAt] = Sample(5.0f, 0.0f);
    data[kAt + 1] = Sample(-3.0f, 1.0f);
    blanker.Process(data.data(), data.size());
    EXPECT_EQ(blanker.BlankedSamples(), delay + 2 + delay);
    for (std::size_t n = delay; n < data.size(); ++n) {
        const std::size_t source = n - delay;
        if (source + delay >= kAt && source <= kAt + 1 + delay) {
            ASSERT_EQ(data[n], clean[kAt - delay - 1]) << n;  // held
        } else {
            ASSERT_EQ(data[n], clean[source]) << n;
        }
    }
    blanker.SetThreshold(std::nan(""));
    EXPECT_EQ(blanker.Threshold(), NoiseBlanker::kDefaultThreshold);
    blanker.SetThreshold(0.5);
    EXPECT_EQ(blanker.Threshold(), NoiseBlanker::kMinThreshold);
}

// A station that comes up 40 dB, or a signal out of digital silence, is no
// impulse: blanked for at most the longest impulse (1 ms), then passed.
TEST(NoiseBlanker, TakesInARealRiseInLevel) {
    constexpr double kRate = 96000;
    NoiseBlanker blanker(kRate);
    std::vector<Sample> data(static_cast<std::size_t>(kRate * 0.2), Sample(0.001f, 0.0f));
    for (std::size_t n = data.size() / 2; n < data.size(); ++n) {
        data[n] = Sample(0.1f, 0.0f);
    }
    blanker.Process(data.data(), data.size());
    EXPECT_LT(static_cast<double>(blanker.BlankedSamples()) / kRate, 0.0011);
    EXPECT_EQ(data.back(), Sample(0.1f, 0.0f));

    std::vector<Sample> silenceThenSignal(data.size());
    for (std::size_t n = data.size() / 2; n < data.size(); ++n) {
        silenceThenSignal[n] = Sample(0.0f, 0.3f);
    }
    const std::size_t before = blanker.BlankedSamples();
    blanker.Reset();
    blanker.Process(silenceThenSignal.data(), silenceThenSignal.size());
    EXPECT_LT(static_cast<double>(blanker.BlankedSamples() - before) / kRate, 0.0011);
    EXPECT_EQ(silenceThenSignal.back(), Sample(0.0f, 0.3f));
}

}  // namespace
}  // namespace quendal::dsp

// The squelch: silent on noise, open within 20 ms of a station's arrival,
// closed again after its hang, and not a sample of audio while closed.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DemodSignals.hpp"
#include "ReceiverToolsTesting.hpp"
#include "dsp/Demodulator.hpp"
#include "dsp/Squelch.hpp"
#include "dsp/SyntheticBand.hpp"

namespace quendal::dsp {
namespace {

using testing::Measured;

constexpr double kRate = 96000;
constexpr double kOutputRate = 48000;
constexpr double kChannelHz = 12000;
constexpr double kNoiseRms = 0.003;  // -50 dBFS over 96 kHz: about -86 dBFS/Hz
constexpr std::size_t kBlock = 960;  // 10 ms, as the sound card delivers it

struct ModeCase {
    DemodMode mode;
    double widthHz;  // 0: the mode's default
    // Closed this long after the station's audio ends: the hang (0.2 s),
    // the detector's fall (longer for the narrow CW filters) and the fade.
    double closedWithinSeconds;
};

std::string CaseLabel(const ModeCase& c) {
    std::string label(ModeName(c.mode));
    if (c.widthHz > 0) {
        label.append(" ").append(std::to_string(static_cast<int>(c.widthHz))).append(" Hz");
    }
    return label;
}

std::string CaseName(const ::testing::TestParamInfo<ModeCase>& info) {
    return std::string(ModeName(info.param.mode)) +
           std::to_string(static_cast<int>(info.param.widthHz));
}

// Noise, and from `from` to `to` seconds the mode's kind of station with a
// passband power of `levelDbfs`.
std::vector<Sample> Input(DemodMode mode, double seconds, double levelDbfs, double from,
                          double to) {
    testing::Station s;
    s.amplitude = std::pow(10.0, levelDbfs / 20.0);
    s.offsetHz = kChannelHz + (mode == DemodMode::USB ? 1000 : mode == DemodMode::LSB ? -1000 : 0);
    s.kind = mode == DemodMode::AM   ? testing::Station::Kind::Am
             : mode == DemodMode::FM ? testing::Station::Kind::Fm
                                     : testing::Station::Kind::Carrier;
    const auto count = static_cast<std::size_t>(seconds * kRate);
    std::vector<Sample> station = testing::Render({s}, kRate, count);
    std::vector<Sample> iq(count);
    testing::AddNoise(iq, kNoiseRms);
    const auto first = static_cast<std::size_t>(from * kRate);
    const auto last = std::min(count, static_cast<std::size_t>(to * kRate));
    for (std::size_t n = first; n < last; ++n) {
        iq[n] += station[n];
    }
    return iq;
}

struct Listening {
    std::vector<float> audio;
    bool everOpen = false;
    bool openAtEnd = false;
};

Listening Listen(const DemodSettings& settings, const std::vector<Sample>& iq) {
    Demodulator demodulator(kRate, kOutputRate, kBlock);
    demodulator.Apply(settings);
    std::vector<float> out(demodulator.MaxOutput(kBlock));
    Listening run;
    for (std::size_t at = 0; at + kBlock <= iq.size(); at += kBlock) {
        const std::size_t written = demodulator.Process({&iq[at], kBlock}, out);
        run.audio.insert(run.audio.end(), out.begin(), out.begin() + static_cast<long>(written));
        run.everOpen = run.everOpen || demodulator.SquelchOpen();
    }
    run.openAtEnd = demodulator.SquelchOpen();
    return run;
}

class SquelchInMode : public ::testing::TestWithParam<ModeCase> {
protected:
    DemodSettings Settings(bool squelch) const {
        return {.mode = GetParam().mode,
                .filterWidthHz = GetParam().widthHz,
                .volume = 1.0f,
                .channelOffsetHz = kChannelHz,
                .squelch = squelch,
                .squelchDbfs = threshold_};
    }

    void SetUp() override {
        // The operator sets the squelch 6 dB over the noise the meter shows.
        Demodulator demodulator(kRate, kOutputRate, kBlock);
        demodulator.Apply(Settings(false));
        testing::Demodulate(demodulator, Input(GetParam().mode, 1.0, -200, 0, 0), kBlock);
        threshold_ = demodulator.PassbandPowerDbfs() + 6.0;
    }

    double threshold_ = 0.0;
};

TEST_P(SquelchInMode, StaysClosedOnNoise) {
    const Listening run = Listen(Settings(true), Input(GetParam().mode, 5.0, -200, 0, 0));
    EXPECT_FALSE(run.everOpen);
    for (std::size_t n = 0; n < run.audio.size(); ++n) {
        ASSERT_EQ(run.audio[n], 0.0f) << "at " << n;
    }
}

TEST_P(SquelchInMode, StationBelowTheThresholdLeaksNothing) {
    const Listening run =
        Listen(Settings(true), Input(GetParam().mode, 3.0, threshold_ - 10.0, 1.0, 2.0));
    EXPECT_FALSE(run.everOpen);
    for (std::size_t n = 0; n < run.audio.size(); ++n) {
        ASSERT_EQ(run.audio[n], 0.0f) << "at " << n;
    }
}

// A station 20 dB over the threshold from 1 s to 2 s. Its audio reaches the
// output one chain latency after it arrives; from at most 20 ms after that
// the squelched audio is the unsquelched audio sample for sample, until at
// least 0.15 s after it has gone (the hang, 0.2 s); from the case's
// closedWithinSeconds after, and all the time before it came, exactly
// silent.
TEST_P(SquelchInMode, OpensWithin20msAndClosesAfterTheHang) {
    constexpr double kArrival = 1.0;
    constexpr double kDeparture = 2.0;
    const std::vector<Sample> iq =
        Input(GetParam().mode, 3.0, threshold_ + 20.0, kArrival, kDeparture);
    const Listening open = Listen(Settings(false), iq);
    const Listening squelched = Listen(Settings(true), iq);
    ASSERT_EQ(open.audio.size(), squelched.audio.size());

    Demodulator probe(kRate, kOutputRate, kBlock);
    probe.Apply(Settings(true));
    const double latency = probe.LatencySeconds();
    auto index = [](double seconds) { return static_cast<std::size_t>(seconds * kOutputRate); };

    // The first sample from which on the audio passes unchanged.
    std::size_t same = index(kDeparture);
    while (same > 0 && squelched.audio[same - 1] == open.audio[same - 1]) {
        --same;
    }
    const double openingSeconds = static_cast<double>(same) / kOutputRate - (kArrival + latency);
    EXPECT_LE(openingSeconds, 0.020);
    Measured("squelch opening after arrival, " + CaseLabel(GetParam()), openingSeconds * 1e3, "ms");
    for (std::size_t n = 0; n < index(kArrival); ++n) {
        ASSERT_EQ(squelched.audio[n], 0.0f) << "before the station, at " << n;
    }
    for (std::size_t n = same; n < index(kDeparture + latency + 0.15); ++n) {
        ASSERT_EQ(squelched.audio[n], open.audio[n]) << "while open, at " << n;
    }
    std::size_t silentFrom = index(kDeparture + latency + GetParam().closedWithinSeconds);
    for (std::size_t n = silentFrom; n < squelched.audio.size(); ++n) {
        ASSERT_EQ(squelched.audio[n], 0.0f) << "after the hang, at " << n;
    }
    // When it closed: the last sample that was not silent.
    std::size_t last = silentFrom;
    while (last > same && squelched.audio[last - 1] == 0.0f) {
        --last;
    }
    Measured("squelch closing after departure, " + CaseLabel(GetParam()),
             (static_cast<double>(last) / kOutputRate - (kDeparture + latency)) * 1e3, "ms");
    EXPECT_FALSE(squelched.openAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SquelchInMode,
    ::testing::Values(ModeCase{DemodMode::AM, 0, 0.25}, ModeCase{DemodMode::USB, 0, 0.25},
                      ModeCase{DemodMode::LSB, 0, 0.25}, ModeCase{DemodMode::CW, 500, 0.3},
                      ModeCase{DemodMode::CW, 200, 0.4}, ModeCase{DemodMode::CW, 100, 0.55},
                      ModeCase{DemodMode::FM, 0, 0.25}),
    CaseName);

// The simulated band at 192 kHz: the operator listens to an empty channel,
// switches the squelch on at 0.5 s 6 dB over its noise, and at 1 s clicks
// the USB tone station. Silent between, open within 20 ms of the click's
// audio.
TEST(Squelch, OpensWhenTunedOntoAStationOfTheBand) {
    constexpr double kBandRate = 192000;
    constexpr std::size_t kBandBlock = 1920;
    SyntheticBand band(kBandRate);  // tuned to 6063 kHz
    std::vector<Sample> iq(static_cast<std::size_t>(kBandRate * 2.0));
    band.Render(iq.data(), iq.size());
    constexpr double kEmptyHz = 1000;          // 6064 kHz: nothing in 6064.3..6067
    constexpr double kStationHz = 5000;        // "USB tone" at 6068 kHz
    constexpr std::size_t kSquelchBlock = 50;  // at 0.5 s
    constexpr std::size_t kClickBlock = 100;   // at 1 s

    DemodSettings settings{.mode = DemodMode::USB, .volume = 1.0f, .channelOffsetHz = kEmptyHz};
    double threshold = 0.0;
    {
        Demodulator demodulator(kBandRate, kOutputRate, kBandBlock);
        demodulator.Apply(settings);
        testing::Demodulate(demodulator,
                            std::vector<Sample>(iq.begin(), iq.begin() + kBandBlock * kClickBlock),
                            kBandBlock);
        threshold = demodulator.PassbandPowerDbfs() + 6.0;
    }
    auto listen = [&](bool squelch) {
        Demodulator demodulator(kBandRate, kOutputRate, kBandBlock);
        DemodSettings s = settings;
        s.squelchDbfs = threshold;
        demodulator.Apply(s);
        std::vector<float> audio;
        std::vector<float> out(demodulator.MaxOutput(kBandBlock));
        bool openBeforeClick = false;
        for (std::size_t block = 0; (block + 1) * kBandBlock <= iq.size(); ++block) {
            if (block == kSquelchBlock) {
                s.squelch = squelch;
                demodulator.Apply(s);
            }
            if (block == kClickBlock) {
                s.channelOffsetHz = kStationHz;
                demodulator.Apply(s);
            }
            const std::size_t written =
                demodulator.Process({&iq[block * kBandBlock], kBandBlock}, out);
            audio.insert(audio.end(), out.begin(), out.begin() + static_cast<long>(written));
            if (block >= kSquelchBlock && block < kClickBlock) {
                openBeforeClick = openBeforeClick || (squelch && demodulator.SquelchOpen());
            }
        }
        EXPECT_FALSE(openBeforeClick);
        return audio;
    };
    const std::vector<float> open = listen(false);
    const std::vector<float> squelched = listen(true);
    const auto click = static_cast<std::size_t>(kOutputRate * 1.0);
    // The resampler's last few samples of before may still fade out.
    for (std::size_t n = static_cast<std::size_t>(kOutputRate * 0.51); n < click; ++n) {
        ASSERT_EQ(squelched[n], 0.0f) << "on the empty channel, at " << n;
    }
    std::size_t same = squelched.size();
    while (same > 0 && squelched[same - 1] == open[same - 1]) {
        --same;
    }
    Demodulator probe(kBandRate);
    probe.Apply({.mode = DemodMode::USB});
    const double opening = static_cast<double>(same) / kOutputRate - (1.0 + probe.LatencySeconds());
    EXPECT_LE(opening, 0.020);
    Measured("squelch opening after the click on the band", opening * 1e3, "ms");
}

// The class on its own: the gate is exactly 0 or exactly the audio, and the
// threshold is the meter's dBFS.
TEST(Squelch, ClassGatesOnThePowerItMeasures) {
    Squelch squelch(24000);
    squelch.SetBandwidthHz(2700);
    squelch.SetThresholdDbfs(-40.0);
    std::vector<Sample> weak(2400, Sample(0.009f, 0.0f));    // -40.9 dBFS
    std::vector<Sample> strong(2400, Sample(0.011f, 0.0f));  // -39.2 dBFS
    std::vector<float> audio(2400, 0.5f);
    squelch.Process(weak.data(), audio.data(), audio.size());
    EXPECT_FALSE(squelch.IsOpen());
    EXPECT_NEAR(squelch.PowerDbfs(), -40.9, 0.1);
    for (float a : audio) {
        ASSERT_EQ(a, 0.0f);
    }
    std::fill(audio.begin(), audio.end(), 0.5f);
    squelch.Process(strong.data(), audio.data(), audio.size());
    EXPECT_TRUE(squelch.IsOpen());
    EXPECT_EQ(audio.back(), 0.5f);
    // Back to just under the threshold: within the hysteresis it stays open.
    squelch.Process(weak.data(), audio.data(), audio.size());
    EXPECT_TRUE(squelch.IsOpen());
    squelch.SetThresholdDbfs(std::nan(""));
    EXPECT_EQ(squelch.ThresholdDbfs(), -100.0);
}

}  // namespace
}  // namespace quendal::dsp

// The AGC on its own, in sample counts (no clocks): the noise in a pause stays
// under the threshold, attack and hang take the times they are set to, 40 dB
// steps settle within the decay, off is the manual gain, and settings from
// anywhere are clamped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dsp/Agc.hpp"

namespace quendal::dsp {
namespace {

constexpr double kRate = 24000;  // the demodulator's channel rate
constexpr double kToneHz = 1000;

double Db(double ratio) {
    return 20.0 * std::log10(std::max(ratio, 1e-30));
}

double FromDbfs(double dbfs) {
    return std::pow(10.0, dbfs / 20.0);
}

std::size_t Samples(double milliseconds) {
    return static_cast<std::size_t>(std::lround(milliseconds * 1e-3 * kRate));
}

// Feeds the AGC one sample at a time and keeps what came out and the gain it
// came out with.
struct AgcRun {
    std::vector<float> out;
    std::vector<float> gain;

    void Feed(Agc& agc, const std::vector<float>& in) {
        for (const float x : in) {
            float sample = x;
            agc.Process({&sample, 1});
            out.push_back(sample);
            gain.push_back(agc.Gain());
        }
    }
};

std::vector<float> Tone(double dbfs, double seconds, std::size_t phaseFrom = 0) {
    std::vector<float> tone(static_cast<std::size_t>(seconds * kRate));
    const double amplitude = FromDbfs(dbfs);
    for (std::size_t n = 0; n < tone.size(); ++n) {
        tone[n] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * kToneHz *
                                                    static_cast<double>(n + phaseFrom) / kRate));
    }
    return tone;
}

double PeakOf(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double peak = 0.0;
    for (std::size_t n = from; n < to; ++n) {
        peak = std::max(peak, static_cast<double>(std::fabs(x[n])));
    }
    return peak;
}

AgcSettings Preset(AgcMode mode) {
    AgcSettings settings(mode);
    settings.own = {5.0, 300.0, 600.0};  // User's
    return settings;
}

class AgcPresets : public ::testing::TestWithParam<AgcMode> {};

// A tone at -40 dBFS for 2 s, then 5 s of noise whose peaks stay 15 dB under
// the threshold: the gain rises no further than the threshold's, so the noise
// comes out 15 dB (or more) under the tone. With the threshold under the noise
// instead, the AGC raises the noise to the tone's level: what the knee stops.
TEST_P(AgcPresets, NoiseInAFiveSecondPauseStaysUnderTheThreshold) {
    const AgcSettings settings = Preset(GetParam());
    std::mt19937 random(5);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::vector<float> noise(static_cast<std::size_t>(5.0 * kRate));
    for (float& x : noise) {
        x = gauss(random);
    }
    const double unitPeak = PeakOf(noise, 0, noise.size());
    const double noisePeakDbfs = settings.thresholdDbfs - 15.0;
    for (float& x : noise) {
        x = static_cast<float>(x / unitPeak * FromDbfs(noisePeakDbfs));
    }

    for (const double threshold : {settings.thresholdDbfs, noisePeakDbfs - 20.0}) {
        SCOPED_TRACE("threshold " + std::to_string(threshold));
        AgcSettings applied = settings;
        applied.thresholdDbfs = threshold;
        Agc agc(kRate);
        agc.Apply(applied);
        AgcRun run;
        run.Feed(agc, Tone(-40.0, 2.0));
        run.Feed(agc, noise);
        const std::size_t pause = Samples(2000.0) + agc.DelaySamples();
        const double tone = PeakOf(run.out, Samples(1000.0), pause);
        EXPECT_NEAR(Db(tone / Agc::kTargetLevel), 0.0, 0.25);
        const double pauseNoise = Db(PeakOf(run.out, pause, run.out.size()) / tone);
        if (threshold == settings.thresholdDbfs) {
            EXPECT_LE(pauseNoise, -15.0 + 0.1);
            EXPECT_LE(run.gain.back(), Agc::kTargetLevel / FromDbfs(threshold) * 1.0001);
        } else {
            EXPECT_NEAR(pauseNoise, 0.0, 1.0);
        }
    }
}

// A settled tone steps up 40 dB, then back down. The gain starts down when the
// louder tone comes in and is there (within 0.25 dB) by the time it comes out,
// the attack later: nothing overshoots. After the step down it holds for the
// hang, then rises at the decay's rate: 20 dB in half the decay, all 40 dB
// (within 1 dB of the target) by its end.
TEST_P(AgcPresets, AttackHangAndDecayTakeTheirTimes) {
    const AgcSettings settings = Preset(GetParam());
    const AgcTimes times = AgcTimesOf(settings);
    Agc agc(kRate);
    agc.Apply(settings);
    const std::size_t delay = agc.DelaySamples();
    EXPECT_EQ(delay, Samples(times.attackMs));

    AgcRun run;
    const std::size_t quiet = Samples(times.hangMs + times.decayMs + 1000.0);
    run.Feed(agc, Tone(-60.0, static_cast<double>(quiet) / kRate));
    const std::size_t up = run.out.size();  // where the louder tone goes in
    run.Feed(agc, Tone(-20.0, 1.0, up));
    const std::size_t down = run.out.size();
    run.Feed(agc, Tone(-60.0, static_cast<double>(quiet) / kRate, down));

    // Up: the gain holds until the step goes in and has fallen 40 dB when it
    // comes out; the louder tone comes out at the target, no higher.
    const double quietGain = run.gain[up - 1];
    EXPECT_NEAR(Db(run.gain[up - 2] / quietGain), 0.0, 0.05);
    EXPECT_NEAR(Db(PeakOf(run.out, up - Samples(200.0), up) / Agc::kTargetLevel), 0.0, 0.25);
    const double loudGain = run.gain[down - 1];
    EXPECT_NEAR(Db(quietGain / loudGain), 40.0, 0.3);
    std::size_t attacked = up;
    while (std::fabs(Db(run.gain[attacked] / loudGain)) > 0.25) {
        ++attacked;
    }
    EXPECT_LE(attacked - up, delay) << "attack " << times.attackMs << " ms";
    EXPECT_LE(Db(PeakOf(run.out, up, down) / Agc::kTargetLevel), 0.25);

    // Down: the quieter tone comes out `delay` after it goes in; from there
    // the gain holds for the hang.
    const std::size_t outAtDown = down + delay;
    std::size_t held = outAtDown;
    while (Db(run.gain[held] / loudGain) < 0.5) {
        ++held;
    }
    const double hangMs = static_cast<double>(held - outAtDown) / kRate * 1e3;
    const double halfDbMs = times.decayMs * 0.5 / 40.0;
    EXPECT_GE(hangMs, times.hangMs) << "hang";
    EXPECT_LE(hangMs, times.hangMs + halfDbMs + 1.0) << "hang";

    const std::size_t decayFrom = outAtDown + Samples(times.hangMs);
    EXPECT_NEAR(Db(run.gain[decayFrom + Samples(times.decayMs / 2.0)] / loudGain), 20.0, 1.0);
    const std::size_t settled = decayFrom + Samples(times.decayMs);
    EXPECT_NEAR(Db(PeakOf(run.out, settled, settled + Samples(50.0)) / Agc::kTargetLevel), 0.0, 1.0)
        << "decay " << times.decayMs << " ms";
}

INSTANTIATE_TEST_SUITE_P(Presets, AgcPresets,
                         ::testing::Values(AgcMode::Fast, AgcMode::Medium, AgcMode::Slow,
                                           AgcMode::User),
                         [](const auto& info) { return std::string(AgcModeName(info.param)); });

// Off: the manual gain and nothing else, without a delay.
TEST(Agc, OffIsTheManualGain) {
    AgcSettings settings(AgcMode::Off);
    settings.manualGainDb = 20.0;
    Agc agc(kRate);
    agc.Apply(settings);
    EXPECT_EQ(agc.DelaySamples(), 0u);
    EXPECT_NEAR(agc.Gain(), 10.0f, 1e-5f);
    std::vector<float> audio = Tone(-60.0, 0.1);
    const std::vector<float> in = audio;
    agc.Process(audio);
    for (std::size_t n = 0; n < audio.size(); ++n) {
        ASSERT_NEAR(audio[n], 10.0f * in[n], 1e-7f) << n;
    }
}

struct ClampCase {
    const char* name;
    AgcSettings asked;
    AgcSettings expected;
};

AgcSettings With(AgcMode mode, AgcTimes own, double threshold, double gain) {
    AgcSettings settings(mode);
    settings.own = own;
    settings.thresholdDbfs = threshold;
    settings.manualGainDb = gain;
    return settings;
}

class AgcClamping : public ::testing::TestWithParam<ClampCase> {};

TEST_P(AgcClamping, KeepsEverySettingInItsRange) {
    EXPECT_EQ(ClampedAgcSettings(GetParam().asked), GetParam().expected);
}

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
const AgcSettings kDefaults;

INSTANTIATE_TEST_SUITE_P(
    Settings, AgcClamping,
    ::testing::Values(
        ClampCase{"in_range", With(AgcMode::User, {3, 0, 20}, -100, 40),
                  With(AgcMode::User, {3, 0, 20}, -100, 40)},
        ClampCase{"below", With(AgcMode::User, {0, -5, 1}, -200, -50),
                  With(AgcMode::User, {1, 0, 20}, -140, -20)},
        ClampCase{"above", With(AgcMode::Slow, {100, 1e6, 1e6}, 20, 500),
                  With(AgcMode::Slow, {20, 5000, 10000}, 0, 100)},
        ClampCase{
            "not_finite", With(AgcMode::Fast, {kNan, kInfinity, kNan}, kNan, -kInfinity),
            With(AgcMode::Fast, kDefaults.own, kDefaults.thresholdDbfs, kDefaults.manualGainDb)},
        ClampCase{"unknown_preset", With(static_cast<AgcMode>(17), kDefaults.own, -90, 0),
                  With(kDefaults.mode, kDefaults.own, -90, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quendal::dsp

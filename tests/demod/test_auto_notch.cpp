// The automatic notch: a steady heterodyne that appears inside the passband
// goes within half a second; a voice-like signal beside it keeps its level.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DemodSignals.hpp"
#include "ReceiverToolsTesting.hpp"
#include "dsp/AutoNotch.hpp"
#include "dsp/Demodulator.hpp"

namespace quendal::dsp {
namespace {

using testing::Measured;

constexpr double kOutputRate = 48000;
constexpr double kSeconds = 2.5;
constexpr double kHeterodyneStart = 0.5;
// The wanted signal: a tone that changes pitch every 100 ms, as a voice
// does. (A wanted tone held steady for a quarter of a second would be
// notched like the heterodyne: no automatic notch can tell them apart.)
const std::vector<double> kVoicePitches{600, 1450, 1900, 2350, 800, 2100, 1650};
constexpr double kVoiceSegmentSeconds = 0.1;

struct NotchCase {
    DemodMode mode;
    double rate;
    double channelHz;
    double heterodyneHz;  // its pitch in the audio
};

std::string CaseName(const ::testing::TestParamInfo<NotchCase>& info) {
    return std::string(ModeName(info.param.mode)) +
           std::to_string(static_cast<int>(info.param.rate / 1000)) + "kHz";
}

class NotchInMode : public ::testing::TestWithParam<NotchCase> {
protected:
    std::vector<Sample> Input() const {
        const NotchCase c = GetParam();
        const auto count = static_cast<std::size_t>(c.rate * kSeconds);
        std::vector<Sample> iq(count);
        testing::AddNoise(iq, 1e-4);
        if (c.mode == DemodMode::AM) {
            // The AM station with the voice, and a carrier beside it that
            // beats with its carrier at heterodyneHz, 14 dB under it.
            const std::vector<double> voice =
                testing::HoppingAudio(c.rate, count, kVoicePitches, kVoiceSegmentSeconds);
            for (std::size_t n = 0; n < count; ++n) {
                const double phase =
                    testing::kTwoPi * std::fmod(c.channelHz * static_cast<double>(n) / c.rate, 1.0);
                iq[n] += std::polar(static_cast<float>(0.01 * (1.0 + 0.5 * voice[n])),
                                    static_cast<float>(phase));
            }
            testing::AddCarrier(iq, c.rate, c.channelHz + c.heterodyneHz, 0.002,
                                static_cast<std::size_t>(kHeterodyneStart * c.rate));
        } else {
            // The SSB voice, and a carrier as strong inside the passband.
            const bool upper = c.mode == DemodMode::USB;
            testing::AddSsb(iq, c.rate, c.channelHz, upper, 0.01, kVoicePitches,
                            kVoiceSegmentSeconds);
            testing::AddCarrier(iq, c.rate,
                                c.channelHz + (upper ? c.heterodyneHz : -c.heterodyneHz), 0.01,
                                static_cast<std::size_t>(kHeterodyneStart * c.rate));
        }
        return iq;
    }

    // Also gives the notches held at the end and when the first was set.
    std::vector<float> Listen(const std::vector<Sample>& iq, bool notch,
                              std::vector<double>* notches = nullptr,
                              double* firstNotch = nullptr) const {
        constexpr std::size_t kBlock = 1024;
        Demodulator demodulator(GetParam().rate, kOutputRate, kBlock);
        demodulator.Apply({.mode = GetParam().mode,
                           .agc = AgcMode::Off,
                           .volume = 1.0f,
                           .channelOffsetHz = GetParam().channelHz,
                           .autoNotch = notch});
        std::vector<float> audio;
        std::vector<float> out(demodulator.MaxOutput(kBlock));
        for (std::size_t at = 0; at + kBlock <= iq.size(); at += kBlock) {
            const std::size_t written = demodulator.Process({&iq[at], kBlock}, out);
            audio.insert(audio.end(), out.begin(), out.begin() + static_cast<long>(written));
            if (firstNotch != nullptr && *firstNotch == 0.0 && demodulator.ActiveNotches() > 0) {
                *firstNotch = static_cast<double>(at + kBlock) / GetParam().rate;
            }
        }
        if (notches != nullptr) {
            for (double hz : demodulator.NotchFrequencies()) {
                if (hz > 0.0) {
                    notches->push_back(hz);
                }
            }
        }
        return audio;
    }
};

TEST_P(NotchInMode, HeterodyneFalls30dBWithinHalfASecondAndTheVoiceKeepsItsLevel) {
    const NotchCase c = GetParam();
    const std::vector<Sample> iq = Input();
    std::vector<double> notches;
    double firstNotch = 0.0;
    const std::vector<float> plain = Listen(iq, false);
    const std::vector<float> notched = Listen(iq, true, &notches, &firstNotch);
    // A notch on the heterodyne, and none on the voice. (In AM the
    // detector also makes the beat's second harmonic, a steady tone too.)
    EXPECT_TRUE(std::any_of(notches.begin(), notches.end(),
                            [&](double hz) { return std::fabs(hz - c.heterodyneHz) < 0.5; }));
    for (double hz : notches) {
        for (double pitch : kVoicePitches) {
            EXPECT_GT(std::fabs(hz - pitch), 40.0) << "a notch on the voice at " << hz << " Hz";
        }
    }
    EXPECT_GT(firstNotch, kHeterodyneStart) << "nothing notched before the heterodyne came";
    const std::string label = CaseName({c, 0});
    Measured("notch set after the heterodyne came, " + label, (firstNotch - kHeterodyneStart) * 1e3,
             "ms");

    // The heterodyne's level in 100 ms windows from 0.5 s after it came to
    // the end.
    constexpr auto kWindow = static_cast<std::size_t>(0.1 * kOutputRate);
    double least = 1e9;
    for (std::size_t from = static_cast<std::size_t>((kHeterodyneStart + 0.5) * kOutputRate);
         from + kWindow <= plain.size(); from += kWindow / 2) {
        const double before =
            testing::ToneLevelDb(plain, kOutputRate, from, kWindow, c.heterodyneHz);
        const double after =
            testing::ToneLevelDb(notched, kOutputRate, from, kWindow, c.heterodyneHz);
        EXPECT_GE(before - after, 30.0) << "at " << static_cast<double>(from) / kOutputRate << " s";
        least = std::min(least, before - after);
    }
    Measured("heterodyne drop from 0.5 s after it came (least), " + label, least);

    // The voice: everything but the heterodyne's +-60 Hz, over 1..2.4 s.
    const auto from = static_cast<std::size_t>((kHeterodyneStart + 0.5) * kOutputRate);
    const auto size = static_cast<std::size_t>(1.4 * kOutputRate);
    const double voiceBefore =
        testing::PowerOutsideDb(plain, from, size, kOutputRate, c.heterodyneHz, 60.0);
    const double voiceAfter =
        testing::PowerOutsideDb(notched, from, size, kOutputRate, c.heterodyneHz, 60.0);
    EXPECT_NEAR(voiceAfter, voiceBefore, 1.0);
    Measured("voice level change, " + label, voiceAfter - voiceBefore);
}

INSTANTIATE_TEST_SUITE_P(Modes, NotchInMode,
                         ::testing::Values(NotchCase{DemodMode::USB, 48000, 7000, 1000},
                                           NotchCase{DemodMode::USB, 192000, 60250, 1000},
                                           NotchCase{DemodMode::LSB, 96000, -30337, 1000},
                                           NotchCase{DemodMode::AM, 96000, -30337, 1200}),
                         CaseName);

// In CW and FM the notch is not applied: switched on, the audio is the
// same to the bit (a CW note is a steady tone it would take).
TEST(AutoNotch, LeavesCwAndFmAlone) {
    constexpr double kRate = 96000;
    for (DemodMode mode : {DemodMode::CW, DemodMode::FM}) {
        testing::Station s;
        s.kind =
            mode == DemodMode::FM ? testing::Station::Kind::Fm : testing::Station::Kind::Carrier;
        s.offsetHz = 5000;
        const std::vector<Sample> iq = testing::Render({s}, kRate, 96000, 1e-4);
        std::vector<std::vector<float>> audio;
        for (bool notch : {false, true}) {
            Demodulator demodulator(kRate);
            demodulator.Apply({.mode = mode, .channelOffsetHz = 5000, .autoNotch = notch});
            audio.push_back(testing::Demodulate(demodulator, iq));
            EXPECT_EQ(demodulator.ActiveNotches(), 0u);
        }
        EXPECT_EQ(audio[0], audio[1]) << ModeName(mode);
    }
}

// The class on its own: two steady tones in noise get a notch each, placed
// within a fraction of a hertz; when they stop, the notches go.
TEST(AutoNotch, FindsSteadyTonesToAFractionOfAHertzAndLetsThemGo) {
    constexpr double kRate = 24000;
    AutoNotch notch(kRate);
    notch.SetSearchRange(100, 3000);
    std::vector<float> audio(static_cast<std::size_t>(kRate));
    std::mt19937 random(3);
    std::normal_distribution<float> gauss(0.0f, 0.001f);
    for (std::size_t n = 0; n < audio.size(); ++n) {
        const double t = static_cast<double>(n) / kRate;
        audio[n] = static_cast<float>(0.1 * std::sin(testing::kTwoPi * 733.3 * t) +
                                      0.05 * std::sin(testing::kTwoPi * 2051.7 * t)) +
                   gauss(random);
    }
    notch.Process(audio.data(), audio.size());
    ASSERT_EQ(notch.ActiveNotches(), 2u);
    std::vector<double> found;
    for (double hz : notch.NotchFrequencies()) {
        if (hz > 0) {
            found.push_back(hz);
        }
    }
    std::sort(found.begin(), found.end());
    EXPECT_NEAR(found[0], 733.3, 0.3);
    EXPECT_NEAR(found[1], 2051.7, 0.3);
    Measured("notch placement error, 733.3 Hz tone", (found[0] - 733.3) * 1e3, "mHz");
    std::vector<float> quiet(static_cast<std::size_t>(kRate * 0.3));
    for (float& q : quiet) {
        q = gauss(random);
    }
    notch.Process(quiet.data(), quiet.size());
    EXPECT_EQ(notch.ActiveNotches(), 0u);
}

}  // namespace
}  // namespace quendal::dsp

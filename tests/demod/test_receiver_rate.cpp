// ReceiverRateRefusal against what the receiver chain actually does at a rate:
// every rate it accepts builds a Demodulator (and the rest of the chain) that
// runs, every rate it refuses is one the Demodulator's constructor throws for.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "DemodSignals.hpp"
#include "dsp/Demodulator.hpp"
#include "dsp/IqCorrector.hpp"
#include "dsp/SpectrumAnalyzer.hpp"

namespace quendal::dsp {
namespace {

constexpr std::size_t kBlock = 4096;  // as the receiver pipeline feeds it

// Whether the chain builds at `rate` and turns a block of I/Q into finite audio.
::testing::AssertionResult ChainRuns(double rate, double outputRate = 48000) {
    // A standard exception from one of the stages becomes a failed assertion carrying its text, so
    // a bad rate is reported and the caller's loop goes on to the next.
    try {
        Demodulator demodulator(rate, outputRate, kBlock);
        IqCorrector corrector(rate);
        SpectrumAnalyzer analyzer(1024);
        analyzer.SetHop(SpectrumAnalyzer::HopFor(rate, 30));
        std::vector<Sample> iq(kBlock, Sample{0.1f, -0.05f});
        corrector.Process(iq.data(), iq.size());
        std::size_t spectra = 0;
        analyzer.Feed(iq.data(), iq.size(), [&](std::span<const float>) { ++spectra; });
        // The buffer is sized for the most a block can yield at this pair of rates. Process
        // returns how many samples it wrote, and just those are checked, since the rest still hold
        // their initial zeros.
        std::vector<float> audio(demodulator.MaxOutput(kBlock));
        const std::size_t written = demodulator.Process({iq.data(), kBlock}, audio);
        for (std::size_t n = 0; n < written; ++n) {
            if (!std::isfinite(audio[n])) {
                return ::testing::AssertionFailure() << "audio sample " << n << " is not finite";
            }
        }
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "threw: " << e.what();
    }
}

// Whether the Demodulator's constructor throws std::invalid_argument at `rate`.
bool DemodulatorRefuses(double rate, double outputRate = 48000) {
    // Construction alone is tried, without Apply or Process. Just std::invalid_argument counts as
    // a refusal: another exception type leaves the function and fails the test instead of passing
    // for one.
    try {
        Demodulator demodulator(rate, outputRate, kBlock);
        return false;
    } catch (const std::invalid_argument&) {
        return true;
    }
}

struct RateCase {
    double rate;
    const char* refusal;  // nullptr: accepted
};

TEST(ReceiverRate, RefusesWithAReasonExactlyWhereTheDemodulatorWouldThrow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The divisors in the texts are the rate over 24000, rounded down: 250001 / 24000 is 10.4, so
    // 10, and 250001 / 10 = 25000.1 is refused, while 48002 / 2 = 24001 passes and 47999, divided
    // by 1, passes as it is. The order of the checks shows as well: 48000.5 is refused for not
    // being whole and 20000000 for the limit, although neither would divide evenly.
    const RateCase cases[] = {
        {22050,
         "The demodulator needs a whole sample rate of at least 24000 Hz; this source has 22050 "
         "Hz."},
        {20000,
         "The demodulator needs a whole sample rate of at least 24000 Hz; this source has 20000 "
         "Hz."},
        {8000,
         "The demodulator needs a whole sample rate of at least 24000 Hz; this source has 8000 "
         "Hz."},
        {23999,
         "The demodulator needs a whole sample rate of at least 24000 Hz; this source has 23999 "
         "Hz."},
        {0,
         "The demodulator needs a whole sample rate of at least 24000 Hz; this source has 0 Hz."},
        {-48000,
         "The demodulator needs a whole sample rate of at least 24000 Hz; this source has -48000 "
         "Hz."},
        {48000.5,
         "The demodulator needs a whole sample rate of at least 24000 Hz; this source has 48000.5 "
         "Hz."},
        {96000.001,
         "The demodulator needs a whole sample rate of at least 24000 Hz; this source has "
         "96000.001 Hz."},
        {nan,
         "The demodulator needs a whole sample rate of at least 24000 Hz; this source's rate is "
         "not a number."},
        {infinity,
         "The demodulator needs a whole sample rate of at least 24000 Hz; this source's rate is "
         "not a number."},
        {-infinity,
         "The demodulator needs a whole sample rate of at least 24000 Hz; this source's rate is "
         "not a number."},
        {48001,
         "The demodulator divides the sample rate by 2 and needs whole hertz after that; this "
         "source has 48001 Hz, which gives 24000.5 Hz."},
        {96002,
         "The demodulator divides the sample rate by 4 and needs whole hertz after that; this "
         "source has 96002 Hz, which gives 24000.5 Hz."},
        {72001,
         "The demodulator divides the sample rate by 3 and needs whole hertz after that; this "
         "source has 72001 Hz, which gives 24000.33333 Hz."},
        {250001,
         "The demodulator divides the sample rate by 10 and needs whole hertz after that; this "
         "source has 250001 Hz, which gives 25000.1 Hz."},
        {10'000'000,
         "The demodulator divides the sample rate by 416 and needs whole hertz after that; this "
         "source has 10000000 Hz, which gives 24038.46154 Hz."},
        {10'008'000,  // divides by 417 into 24000 Hz, but beyond the limit
         "The demodulator takes sample rates up to 10000000 Hz; this source has 10008000 Hz."},
        {20'000'000,
         "The demodulator takes sample rates up to 10000000 Hz; this source has 20000000 Hz."},
        {24000, nullptr},
        {250000, nullptr},  // by 10 into 25000 Hz
        {24001, nullptr},
        {44100, nullptr},
        {47999, nullptr},
        {48000, nullptr},
        {48002, nullptr},
        {96000, nullptr},
        {192000, nullptr},
        {240000, nullptr},
        {2'400'000, nullptr},
        {9'984'000, nullptr},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::optional<std::string> refusal = ReceiverRateRefusal(c.rate);
        // A null pointer must be sorted out before the std::string below is built from it, which
        // would be undefined behaviour.
        if (c.refusal == nullptr) {
            EXPECT_EQ(refusal, std::nullopt);
            EXPECT_TRUE(ChainRuns(c.rate));
        } else {
            EXPECT_EQ(refusal, std::optional<std::string>(c.refusal));
            EXPECT_TRUE(DemodulatorRefuses(c.rate));
        }
    }
}

TEST(ReceiverRate, TheAudioRateIsCheckedToo) {
    // The input rate stays at 96000 Hz, which is accepted with 48000 Hz audio, so a refusal
    // further down comes from the audio rate alone.
    EXPECT_EQ(ReceiverRateRefusal(96000, 48000), std::nullopt);
    EXPECT_EQ(ReceiverRateRefusal(96000, 44100), std::nullopt);
    // 96000 / 4 leaves 24000 Hz inside, so 44100 Hz out is a step of 1.8375, not a whole factor as
    // for 48000 Hz.
    EXPECT_TRUE(ChainRuns(96000, 44100));
    EXPECT_EQ(ReceiverRateRefusal(96000, 8000), std::nullopt);
    for (const double output : {7999.0, 0.0, 48000.5, 11e6, std::nan("")}) {
        SCOPED_TRACE(output);
        EXPECT_TRUE(ReceiverRateRefusal(96000, output).has_value());
        EXPECT_TRUE(DemodulatorRefuses(96000, output));
    }
    EXPECT_EQ(ReceiverRateRefusal(96000, 7999),
              "The demodulator needs a whole audio rate of 8000 to 10000000 Hz, not 7999 Hz.");
}

// Around every edge the conditions have, and rates drawn at random: the
// refusal and the constructor agree on each.
TEST(ReceiverRate, AgreesWithTheDemodulatorAroundTheEdgesAndElsewhere) {
    std::vector<double> rates;
    for (const double edge :
         {24000.0, 48000.0, 72000.0, 96000.0, 192000.0, 9'984'000.0, 10'000'000.0, 10'008'000.0}) {
        // Whole-hertz steps catch the divisor changing at an edge: 47999 is divided by 1 and
        // accepted, 48001 by 2 and refused.
        for (double step = -3; step <= 3; ++step) {
            rates.push_back(edge + step);
        }
        rates.push_back(edge - 0.5);
        // The neighbouring doubles differ from 24000 by about 4e-12, so a tolerance or rounding in
        // just one of the two checks shows up as a disagreement.
        rates.push_back(std::nextafter(edge, 0.0));
        rates.push_back(std::nextafter(edge, 1e300));
    }
    // The fixed seed repeats the same draws on each run with the same library. The range reaches
    // past both limits, below 24000 and above 10000000.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> whole(0, 12'000'000);
    for (int n = 0; n < 60; ++n) {
        rates.push_back(whole(random));
    }
    // Multiples of the channel rate target, which divide evenly.
    std::uniform_int_distribution<int> multiple(1, 420);
    for (int n = 0; n < 20; ++n) {
        rates.push_back(24000.0 * multiple(random));
    }
    int accepted = 0;
    for (const double rate : rates) {
        // std::fixed prints 9984001 in full, where the stream's default six digits would give
        // 9.984e+06.
        SCOPED_TRACE(::testing::Message() << std::fixed << rate);
        const std::optional<std::string> refusal = ReceiverRateRefusal(rate);
        EXPECT_EQ(refusal.has_value(), DemodulatorRefuses(rate)) << refusal.value_or("");
        if (!refusal) {
            ++accepted;
        } else {
            EXPECT_FALSE(refusal->empty());
        }
    }
    // Agreement alone would also hold if both sides refused everything; this makes sure that
    // enough of the rates took the accepting path.
    EXPECT_GE(accepted, 20);
}

}  // namespace
}  // namespace quendal::dsp

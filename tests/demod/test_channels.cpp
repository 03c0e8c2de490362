#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DemodSignals.hpp"
#include "dsp/Channel.hpp"
#include "dsp/Channelizer.hpp"
#include "dsp/Demodulator.hpp"

namespace quendal::dsp {
namespace {

using testing::BurstOnset;
using testing::Listen;
using testing::MakeChannel;
using testing::Render;
using testing::Spectrum;
using testing::Station;
using testing::ToneBurst;

constexpr double kOutputRate = 48000;
constexpr std::size_t kBlock = 4096;
// Audio before this is the filters' (and the shared path's block) settling.
constexpr std::size_t kSettleSamples = 14400;
constexpr std::size_t kAnalysed = 14400;
constexpr double kSeconds = 0.8;

Station At(Station::Kind kind, double offsetHz, double toneHz = 1000, double amplitude = 0.1) {
    Station s;
    s.kind = kind;
    s.offsetHz = offsetHz;
    s.toneHz = toneHz;
    s.amplitude = amplitude;
    return s;
}

std::size_t Samples(double rate) {
    return static_cast<std::size_t>(rate * kSeconds);
}

// Two stations of the band, each with its own tone, and a channel on each:
// both hear their own tone at once, whichever path each takes.
class TwoChannels : public ::testing::TestWithParam<std::size_t> {};

TEST_P(TwoChannels, EachHearsItsOwnStation) {
    constexpr double kRate = 192000;
    const double first = 31007;
    const double second = -52311;
    const std::vector<Sample> iq =
        Render({At(Station::Kind::Am, first, 700), At(Station::Kind::Am, second, 1300)}, kRate,
               Samples(kRate), 1e-4);
    Channelizer channelizer(kRate, kOutputRate, kBlock, 4, GetParam());
    auto a = MakeChannel(kRate, {.mode = DemodMode::AM, .channelOffsetHz = first});
    auto b = MakeChannel(kRate, {.mode = DemodMode::AM, .channelOffsetHz = second});
    const std::size_t slotA = channelizer.Insert(a).value();
    const std::size_t slotB = channelizer.Insert(b).value();
    const auto audio = Listen(channelizer, iq, {slotA, slotB});
    const Spectrum hearsA(audio[0], kSettleSamples, kAnalysed, kOutputRate);
    const Spectrum hearsB(audio[1], kSettleSamples, kAnalysed, kOutputRate);
    EXPECT_NEAR(hearsA.PeakHz(), 700, 2);
    EXPECT_NEAR(hearsB.PeakHz(), 1300, 2);
    EXPECT_GT(hearsA.ToneDb(700) - hearsA.ToneDb(1300), 60);
    EXPECT_GT(hearsB.ToneDb(1300) - hearsB.ToneDb(700), 60);
}

// 2: both direct; 1: one direct, one shared; 0: both shared.
INSTANTIATE_TEST_SUITE_P(Paths, TwoChannels, ::testing::Values(2, 1, 0));

// The shared path against the direct one, for channels at odd hertz across
// the band, near its edges and near its centre, in every mode: the same
// tone, at the same level, and the same meter reading.
struct MatchCase {
    DemodMode mode;
    Station::Kind kind;
    double stationFromChannelHz;  // the station's carrier from the channel's frequency
    double toneHz;                // what the audio must hold
};

const MatchCase kModes[] = {
    {DemodMode::AM, Station::Kind::Am, 0, 1000},
    {DemodMode::USB, Station::Kind::Carrier, 1234, 1234},
    {DemodMode::LSB, Station::Kind::Carrier, -1234, 1234},
    {DemodMode::CW, Station::Kind::Carrier, 0, kDefaultCwPitchHz},
    {DemodMode::FM, Station::Kind::Fm, 0, 1000},
};

// The channel's offset from the band's centre for a place in the band (a
// band narrower than 48 kHz holds only some of them).
std::vector<double> OffsetsAcross(double rate) {
    const double edge = rate / 2;
    std::vector<double> offsets{7, -3, 12345.0, -23457, edge - 4321, -edge + 3217};
    std::erase_if(offsets, [edge](double offset) { return std::fabs(offset) > edge - 3217; });
    return offsets;
}

struct Heard {
    double toneDb;
    double peakHz;
    double meterDbfs;
};

Heard Hear(const std::vector<float>& audio, double toneHz, double meterDbfs) {
    const Spectrum spectrum(audio, kSettleSamples, kAnalysed, kOutputRate);
    return {spectrum.ToneDb(toneHz), spectrum.PeakHz(), meterDbfs};
}

Heard HearDirect(double rate, const DemodSettings& settings, const std::vector<Sample>& iq,
                 double toneHz) {
    auto channel = MakeChannel(rate, settings);
    std::vector<float> audio;
    std::vector<float> out(channel->MaxOutput(kBlock));
    for (std::size_t at = 0; at < iq.size(); at += kBlock) {
        const std::size_t count = std::min(kBlock, iq.size() - at);
        const std::size_t made = channel->Process({&iq[at], count}, out);
        audio.insert(audio.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(made));
    }
    return Hear(audio, toneHz, channel->Demodulation().PassbandPowerDbfs());
}

Heard HearShared(double rate, const DemodSettings& settings, const std::vector<Sample>& iq,
                 double toneHz) {
    Channelizer channelizer(rate, kOutputRate, kBlock, 1, 0);
    auto channel = MakeChannel(rate, settings);
    const std::size_t slot = channelizer.Insert(channel).value();
    EXPECT_EQ(channelizer.At(slot)->Path(), ChannelPath::Shared);
    const auto audio = Listen(channelizer, iq, {slot});
    return Hear(audio[0], toneHz, channelizer.At(slot)->Demodulation().PassbandPowerDbfs());
}

class SharedPath : public ::testing::TestWithParam<double> {};

TEST_P(SharedPath, MatchesTheDirectPathAcrossTheBand) {
    const double rate = GetParam();
    for (double offset : OffsetsAcross(rate)) {
        for (const MatchCase& m : kModes) {
            SCOPED_TRACE(std::string(ModeName(m.mode)) + " at " + std::to_string(offset) + " Hz");
            const std::vector<Sample> iq = Render(
                {At(m.kind, offset + m.stationFromChannelHz, 1000)}, rate, Samples(rate), 1e-4);
            const DemodSettings settings{
                .mode = m.mode, .agc = AgcMode::Off, .volume = 1.0f, .channelOffsetHz = offset};
            const Heard direct = HearDirect(rate, settings, iq, m.toneHz);
            const Heard shared = HearShared(rate, settings, iq, m.toneHz);
            EXPECT_NEAR(direct.peakHz, m.toneHz, 2);
            EXPECT_NEAR(shared.peakHz, m.toneHz, 2);
            EXPECT_NEAR(shared.toneDb, direct.toneDb, 0.2);
            EXPECT_NEAR(shared.meterDbfs, direct.meterDbfs, 0.2);
        }
    }
}

// 44.1 kHz takes the band as its channel (no decimation), 250 kHz a 25 kHz
// channel: each its own transform lengths.
INSTANTIATE_TEST_SUITE_P(Rates, SharedPath,
                         ::testing::Values(48000.0, 96000.0, 192000.0, 44100.0, 250000.0));

// A shared channel's audio comes in blocks of 20 ms at the channel rate,
// whatever the input rate, and a tone burst's onset arrives within its
// LatencySeconds, the wait for its block included. By sample index it is as
// late as on the direct path less the decimator, which it does without.
class SharedBlocks : public ::testing::TestWithParam<double> {};

TEST_P(SharedBlocks, AreShortAndArriveWithinTheirLatency) {
    const double rate = GetParam();
    constexpr double kToneHz = 1500;
    constexpr double kStart = 0.1;
    // Fed in small pieces, so that when the audio comes out is seen.
    constexpr std::size_t kPiece = 64;
    Channelizer channelizer(rate, kOutputRate, kBlock, 1, 0);
    auto made = MakeChannel(rate, {.mode = DemodMode::USB, .agc = AgcMode::Off, .volume = 1.0f});
    const Channel& channel = *channelizer.At(channelizer.Insert(made).value());
    ASSERT_EQ(channel.Path(), ChannelPath::Shared);
    const std::vector<Sample> iq = ToneBurst(rate, kStart, 0.3, kToneHz);
    std::vector<float> audio;
    std::size_t longest = 0;
    std::optional<std::size_t> fedAtOnset;
    for (std::size_t at = 0; at < iq.size(); at += kPiece) {
        const std::size_t count = std::min(kPiece, iq.size() - at);
        channelizer.Process({&iq[at], count});
        const std::span<const float> block = channel.Audio();
        longest = std::max(longest, block.size());
        if (!fedAtOnset && BurstOnset(block) < block.size()) {
            fedAtOnset = at + count;
        }
        audio.insert(audio.end(), block.begin(), block.end());
    }
    const double blockSeconds = static_cast<double>(longest) / kOutputRate;
    EXPECT_NEAR(blockSeconds, 0.020, 0.0005);
    ASSERT_TRUE(fedAtOnset.has_value());
    const double byIndex = static_cast<double>(BurstOnset(audio)) / kOutputRate - kStart;
    const double filters =
        channel.Demodulation().LatencySeconds() - channel.Demodulation().DecimatorDelaySeconds();
    // The onset waits for the tone's next peak: up to half a period late.
    const double peakWait = 0.5 / kToneHz;
    EXPECT_GE(byIndex, filters - 1e-4);
    EXPECT_LE(byIndex, filters + peakWait + 1e-4);
    const double arrival = static_cast<double>(*fedAtOnset) / rate - kStart;
    EXPECT_LE(arrival, channel.LatencySeconds() + peakWait + static_cast<double>(kPiece) / rate);
    // And the latency claims no more than one block's wait beyond the filters.
    EXPECT_LE(channel.LatencySeconds(), filters + blockSeconds);
}

INSTANTIATE_TEST_SUITE_P(Rates, SharedBlocks,
                         ::testing::Values(48000.0, 96000.0, 192000.0, 44100.0, 250000.0));

// A strong carrier outside a USB channel's passband, at the places where a
// mixer and decimator or the shared transform would fold it in: beside the
// passband, at the channel rate from the channel (where decimation folds)
// and just past the shared path's bins. Its audio stays far below the same
// carrier's in the passband, on both paths.
TEST(SharedPath, RejectsWhatLiesOutsideThePassband) {
    constexpr double kRate = 192000;
    constexpr double kChannel = 20011;
    const DemodSettings settings{
        .mode = DemodMode::USB, .agc = AgcMode::Off, .volume = 1.0f, .channelOffsetHz = kChannel};
    const ChannelizerGeometry geometry = ChannelizerGeometryFor(kRate);
    const double channelRate = kRate / static_cast<double>(geometry.decimation);
    auto audioPower = [&](const std::vector<float>& audio) {
        double sum = 0;
        for (std::size_t n = kSettleSamples; n < audio.size(); ++n) {
            sum += static_cast<double>(audio[n]) * audio[n];
        }
        return 10 * std::log10(sum / static_cast<double>(audio.size() - kSettleSamples) + 1e-30);
    };
    auto listen = [&](double carrierFromChannel, std::size_t directChannels) {
        const std::vector<Sample> iq =
            Render({At(Station::Kind::Carrier, kChannel + carrierFromChannel, 1000, 0.5)}, kRate,
                   Samples(kRate));
        Channelizer channelizer(kRate, kOutputRate, kBlock, 1, directChannels);
        auto channel = MakeChannel(kRate, settings);
        const std::size_t slot = channelizer.Insert(channel).value();
        return audioPower(Listen(channelizer, iq, {slot})[0]);
    };
    for (std::size_t direct : {1, 0}) {
        SCOPED_TRACE(direct == 1 ? "direct" : "shared");
        const double wanted = listen(1000, direct);
        for (double outside : {-1000.0, 5000.0, channelRate - 1500, channelRate / 2 + 700}) {
            SCOPED_TRACE(outside);
            EXPECT_GT(wanted - listen(outside, direct), 65);
        }
    }
}

// A channel on its own is the demodulator: the same audio, block for block.
TEST(Channel, OnItsOwnIsTheDemodulator) {
    constexpr double kRate = 96000;
    const DemodSettings settings{.mode = DemodMode::USB, .channelOffsetHz = -7777};
    const std::vector<Sample> iq =
        Render({At(Station::Kind::Carrier, -7777 + 900)}, kRate, 4 * kBlock, 1e-3);
    Demodulator demodulator(kRate, kOutputRate, kBlock);
    demodulator.Apply(settings);
    auto channel = MakeChannel(kRate, settings);
    std::vector<float> expected(demodulator.MaxOutput(kBlock));
    std::vector<float> heard(channel->MaxOutput(kBlock));
    for (std::size_t at = 0; at < iq.size(); at += kBlock) {
        const std::size_t made = demodulator.Process({&iq[at], kBlock}, expected);
        ASSERT_EQ(channel->Process({&iq[at], kBlock}, heard), made);
        EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(made),
                               expected.begin()));
    }
}

TEST(Channelizer, RefusesChannelsItCannotRun) {
    Channelizer channelizer(96000, kOutputRate, kBlock, 2);
    std::unique_ptr<Channel> otherRate = MakeChannel(48000, {});
    std::unique_ptr<Channel> shortBlock = MakeChannel(96000, {}, kBlock / 2);
    EXPECT_FALSE(channelizer.Insert(otherRate));
    EXPECT_FALSE(channelizer.Insert(shortBlock));
    EXPECT_NE(otherRate, nullptr);  // still the caller's
    for (int i = 0; i < 2; ++i) {
        auto channel = MakeChannel(96000, {});
        EXPECT_TRUE(channelizer.Insert(channel));
        EXPECT_EQ(channel, nullptr);
    }
    auto third = MakeChannel(96000, {});
    EXPECT_FALSE(channelizer.Insert(third));  // full
    EXPECT_EQ(channelizer.ChannelCount(), 2u);
    EXPECT_NE(channelizer.Remove(1), nullptr);
    EXPECT_EQ(channelizer.Remove(1), nullptr);
    EXPECT_EQ(channelizer.Insert(third), std::optional<std::size_t>(1));
    // A block longer than it was made for: the start of it.
    const std::vector<Sample> iq(3 * kBlock);
    EXPECT_EQ(channelizer.Process(iq), kBlock);
}

// The first channels take the direct path, the rest the shared one; the
// noise blanker needs the full-rate band, so a channel using it is direct
// while it does.
TEST(Channelizer, GivesTheDirectPathToTheFirstChannelsAndToTheBlanker) {
    constexpr double kRate = 48000;
    Channelizer channelizer(kRate, kOutputRate, kBlock, 4, 2);
    std::vector<std::size_t> slots;
    for (int i = 0; i < 3; ++i) {
        auto channel = MakeChannel(kRate, {});
        slots.push_back(channelizer.Insert(channel).value());
    }
    EXPECT_EQ(channelizer.At(slots[0])->Path(), ChannelPath::Direct);
    EXPECT_EQ(channelizer.At(slots[1])->Path(), ChannelPath::Direct);
    EXPECT_EQ(channelizer.At(slots[2])->Path(), ChannelPath::Shared);
    const std::vector<Sample> iq(kBlock);
    channelizer.At(slots[2])->Apply({.noiseBlanker = true});
    channelizer.Process(iq);
    EXPECT_EQ(channelizer.At(slots[2])->Path(), ChannelPath::Direct);
    channelizer.At(slots[2])->Apply({});
    channelizer.Process(iq);
    EXPECT_EQ(channelizer.At(slots[2])->Path(), ChannelPath::Shared);
    // A direct one gone leaves its place to the next one in.
    channelizer.Remove(slots[0]);
    auto next = MakeChannel(kRate, {});
    const std::size_t slot = channelizer.Insert(next).value();
    EXPECT_EQ(channelizer.At(slot)->Path(), ChannelPath::Direct);
}

}  // namespace
}  // namespace quendal::dsp

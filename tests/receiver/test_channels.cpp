// SPDX-License-Identifier: GPL-3.0-or-later
// The pipeline's channels on the simulated band: channel 1 as the receiver
// always was, further channels heard at once, and channels coming and going
// while channel 1 plays on unbroken, without the DSP thread allocating.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CountedAllocations.hpp"
#include "DemodSignals.hpp"
#include "WaitUntil.hpp"
#include "audio/IqSource.hpp"
#include "dsp/IqCorrector.hpp"
#include "dsp/SyntheticBand.hpp"
#include "receiver/ChannelSet.hpp"
#include "receiver/ReceiverPipeline.hpp"

namespace quendal::receiver {
namespace {

using Allocations = testing::CountedAllocations;

constexpr int kRate = 96000;
constexpr double kTunedHz = 6063000;
constexpr std::size_t kChunk = 4096;
constexpr double kOutputRate = 48000;
constexpr double kFirstStationHz = kTunedHz + 20007;
constexpr double kSecondStationHz = kTunedHz - 31011;

std::vector<dsp::Station> TwoStations() {
    const auto am = [](double hz, float toneHz) {
        dsp::Station station;
        station.frequencyHz = hz;
        station.emission = dsp::Emission::Am;
        station.toneHz = toneHz;
        station.modulation = 0.5f;
        return station;
    };
    return {am(kFirstStationHz, 700), am(kSecondStationHz, 1300)};
}

dsp::DemodSettings ListenTo(double stationHz, dsp::DemodMode mode = dsp::DemodMode::AM) {
    return {.mode = mode, .agc = dsp::AgcMode::Off, .channelOffsetHz = stationHz - kTunedHz};
}

// A source the test itself feeds, so that every block is taken whole before
// the next and two runs see the same blocks.
class HandFedSource : public audio::IqSource {
public:
    bool Start(audio::IqConsumer& /*consumer*/, std::string& /*error*/) override { return true; }
    void Stop() override {}
    int SampleRate() const override { return kRate; }
};

// The pipeline on the two stations' band, fed one block at a time.
class HandFedPipeline {
public:
    explicit HandFedPipeline(const dsp::DemodSettings& first) : band_(kRate, TwoStations()) {
        band_.SetTunedKilohertz(kTunedHz / 1000.0);
        PipelineSettings settings;
        settings.demod = first;
        pipeline.SetSettings(settings);
        // The probe runs on the DSP thread: its allocations count from now on.
        pipeline.SetCorrectorProbe([](const dsp::IqCorrector&) { Allocations::WatchThisThread(); });
        std::string error;
        EXPECT_TRUE(pipeline.Start(std::make_unique<HandFedSource>(), error)) << error;
    }

    // One block through the DSP thread, then what each tap holds.
    void Feed(std::vector<std::pair<ChannelTap*, std::vector<float>*>> heard) {
        band_.Render(chunk_.data(), chunk_.size());
        const std::uint64_t before = pipeline.BlocksProcessed();
        pipeline.ReceiveIq(chunk_.data(), chunk_.size());
        ASSERT_TRUE(testing::WaitUntil([&] { return pipeline.BlocksProcessed() > before; }));
        for (auto& [tap, audio] : heard) {
            std::vector<float> block(tap->Available());
            block.resize(tap->Read(block.data(), block.size()));
            audio->insert(audio->end(), block.begin(), block.end());
        }
    }

    ReceiverPipeline pipeline;

private:
    dsp::SyntheticBand band_;
    std::vector<dsp::Sample> chunk_ = std::vector<dsp::Sample>(kChunk);
};

// Two channels, each on its own station: each hears its own tone, the one
// added while the band plays from its first tenth of a second on.
TEST(PipelineChannels, TwoChannelsEachHearTheirOwnStationAtOnce) {
    HandFedPipeline run(ListenTo(kFirstStationHz));
    std::vector<float> first;
    std::vector<float> second;
    const std::shared_ptr<ChannelTap> firstTap = run.pipeline.Channels().Tap(kFirstChannel);
    run.Feed({{firstTap.get(), &first}});

    std::string error;
    const auto id = run.pipeline.Channels().Add(ListenTo(kSecondStationHz), {}, error);
    ASSERT_TRUE(id) << error;
    const std::shared_ptr<ChannelTap> secondTap = run.pipeline.Channels().Tap(*id);
    ASSERT_TRUE(secondTap);
    while (second.size() < 4800 + 8192) {
        run.Feed({{firstTap.get(), &first}, {secondTap.get(), &second}});
    }
    const testing::Spectrum hearsFirst(first, first.size() - 8192, 8192, kOutputRate);
    const testing::Spectrum hearsSecond(second, 4800, 8192, kOutputRate);
    EXPECT_NEAR(hearsFirst.PeakHz(), 700, 2);
    EXPECT_NEAR(hearsSecond.PeakHz(), 1300, 2);
    EXPECT_GT(hearsSecond.ToneDb(1300) - hearsSecond.ToneDb(700), 40);
    EXPECT_EQ(secondTap->Dropped(), 0u);

    // Retuned while it plays, it hears the other station.
    ASSERT_TRUE(run.pipeline.Channels().Change(*id, ListenTo(kFirstStationHz), {}));
    std::vector<float> retuned;
    while (retuned.size() < 4800 + 8192) {
        run.Feed({{secondTap.get(), &retuned}});
    }
    EXPECT_NEAR(testing::Spectrum(retuned, 4800, 8192, kOutputRate).PeakHz(), 700, 2);
}

// 100 channels, AM and USB spread over the band, added ten a block and then
// removed ten a block while channel 1 plays: channel 1's audio is, sample for
// sample, what it is without them, and the DSP thread allocates nothing.
TEST(PipelineChannels, HundredChannelsComeAndGoWithoutAGapInChannelOne) {
    constexpr std::size_t kBlocks = 30;
    constexpr std::size_t kOthers = 100;
    constexpr std::size_t kPerBlock = 10;
    constexpr std::size_t kWarmUp = 3;  // the first spectrum's hand-off is made
    const auto heardAlone = [&] {
        HandFedPipeline run(ListenTo(kFirstStationHz));
        std::vector<float> audio;
        const auto tap = run.pipeline.Channels().Tap(kFirstChannel);
        for (std::size_t block = 0; block < kBlocks; ++block) {
            run.Feed({{tap.get(), &audio}});
        }
        return audio;
    };
    const std::vector<float> alone = heardAlone();

    HandFedPipeline run(ListenTo(kFirstStationHz));
    ChannelSet& channels = run.pipeline.Channels();
    const auto tap = channels.Tap(kFirstChannel);
    std::vector<float> heard;
    std::vector<ChannelId> others;
    std::shared_ptr<ChannelTap> someOther;
    std::unique_ptr<Allocations> allocations;
    for (std::size_t block = 0; block < kBlocks; ++block) {
        if (block == kWarmUp) {
            allocations = std::make_unique<Allocations>(Allocations::Threads::Watched);
        }
        if (block >= kWarmUp && others.size() < kOthers && someOther == nullptr) {
            for (std::size_t i = 0; i < kPerBlock; ++i) {
                const double offsetHz = -45001.0 + 901.0 * static_cast<double>(others.size());
                std::string error;
                const auto id = channels.Add(
                    {.mode = others.size() % 2 == 0 ? dsp::DemodMode::AM : dsp::DemodMode::USB,
                     .channelOffsetHz = offsetHz},
                    {.soundOutput = others.size() == 0}, error);
                ASSERT_TRUE(id) << error;
                others.push_back(*id);
            }
            ASSERT_TRUE(channels.Change(
                others.back(), {.mode = dsp::DemodMode::LSB, .channelOffsetHz = 30011}, {}));
            if (others.size() == kOthers) {
                someOther = channels.Tap(others.front());
            }
        } else if (someOther != nullptr && !others.empty()) {
            for (std::size_t i = 0; i < kPerBlock; ++i) {
                ASSERT_TRUE(channels.Remove(others.back()));
                others.pop_back();
            }
        }
        run.Feed({{tap.get(), &heard}});
    }
    const std::size_t dspAllocations = allocations->Count();
    allocations.reset();
    EXPECT_EQ(dspAllocations, 0u);
    EXPECT_TRUE(others.empty());
    EXPECT_EQ(channels.Channels(), std::vector<ChannelId>{kFirstChannel});
    ASSERT_TRUE(someOther);
    EXPECT_GT(someOther->Produced(), 0u);

    EXPECT_EQ(tap->Dropped(), 0u);
    ASSERT_EQ(heard.size(), alone.size());
    double worst = 0;
    for (std::size_t n = 0; n < alone.size(); ++n) {
        worst = std::max(worst, static_cast<double>(std::fabs(heard[n] - alone[n])));
    }
    EXPECT_LT(worst, 1e-6);
    EXPECT_NEAR(testing::Spectrum(alone, alone.size() - 8192, 8192, kOutputRate).PeakHz(), 700, 2);
}

// The sound output hears channel 1 with the channels for it mixed in; the
// other taps hear channel 1 alone.
TEST(PipelineChannels, TheSoundOutputMixesInTheChannelsForIt) {
    ChannelSet channels;
    channels.Prepare(kRate, kOutputRate, kChunk);
    channels.DspStarted();
    std::string error;
    ASSERT_TRUE(channels.Add(ListenTo(kSecondStationHz), {.soundOutput = true}, error)) << error;
    channels.TakeChanges();
    channels.ApplyFirst(ListenTo(kFirstStationHz));
    dsp::SyntheticBand band(kRate, TwoStations());
    band.SetTunedKilohertz(kTunedHz / 1000.0);
    std::vector<dsp::Sample> chunk(kChunk);
    std::vector<float> first;
    std::vector<float> output;
    while (output.size() < 9600 + 8192) {
        band.Render(chunk.data(), chunk.size());
        channels.Process(chunk);
        const auto audio = channels.FirstAudio();
        first.insert(first.end(), audio.begin(), audio.end());
        const auto mixed = channels.OutputAudio();
        for (std::size_t i = 0; i < mixed.size(); i += 2) {
            output.push_back(mixed[i]);  // the left ear
        }
    }
    const testing::Spectrum alone(first, 9600, 8192, kOutputRate);
    const testing::Spectrum both(output, 9600, 8192, kOutputRate);
    EXPECT_GT(alone.ToneDb(700) - alone.ToneDb(1300), 40);
    EXPECT_LT(std::abs(both.ToneDb(700) - both.ToneDb(1300)), 3);
    channels.DspStopped();
}

// A sink that keeps what it hears in room made beforehand, so that its
// writes on the DSP thread allocate nothing of their own.
class CollectingSink : public dsp::AudioSink {
public:
    CollectingSink() { heard_.reserve(1 << 20); }
    void Write(const float* samples, std::size_t count) override {
        const std::lock_guard lock(mutex_);
        const std::size_t room = std::min(count, heard_.capacity() - heard_.size());
        heard_.insert(heard_.end(), samples, samples + room);
    }
    std::vector<float> Heard() {
        const std::lock_guard lock(mutex_);
        return heard_;
    }

private:
    std::mutex mutex_;
    std::vector<float> heard_;
};

// A channel at an audio rate of its own (a front that codes 12 kHz) hears its
// station at that rate, as many samples a second as the rate says; it is kept
// out of the sound output and from sinks, which take the output rate, and a
// rate the demodulator cannot make is refused with the reason.
TEST(PipelineChannels, AChannelAtItsOwnAudioRateHearsItsStationAtThatRate) {
    constexpr double kOwnRate = 12000;
    HandFedPipeline run(ListenTo(kFirstStationHz));
    ChannelSet& channels = run.pipeline.Channels();
    std::string error;
    const auto id = channels.Add(ListenTo(kSecondStationHz), {}, error, kOwnRate);
    ASSERT_TRUE(id) << error;
    const std::shared_ptr<ChannelTap> tap = channels.Tap(*id);
    std::vector<float> heard;
    std::size_t blocks = 0;
    while (heard.size() < 1200 + 4096) {
        run.Feed({{tap.get(), &heard}});
        ++blocks;
    }
    const testing::Spectrum spectrum(heard, 1200, 4096, kOwnRate);
    EXPECT_NEAR(spectrum.PeakHz(), 1300, 2);
    EXPECT_GT(spectrum.ToneDb(1300) - spectrum.ToneDb(700), 40);
    // Within one shared block of the rate's share of the band fed.
    const double seconds = static_cast<double>(blocks * kChunk) / kRate;
    EXPECT_NEAR(static_cast<double>(heard.size()), seconds * kOwnRate, 0.1 * kOwnRate);

    EXPECT_FALSE(channels.Change(*id, ListenTo(kSecondStationHz), {.soundOutput = true}));
    EXPECT_FALSE(channels.Attach(*id, std::make_shared<CollectingSink>()));
    for (const double refused : {7999.0, 12000.5, 96000.0}) {
        error.clear();
        EXPECT_FALSE(channels.Add(ListenTo(kSecondStationHz), {}, error, refused)) << refused;
        EXPECT_FALSE(error.empty()) << refused;
    }
    EXPECT_FALSE(channels.Add(ListenTo(kSecondStationHz), {.soundOutput = true}, error, kOwnRate));
}

// A sink attached to a channel while the band plays hears that channel from
// its next block on and nothing after it is detached; it is let go once the
// DSP thread hands it back, and none of it allocates on the DSP thread.
TEST(PipelineChannels, SinksComeAndGoWhileThePipelinePlays) {
    HandFedPipeline run(ListenTo(kFirstStationHz));
    ChannelSet& channels = run.pipeline.Channels();
    std::string error;
    const auto second = channels.Add(ListenTo(kSecondStationHz), {}, error);
    ASSERT_TRUE(second) << error;
    // The recorder and UDP audio hear channel 1 unless told otherwise.
    EXPECT_EQ(channels.ChannelOf(run.pipeline.AudioRecordingSink().get()), kFirstChannel);
    EXPECT_EQ(channels.ChannelOf(run.pipeline.UdpAudioSink().get()), kFirstChannel);
    const auto sink = std::make_shared<CollectingSink>();
    run.Feed({});
    run.Feed({});

    Allocations allocations(Allocations::Threads::Watched);
    ASSERT_TRUE(channels.Attach(*second, sink));
    EXPECT_FALSE(channels.Attach(*second, sink));  // once per channel
    EXPECT_EQ(channels.ChannelOf(sink.get()), *second);
    while (sink->Heard().size() < 4800 + 8192) {
        run.Feed({});
    }
    const testing::Spectrum hears(sink->Heard(), 4800, 8192, kOutputRate);
    EXPECT_NEAR(hears.PeakHz(), 1300, 2);
    EXPECT_GT(hears.ToneDb(1300) - hears.ToneDb(700), 40);

    ASSERT_TRUE(channels.Detach(*second, sink.get()));
    EXPECT_FALSE(channels.ChannelOf(sink.get()));
    run.Feed({});
    const std::size_t heardBefore = sink->Heard().size();
    run.Feed({});
    EXPECT_EQ(sink->Heard().size(), heardBefore);
    EXPECT_EQ(allocations.Count(), 0u);
    // Handed back: the owner's next change lets it go.
    ASSERT_TRUE(channels.Change(*second, ListenTo(kSecondStationHz), {}));
    EXPECT_EQ(sink.use_count(), 1);
    EXPECT_FALSE(channels.Detach(*second, sink.get()));
}

// A channel has at most kMaxSinksPerChannel sinks; a removed channel lets
// its sinks go with it.
TEST(PipelineChannels, AChannelsSinksAreBoundedAndGoWithIt) {
    ChannelSet channels;
    std::string error;
    const auto id = channels.Add(ListenTo(kSecondStationHz), {}, error);
    ASSERT_TRUE(id) << error;
    std::vector<std::shared_ptr<CollectingSink>> sinks;
    for (std::size_t n = 0; n <= ChannelSet::kMaxSinksPerChannel; ++n) {
        sinks.push_back(std::make_shared<CollectingSink>());
        EXPECT_EQ(channels.Attach(*id, sinks.back()), n < ChannelSet::kMaxSinksPerChannel) << n;
    }
    EXPECT_FALSE(channels.Attach(*id + 1, std::make_shared<CollectingSink>()));
    ASSERT_TRUE(channels.Remove(*id));
    EXPECT_EQ(sinks.front().use_count(), 1);
}

struct SideCase {
    const char* name;
    OutputSide firstSide;
    ChannelSinks second;
    // The tones' levels each side, from full (1) to none (0).
    double firstLeft, firstRight, secondLeft, secondRight;
};

class SoundOutputSides : public ::testing::TestWithParam<SideCase> {};

// Each channel is heard in the sound output at its own gain on its own side.
TEST_P(SoundOutputSides, EachChannelAtItsGainOnItsSide) {
    const SideCase& side = GetParam();
    ChannelSet channels;
    channels.Prepare(kRate, kOutputRate, kChunk);
    channels.DspStarted();
    std::string error;
    ASSERT_TRUE(channels.Add(ListenTo(kSecondStationHz), side.second, error)) << error;
    channels.TakeChanges();
    channels.ApplyFirst(ListenTo(kFirstStationHz), 1.0F, side.firstSide);
    dsp::SyntheticBand band(kRate, TwoStations());
    band.SetTunedKilohertz(kTunedHz / 1000.0);
    std::vector<dsp::Sample> chunk(kChunk);
    std::vector<float> left;
    std::vector<float> right;
    while (left.size() < 9600 + 8192) {
        band.Render(chunk.data(), chunk.size());
        channels.Process(chunk);
        const auto frames = channels.OutputAudio();
        for (std::size_t i = 0; i < frames.size(); i += 2) {
            left.push_back(frames[i]);
            right.push_back(frames[i + 1]);
        }
    }
    channels.DspStopped();
    // Both stations come out at about the same level at full gain.
    const auto level = [](const std::vector<float>& audio, double hz) {
        return testing::Spectrum(audio, 9600, 8192, kOutputRate).ToneDb(hz);
    };
    const double reference = std::max(level(left, 700), level(right, 700));
    const auto expectLevel = [&](const std::vector<float>& audio, double hz, double gain,
                                 const char* what) {
        if (gain == 0) {
            EXPECT_LT(level(audio, hz), reference - 40) << what;
        } else {
            EXPECT_NEAR(level(audio, hz), reference + 20 * std::log10(gain), 3) << what;
        }
    };
    expectLevel(left, 700, side.firstLeft, "first, left");
    expectLevel(right, 700, side.firstRight, "first, right");
    expectLevel(left, 1300, side.secondLeft, "second, left");
    expectLevel(right, 1300, side.secondRight, "second, right");
}

INSTANTIATE_TEST_SUITE_P(
    Sides, SoundOutputSides,
    ::testing::Values(SideCase{"MixedIn", OutputSide::Both, {.soundOutput = true}, 1, 1, 1, 1},
                      SideCase{"OtherEar",
                               OutputSide::Left,
                               {.soundOutput = true, .side = OutputSide::Right},
                               1,
                               0,
                               0,
                               1},
                      SideCase{"QuieterSecond",
                               OutputSide::Both,
                               {.soundOutput = true, .outputGain = 0.25F},
                               1,
                               1,
                               0.25,
                               0.25},
                      SideCase{"NotForTheOutput", OutputSide::Both, {}, 1, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quendal::receiver

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CoreShare.hpp"
#include "dsp/Channel.hpp"
#include "dsp/Channelizer.hpp"
#include "dsp/SyntheticBand.hpp"
#include "receiver/ChannelSet.hpp"

namespace {

namespace dsp = quendal::dsp;
using quendal::bench::CoreShare;

constexpr std::size_t kBlock = 4096;  // the pipeline's block
constexpr std::int64_t kAllDirect = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kDefaultPaths = -1;

// `count` channels, AM and USB by turns, spread over the band at odd hertz.
dsp::DemodSettings ChannelAt(double rate, std::size_t index, std::size_t count) {
    const double span = rate - 20000.0;
    const double offset = std::round(-span / 2 + span * (static_cast<double>(index) + 0.5) /
                                                     static_cast<double>(count));
    return {.mode = index % 2 == 0 ? dsp::DemodMode::AM : dsp::DemodMode::USB,
            .agc = dsp::AgcMode::Slow,
            .channelOffsetHz = std::fmod(offset, 2.0) == 0.0 ? offset + 1 : offset};
}

// The channels of a band at the rate (first argument) for a second of it fed
// in the pipeline's blocks, per iteration: `count` channels (second
// argument); the third says which paths they take: the channelizer's choice
// (-1), every one direct, or how many direct before the shared path.
// core_percent is the whole second's; per_channel_percent its share per channel.
void BM_Channels(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const auto count = static_cast<std::size_t>(state.range(1));
    const std::int64_t paths = state.range(2);
    const std::size_t direct = paths == kDefaultPaths ? dsp::Channelizer::kDefaultDirectChannels
                                                      : static_cast<std::size_t>(paths);
    state.SetLabel(paths == kDefaultPaths ? "channelizer's choice"
                   : paths == kAllDirect  ? "all direct"
                                          : std::to_string(direct) + " direct, then shared");
    std::vector<dsp::Sample> band(static_cast<std::size_t>(rate));
    dsp::SyntheticBand(rate).Render(band.data(), band.size());
    dsp::Channelizer channelizer(rate, 48000, kBlock, count, direct);
    for (std::size_t i = 0; i < count; ++i) {
        auto channel = std::make_unique<dsp::Channel>(rate, 48000, kBlock);
        channel->Apply(ChannelAt(rate, i, count));
        channelizer.Insert(channel);
    }
    {
        const CoreShare share(state, 1.0);
        for (auto _ : state) {
            for (std::size_t at = 0; at + kBlock <= band.size(); at += kBlock) {
                channelizer.Process({&band[at], kBlock});
                benchmark::DoNotOptimize(channelizer.At(0)->Audio().data());
            }
        }
    }
    state.counters["channels"] = static_cast<double>(count);
    state.counters["per_channel_percent"] =
        state.counters["core_percent"] / static_cast<double>(count);
}

// The figures: 1, 10, 100 and 500 channels at 48, 96 and 192 kHz.
BENCHMARK(BM_Channels)
    ->ArgsProduct({{48000, 96000, 192000}, {1, 10, 100, 500}, {kDefaultPaths}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Where the shared path starts to pay: a few channels all direct against all shared.
BENCHMARK(BM_Channels)
    ->ArgsProduct({{48000, 96000, 192000}, {1, 2, 3, 4}, {kAllDirect, 0}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// A sink that only looks at what it is given, as a cheap front would.
class TouchingSink : public dsp::AudioSink {
public:
    void Write(const float* samples, std::size_t count) override {
        benchmark::DoNotOptimize(samples);
        benchmark::DoNotOptimize(count);
    }
};

// The receiver's two channels (the receiver and its sub-receiver in the
// other ear) for a second of a 192 kHz band in the pipeline's blocks, with
// the stereo sound output mixed, and each channel with `sinks` audio sinks
// (first argument): what the sinks and the stereo mix add to the channels.
void BM_ReceiverChannelsWithSinks(benchmark::State& state) {
    constexpr double kRate = 192000;
    const auto sinks = static_cast<std::size_t>(state.range(0));
    std::vector<dsp::Sample> band(static_cast<std::size_t>(kRate));
    dsp::SyntheticBand(kRate).Render(band.data(), band.size());
    quendal::receiver::ChannelSet channels;
    std::string error;
    const auto sub =
        channels.Add(ChannelAt(kRate, 1, 2),
                     {.soundOutput = true, .side = quendal::receiver::OutputSide::Right}, error);
    for (std::size_t i = 0; i < sinks; ++i) {
        channels.Attach(quendal::receiver::kFirstChannel, std::make_shared<TouchingSink>());
        channels.Attach(*sub, std::make_shared<TouchingSink>());
    }
    channels.Prepare(kRate, 48000, kBlock);
    channels.DspStarted();
    channels.ApplyFirst(ChannelAt(kRate, 0, 2), 0.25F, quendal::receiver::OutputSide::Left);
    {
        const CoreShare share(state, 1.0);
        for (auto _ : state) {
            for (std::size_t at = 0; at + kBlock <= band.size(); at += kBlock) {
                channels.Process({&band[at], kBlock});
                benchmark::DoNotOptimize(channels.OutputAudio().data());
            }
        }
    }
    channels.DspStopped();
    state.counters["sinks_per_channel"] = static_cast<double>(sinks);
}

BENCHMARK(BM_ReceiverChannelsWithSinks)
    ->Arg(0)
    ->Arg(2)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

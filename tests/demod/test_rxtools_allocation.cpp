/*
 * Drives one demodulator per input rate through a long run of settings changes and blocks, and
 * expects the heap allocations counted over the run to be zero. Signals and buffers are made
 * before the counting starts, so what is counted is Apply, Process and the readings. The same
 * block of I/Q is fed again and again, as the audio itself is not checked.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CountedAllocations.hpp"
#include "DemodSignals.hpp"
#include "ReceiverToolsTesting.hpp"
#include "dsp/Demodulator.hpp"

namespace quendal::dsp {
namespace {

// With every tool on (squelch, noise blanker, noise reduction, automatic
// notch), through every mode, width and AGC setting and the tools switched
// off and on again between blocks: no allocation at all, at each input rate.
TEST(ReceiverToolsAllocation, EverythingOnAllocatesNothing) {
    for (double rate : {48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        constexpr std::size_t kBlock = 4096;
        testing::Station station;
        station.kind = testing::Station::Kind::Am;
        station.offsetHz = 5000;
        testing::Station carrier;
        carrier.offsetHz = 5000 + 1000;
        carrier.amplitude = 0.05;
        // The signal gives the tools something to work on: a steady carrier 1000 Hz above the
        // station for the notch, impulses for the blanker and noise for the reduction.
        std::vector<Sample> iq = testing::Render({station, carrier}, rate, kBlock, 0.01);
        testing::AddImpulses(iq, rate, 1000.0, 1.0);
        Demodulator demodulator(rate, 48000, kBlock);
        // Room for three blocks, because the last Process call gets 12288 samples at once.
        std::vector<float> out(demodulator.MaxOutput(3 * kBlock));
        const std::vector<Sample> longer(3 * kBlock);
        DemodSettings on{.channelOffsetHz = 5000,
                         .squelch = true,
                         .squelchDbfs = -60.0,
                         .noiseBlanker = true,
                         .noiseReduction = true,
                         .noiseReductionLevel = 0.8f,
                         .autoNotch = true};

        // This has to come after the vectors and the demodulator, whose own allocations would
        // otherwise be counted.
        testing::CountedAllocations counter;
        std::size_t blocks = 0;
        for (DemodMode mode :
             {DemodMode::AM, DemodMode::USB, DemodMode::LSB, DemodMode::CW, DemodMode::FM}) {
            for (double width : FilterWidths(mode)) {
                for (AgcMode agc : kAgcModes) {
                    DemodSettings s = on;
                    s.mode = mode;
                    s.filterWidthHz = width;
                    s.agc = agc;
                    demodulator.Apply(s);
                    for (int repeat = 0; repeat < 3; ++repeat) {
                        demodulator.Process({iq.data(), iq.size()}, out);
                        ++blocks;
                    }
                    // Off and on again.
                    demodulator.Apply({.mode = mode, .channelOffsetHz = 5000});
                    demodulator.Process({iq.data(), iq.size()}, out);
                    demodulator.Apply(s);
                    ++blocks;
                }
            }
        }
        // Three times the block length given to the constructor, and all zeros: a longer input
        // must not make the demodulator grow its buffers either.
        demodulator.Process({longer.data(), longer.size()}, out);
        (void)demodulator.PassbandPowerDbfs();
        (void)demodulator.NotchFrequencies();
        EXPECT_EQ(counter.Count(), 0u) << "over " << blocks << " blocks";
    }
}

}  // namespace
}  // namespace quendal::dsp

#include <gtest/gtest.h>

#include <vector>

#include "CountedAllocations.hpp"
#include "DemodSignals.hpp"
#include "dsp/Demodulator.hpp"

namespace quendal::dsp {
namespace {

// This test binary counts operator new (CountedAllocations), so a test can
// show that the audio path allocates nothing.
using CountAllocations = testing::CountedAllocations;

TEST(DemodAllocation, TheCounterSeesAnAllocation) {
    CountAllocations counter;
    auto* block = new std::vector<float>(16);
    const std::size_t seen = counter.Count();
    delete block;
    EXPECT_GE(seen, 2u);
}

// Every mode, filter width and AGC setting, switched between blocks as the
// DSP thread does it, and the blocks themselves: no allocation at all, at
// each input rate.
TEST(DemodAllocation, ApplyAndProcessAllocateNothing) {
    for (double rate : {48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        constexpr std::size_t kBlock = 4096;
        testing::Station station;
        station.kind = testing::Station::Kind::Am;
        station.offsetHz = 5000;
        const std::vector<Sample> iq = testing::Render({station}, rate, kBlock, 0.01);
        Demodulator demodulator(rate, 48000, kBlock);
        std::vector<float> out(demodulator.MaxOutput(3 * kBlock));
        const std::vector<Sample> longer(3 * kBlock);

        CountAllocations counter;
        std::size_t blocks = 0;
        for (DemodMode mode :
             {DemodMode::AM, DemodMode::USB, DemodMode::LSB, DemodMode::CW, DemodMode::FM}) {
            for (double width : FilterWidths(mode)) {
                for (AgcMode preset : kAgcModes) {
                    // The longest look-ahead the AGC is sized for.
                    AgcSettings agc(preset);
                    agc.own.attackMs = AgcSettings::kMaxAttackMs;
                    demodulator.Apply({.mode = mode,
                                       .filterWidthHz = width,
                                       .agc = agc,
                                       .cwPitchHz = 600,
                                       .channelOffsetHz = 5000});
                    demodulator.Process({iq.data(), iq.size()}, out);
                    ++blocks;
                }
            }
        }
        // A call longer than the block the demodulator was made for is split.
        demodulator.Process({longer.data(), longer.size()}, out);
        EXPECT_EQ(counter.Count(), 0u) << "over " << blocks << " blocks";
    }
}

}  // namespace
}  // namespace quendal::dsp

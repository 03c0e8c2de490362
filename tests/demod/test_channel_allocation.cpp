#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "CountedAllocations.hpp"
#include "DemodSignals.hpp"
#include "WaitUntil.hpp"
#include "dsp/Channel.hpp"
#include "dsp/Channelizer.hpp"
#include "dsp/SpscRing.hpp"

namespace quendal::dsp {
namespace {

using Allocations = testing::CountedAllocations;

constexpr double kRate = 96000;
constexpr std::size_t kBlock = 4096;
constexpr std::size_t kBlocks = 40;
constexpr std::size_t kOthers = 100;
constexpr std::size_t kPerBlock = 10;
constexpr double kFirstOffsetHz = 10007;

DemodSettings FirstChannel() {
    return {.mode = DemodMode::USB, .agc = AgcMode::Off, .channelOffsetHz = kFirstOffsetHz};
}

// The others: AM and USB mixed, spread over the band at odd hertz.
DemodSettings Other(std::size_t i) {
    return {.mode = i % 2 == 0 ? DemodMode::AM : DemodMode::USB,
            .channelOffsetHz = -45001.0 + 901.0 * static_cast<double>(i)};
}

std::vector<Sample> Band() {
    testing::Station tone;
    tone.offsetHz = kFirstOffsetHz + 1000;  // a 1 kHz tone in the first channel's USB
    return testing::Render({tone}, kRate, kBlocks * kBlock, 1e-3);
}

// Channel 1 alone over the band.
std::vector<float> Alone(const std::vector<Sample>& band, std::size_t directChannels) {
    Channelizer channelizer(kRate, 48000, kBlock, kOthers + 1, directChannels);
    auto first = testing::MakeChannel(kRate, FirstChannel());
    const std::size_t slot = channelizer.Insert(first).value();
    return testing::Listen(channelizer, band, {slot}, kBlock)[0];
}

// 100 channels come and go while channel 1 plays, as a pipeline would run
// them: made and freed on another thread, handed over through lock-free
// rings, inserted, retuned and removed on the DSP thread between blocks.
// Channel 1's audio is what it is without them, sample for sample, and the
// DSP thread allocates nothing.
class ChannelsComingAndGoing : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ChannelsComingAndGoing, LeaveChannelOneUnbrokenAndAllocateNothing) {
    const std::size_t directChannels = GetParam();
    const std::vector<Sample> band = Band();
    const std::vector<float> alone = Alone(band, directChannels);

    Channelizer channelizer(kRate, 48000, kBlock, kOthers + 1, directChannels);
    auto first = testing::MakeChannel(kRate, FirstChannel());
    const std::size_t firstSlot = channelizer.Insert(first).value();
    SpscRing<Channel*> toDsp(kOthers);
    SpscRing<Channel*> fromDsp(kOthers);
    std::vector<float> heard(alone.size() + kBlock);
    std::size_t heardCount = 0;
    std::atomic<bool> dspDone{false};
    std::size_t inserted = 0;
    std::size_t removed = 0;
    std::vector<std::size_t> slots(kOthers);

    const Allocations allocations(Allocations::Threads::Watched);
    std::thread owner([&] {
        for (std::size_t i = 0; i < kOthers; ++i) {
            Channel* channel = testing::MakeChannel(kRate, Other(i)).release();
            toDsp.Write(&channel, 1);
        }
        std::size_t freed = 0;
        while (freed < kOthers) {
            Channel* channel = nullptr;
            if (fromDsp.Read(&channel, 1) == 1) {
                delete channel;
                ++freed;
            } else if (dspDone.load()) {
                break;
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::thread dsp([&] {
        Allocations::WatchThisThread();
        for (std::size_t block = 0; block < kBlocks; ++block) {
            if (block >= 1 && inserted < kOthers) {
                testing::WaitUntil([&] { return toDsp.Available() >= kPerBlock; });
                for (std::size_t i = 0; i < kPerBlock; ++i) {
                    Channel* channel = nullptr;
                    toDsp.Read(&channel, 1);
                    std::unique_ptr<Channel> owned(channel);
                    slots[inserted++] = channelizer.Insert(owned).value();
                }
                // One of them retuned and switched mode on the way.
                channelizer.At(slots[inserted - 1])
                    ->Apply({.mode = DemodMode::LSB, .channelOffsetHz = 30011});
            } else if (inserted == kOthers && removed < kOthers) {
                for (std::size_t i = 0; i < kPerBlock; ++i) {
                    Channel* channel = channelizer.Remove(slots[removed++]).release();
                    fromDsp.Write(&channel, 1);
                }
            }
            channelizer.Process({&band[block * kBlock], kBlock});
            const std::span<const float> audio = channelizer.At(firstSlot)->Audio();
            std::copy(audio.begin(), audio.end(),
                      heard.begin() + static_cast<std::ptrdiff_t>(heardCount));
            heardCount += audio.size();
        }
        dspDone = true;
    });
    dsp.join();
    owner.join();
    EXPECT_EQ(allocations.Count(), 0u);
    EXPECT_EQ(inserted, kOthers);
    EXPECT_EQ(removed, kOthers);
    EXPECT_EQ(channelizer.ChannelCount(), 1u);

    ASSERT_EQ(heardCount, alone.size());
    double worst = 0;
    for (std::size_t n = 0; n < alone.size(); ++n) {
        worst = std::max(worst, static_cast<double>(std::fabs(heard[n] - alone[n])));
    }
    EXPECT_LT(worst, 1e-6);
    // And what it heard is the tone, not silence.
    const testing::Spectrum spectrum(alone, alone.size() / 2, alone.size() / 4, 48000);
    EXPECT_NEAR(spectrum.PeakHz(), 1000, 2);
}

// 1: channel 1 on the direct path; 0: on the shared one.
INSTANTIATE_TEST_SUITE_P(FirstChannelPath, ChannelsComingAndGoing, ::testing::Values(1, 0));

}  // namespace
}  // namespace quendal::dsp

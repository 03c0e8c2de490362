// SPDX-License-Identifier: GPL-3.0-or-later
// The lock-free hand-offs between the capture, DSP and panel threads: nothing
// reordered, lost without being refused, or torn.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "receiver/SpscRing.hpp"

namespace quendal::receiver {
namespace {

TEST(SpscRing, RefusesWhatDoesNotFitAndKeepsTheRest) {
    SpscRing<int> ring(5);
    ASSERT_EQ(ring.Capacity(), 8U);
    const std::vector<int> values{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(ring.Write(values.data(), values.size()), 8U);
    std::vector<int> out(3);
    EXPECT_EQ(ring.Read(out.data(), out.size()), 3U);
    EXPECT_EQ(out, (std::vector<int>{1, 2, 3}));
    // Wraps around the end of its storage.
    EXPECT_EQ(ring.Write(values.data() + 8, 2), 2U);
    out.assign(10, 0);
    EXPECT_EQ(ring.Read(out.data(), out.size()), 7U);
    EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + 7),
              (std::vector<int>{4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(ring.Read(out.data(), 1), 0U);
}

TEST(SpscRing, TwoThreadsSeeEveryAcceptedValueInOrder) {
    SpscRing<unsigned> ring(1024);
    constexpr unsigned kTotal = 2'000'000;
    std::thread writer([&ring] {
        std::vector<unsigned> block(97);
        unsigned next = 0;
        while (next < kTotal) {
            const std::size_t n = std::min<std::size_t>(block.size(), kTotal - next);
            for (std::size_t i = 0; i < n; ++i) {
                block[i] = next + static_cast<unsigned>(i);
            }
            next += static_cast<unsigned>(ring.Write(block.data(), n));
            ring.NotifyReader();
        }
    });
    std::vector<unsigned> block(61);
    unsigned expected = 0;
    bool inOrder = true;
    while (expected < kTotal) {
        const std::size_t seen = ring.Written().load();
        const std::size_t n = ring.Read(block.data(), block.size());
        if (n == 0) {
            ring.Written().wait(seen);
        }
        for (std::size_t i = 0; i < n; ++i) {
            inOrder = inOrder && block[i] == expected;
            ++expected;
        }
    }
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(expected, kTotal);
}

TEST(LatestFrame, TheReaderGetsWholeFramesNewestFirstAndNothingTwice) {
    LatestFrame<unsigned> frames(4096);
    EXPECT_EQ(frames.Take(), nullptr);
    constexpr unsigned kFrames = 5000;
    std::thread writer([&frames] {
        for (unsigned k = 1; k <= kFrames; ++k) {
            std::fill_n(frames.Frame(), frames.Size(), k);
            frames.Publish();
        }
    });
    unsigned last = 0;
    bool whole = true;
    bool increasing = true;
    while (last < kFrames) {
        const unsigned* frame = frames.Take();
        if (frame == nullptr) {
            std::this_thread::yield();
            continue;
        }
        whole = whole && std::all_of(frame, frame + frames.Size(),
                                     [frame](unsigned v) { return v == frame[0]; });
        increasing = increasing && frame[0] > last;
        last = frame[0];
    }
    writer.join();
    EXPECT_TRUE(whole);
    EXPECT_TRUE(increasing);
    EXPECT_EQ(frames.Take(), nullptr);
}

}  // namespace
}  // namespace quendal::receiver

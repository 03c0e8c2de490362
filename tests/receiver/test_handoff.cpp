// SPDX-License-Identifier: GPL-3.0-or-later
// The spectra handed from the DSP thread to the panel thread: whole frames,
// newest first, none twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "receiver/LatestFrame.hpp"

namespace quendal::receiver {
namespace {

// The writer fills a whole frame with its number k, so a frame with mixed values is torn and a
// number not above the last is a repeat. Gaps are allowed, because the reader gets the newest
// frame and may miss older ones.
TEST(LatestFrame, TheReaderGetsWholeFramesNewestFirstAndNothingTwice) {
    LatestFrame<unsigned> frames(4096);
    // Nothing is published yet, so there is nothing to take.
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
    // Ends only once frame 5000 arrives, so the last frame must not get lost.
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

// SPDX-License-Identifier: GPL-3.0-or-later
// What the DSP thread calls allocates nothing: the recorder's and the UDP
// sender's Write(). Counted by a replaced operator new, across all threads
// (the recorder's writer thread included), once both have settled.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CountedAllocations.hpp"
#include "TempFolder.hpp"
#include "operating/AudioRecorder.hpp"
#include "operating/UdpAudioSender.hpp"

namespace quendal::operating {
namespace {

TEST(DspThreadCalls, AllocateNothing) {
    quendal::testing::TempFolder folder;
    AudioRecorder recorder;
    UdpAudioSender sender;
    std::string error;
    ASSERT_TRUE(
        recorder.Start(folder.path, 7074000, "USB", std::chrono::system_clock::now(), error))
        << error;
    ASSERT_TRUE(sender.Open("127.0.0.1", 9, error)) << error;
    std::vector<float> block(1024);
    for (std::size_t n = 0; n < block.size(); ++n) {
        block[n] = static_cast<float>(n) / 1024.0f - 0.5f;
    }
    // Settle: the writer thread's first writes and header update.
    for (int i = 0; i < 50; ++i) {
        recorder.Write(block.data(), block.size());
        sender.Write(block.data(), block.size());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));

    std::size_t allocations = 0;
    {
        const quendal::testing::CountedAllocations counted;
        // 2.1 s of audio in 20 ms blocks, at speed; the writer thread keeps up.
        for (int i = 0; i < 100; ++i) {
            recorder.Write(block.data(), 1000);
            sender.Write(block.data(), 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        allocations = counted.Count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(recorder.Stop(error)) << error;
    EXPECT_EQ(recorder.FramesDropped(), 0u);
    EXPECT_EQ(recorder.FramesWritten(), 50u * 1024 + 100u * 1000);
}

}  // namespace
}  // namespace quendal::operating

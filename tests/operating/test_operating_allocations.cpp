// SPDX-License-Identifier: GPL-3.0-or-later
// What the DSP thread calls allocates nothing: the recorder's and the UDP
// sender's Write(). Counted by a replaced operator new, across all threads
// (the recorder's writer thread included), once both have settled.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "CountedAllocations.hpp"
#include "TempFolder.hpp"
#include "WaitUntil.hpp"
#include "operating/AudioRecorder.hpp"
#include "operating/UdpAudioSender.hpp"

namespace quendal::operating {
namespace {

// The data size the WAV header at `path` gives, read without allocating.
std::uint32_t HeaderDataBytes(const std::string& path) {
    unsigned char size[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const int file = ::open(path.c_str(), O_RDONLY);
    if (file >= 0) {
        (void)!::pread(file, size, sizeof size, 40);
        ::close(file);
    }
    return static_cast<std::uint32_t>(size[0]) | static_cast<std::uint32_t>(size[1]) << 8 |
           static_cast<std::uint32_t>(size[2]) << 16 | static_cast<std::uint32_t>(size[3]) << 24;
}

TEST(DspThreadCalls, AllocateNothing) {
    quendal::testing::TempFolder folder;
    // Header updates come every 20 ms, so that the writer thread makes some while counted.
    AudioRecorder recorder(0.02);
    UdpAudioSender sender;
    std::string error;
    ASSERT_TRUE(
        recorder.Start(folder.path, 7074000, "USB", std::chrono::system_clock::now(), error))
        << error;
    ASSERT_TRUE(sender.Open("127.0.0.1", 9, error)) << error;
    const std::string path = recorder.Path().string();
    std::vector<float> block(1024);
    for (std::size_t n = 0; n < block.size(); ++n) {
        block[n] = static_cast<float>(n) / 1024.0f - 0.5f;
    }
    // Settle: the writer thread's first writes and header update.
    for (int i = 0; i < 50; ++i) {
        recorder.Write(block.data(), block.size());
        sender.Write(block.data(), block.size());
    }
    constexpr std::uint64_t kSettledFrames = 50u * 1024;
    ASSERT_TRUE(
        quendal::testing::WaitUntil([&] { return HeaderDataBytes(path) == 2 * kSettledFrames; }));

    constexpr std::uint64_t kAllFrames = kSettledFrames + 100u * 1000;
    std::size_t allocations = 0;
    bool writtenWhileCounted = false;
    {
        const quendal::testing::CountedAllocations counted;
        // 2.1 s of audio in 20 ms blocks, at speed; then the writer thread takes it all to the
        // disk and updates the header while allocations are still counted.
        for (int i = 0; i < 100; ++i) {
            recorder.Write(block.data(), 1000);
            sender.Write(block.data(), 1000);
        }
        writtenWhileCounted =
            quendal::testing::WaitUntil([&] { return HeaderDataBytes(path) == 2 * kAllFrames; });
        allocations = counted.Count();
    }
    ASSERT_TRUE(writtenWhileCounted);
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(recorder.Stop(error)) << error;
    EXPECT_EQ(recorder.FramesDropped(), 0u);
    EXPECT_EQ(recorder.FramesWritten(), kAllFrames);
}

}  // namespace
}  // namespace quendal::operating

// The audio paths allocate nothing per block: operator new is counted on the threads that
// deliver blocks, from their first block on.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "AudioTestSupport.hpp"
#include "CountedAllocations.hpp"
#include "PulseAudioServer.hpp"
#include "audio/AudioOutput.hpp"
#include "audio/PacedSource.hpp"
#include "audio/SoundCardSource.hpp"

namespace quendal::audio {
namespace {

// Counts blocks and passes them on, as the receiver's pipeline does, to an audio output's ring.
class WatchingConsumer : public IqConsumer {
public:
    explicit WatchingConsumer(AudioOutput& output) : output(output), audio(8192) {}
    void ReceiveIq(const Sample* samples, std::size_t count) override {
        quendal::testing::CountedAllocations::WatchThisThread();
        const std::size_t n = std::min(count, audio.size());
        for (std::size_t i = 0; i < n; ++i) {
            audio[i] = samples[i].real();
        }
        output.Write(audio.data(), n);
        blocks.fetch_add(1);
    }
    AudioOutput& output;
    std::vector<float> audio;
    std::atomic<int> blocks{0};
};

TEST(NoAllocationPerBlock, PacedSourceAndTheOutputRing) {
    AudioOutput output;  // not started: its ring fills and overflows, which must not allocate
    WatchingConsumer consumer(output);
    PacedSource source(96000, [](Sample* samples, std::size_t count) {
        std::fill(samples, samples + count, Sample{0.25f, -0.25f});
    });
    const quendal::testing::CountedAllocations counted(
        quendal::testing::CountedAllocations::Threads::Watched);
    std::string error;
    ASSERT_TRUE(source.Start(consumer, error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return consumer.blocks.load() >= 40; }));
    source.Stop();
    EXPECT_GT(output.Overruns(), 0u);
    EXPECT_EQ(counted.Count(), 0u);
}

TEST(NoAllocationPerBlock, SoundCardSource) {
    if (!quendal::testing::PulseAudioServer::Installed()) {
        GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed";
    }
    quendal::testing::PulseAudioServer server;
    std::string error;
    ASSERT_TRUE(server.Start({{"iq", 192000}}, error)) << error;
    AudioOutput output;
    WatchingConsumer consumer(output);
    SoundCardSource source({"pulse:iq.monitor", 192000, SampleFormat::Int24});
    const quendal::testing::CountedAllocations counted(
        quendal::testing::CountedAllocations::Threads::Watched);
    ASSERT_TRUE(source.Start(consumer, error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return consumer.blocks.load() >= 40; }));
    source.Stop();
    EXPECT_EQ(counted.Count(), 0u);
}

}  // namespace
}  // namespace quendal::audio

// The audio paths allocate nothing per block: operator new is counted on the threads that
// deliver blocks, from their first block on.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "AudioTestSupport.hpp"
#include "PulseAudioServer.hpp"
#include "audio/AudioOutput.hpp"
#include "audio/PacedSource.hpp"
#include "audio/SoundCardSource.hpp"

// Counts what operator new hands out on threads marked as watched.
namespace {
thread_local bool watched = false;
std::atomic<std::size_t> watchedAllocations{0};

void* CountedAllocation(std::size_t size) {
    if (watched) {
        watchedAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) {
    return CountedAllocation(size);
}
void* operator new[](std::size_t size) {
    return CountedAllocation(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedAllocation(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

namespace quendal::audio {
namespace {

// Counts blocks and passes them on, as the receiver's pipeline does, to an audio output's ring.
class WatchingConsumer : public IqConsumer {
public:
    explicit WatchingConsumer(AudioOutput& output) : output(output), audio(8192) {}
    void ReceiveIq(const Sample* samples, std::size_t count) override {
        watched = true;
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
    watchedAllocations = 0;
    std::string error;
    ASSERT_TRUE(source.Start(consumer, error)) << error;
    ASSERT_TRUE(WaitFor([&] { return consumer.blocks.load() >= 40; }, std::chrono::seconds(5)));
    source.Stop();
    EXPECT_GT(output.Overruns(), 0u);
    EXPECT_EQ(watchedAllocations.load(), 0u);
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
    watchedAllocations = 0;
    ASSERT_TRUE(source.Start(consumer, error)) << error;
    ASSERT_TRUE(WaitFor([&] { return consumer.blocks.load() >= 40; }, std::chrono::seconds(5)));
    source.Stop();
    EXPECT_EQ(watchedAllocations.load(), 0u);
}

}  // namespace
}  // namespace quendal::audio

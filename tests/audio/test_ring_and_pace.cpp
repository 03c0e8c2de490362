#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AudioTestSupport.hpp"
#include "audio/PacedSource.hpp"

namespace quendal::audio {
namespace {

struct CountingConsumer : IqConsumer {
    void ReceiveIq(const Sample*, std::size_t) override {
        std::lock_guard lock(mutex);
        ++blocks;
    }
    std::mutex mutex;
    std::size_t blocks = 0;
};

// A consumer with a small ring of its own that the test empties: a source run as fast as it
// is taken never gives it more than it has room for.
struct BoundedConsumer : IqConsumer {
    void ReceiveIq(const Sample* samples, std::size_t count) override {
        std::lock_guard lock(mutex);
        overrun = overrun || count > room;
        room -= std::min(count, room);
        total += count;
        lastValue = samples[count - 1];
    }
    std::size_t Room() const override {
        std::lock_guard lock(mutex);
        return room;
    }
    void Take(std::size_t count) {
        std::lock_guard lock(mutex);
        room += count;
    }
    std::size_t Total() const {
        std::lock_guard lock(mutex);
        return total;
    }
    mutable std::mutex mutex;
    std::size_t room = 0;
    std::size_t total = 0;
    bool overrun = false;
    Sample lastValue;
};

TEST(PacedSource, RunAsTakenDeliversWhatTheConsumerHasRoomForInTheGeneratorsOrder) {
    for (int rate : {48000, 96000, 192000}) {
        SCOPED_TRACE(rate);
        std::size_t generated = 0;
        PacedSource source(
            rate,
            [&](Sample* samples, std::size_t count) {
                for (std::size_t i = 0; i < count; ++i) {
                    samples[i] = {static_cast<float>(generated++), 0};
                }
            },
            0, Pacing::AsTaken);
        EXPECT_LE(source.BlockSize(), static_cast<std::size_t>(rate / 30));
        BoundedConsumer consumer;
        std::string error;
        ASSERT_TRUE(source.Start(consumer, error)) << error;
        // Ten blocks' room, given one block at a time: exactly ten blocks arrive.
        for (std::size_t block = 1; block <= 10; ++block) {
            consumer.Take(source.BlockSize());
            ASSERT_TRUE(WaitUntil([&] { return consumer.Total() == block * source.BlockSize(); }));
        }
        source.Stop();
        std::lock_guard lock(consumer.mutex);
        EXPECT_FALSE(consumer.overrun);
        EXPECT_EQ(consumer.total, 10 * source.BlockSize());
        EXPECT_EQ(consumer.lastValue.real(), static_cast<float>(consumer.total - 1));
    }
}

TEST(PacedSource, StopDoesNotWaitForThePaceAndEndsDelivery) {
    // One block every thousand seconds: a Stop that waited for the pace would never return
    // within the test's time limit.
    PacedSource source(
        1,
        [](Sample* samples, std::size_t count) { std::fill(samples, samples + count, Sample{}); },
        1000);
    CountingConsumer consumer;
    std::string error;
    ASSERT_TRUE(source.Start(consumer, error));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(consumer.mutex);
        return consumer.blocks == 1;
    }));
    source.Stop();
    // Stop has joined the source's thread: no call can come later.
    EXPECT_EQ(consumer.blocks, 1u);
    // And it starts again.
    ASSERT_TRUE(source.Start(consumer, error));
    source.Stop();
    EXPECT_EQ(consumer.blocks, 2u);
}

TEST(PacedSource, AGeneratorThatFailsEndsDeliveryWithAMessage) {
    int calls = 0;
    PacedSource source(48000, [&](Sample*, std::size_t) {
        if (++calls == 3) {
            throw std::runtime_error("the recording could not be read");
        }
    });
    ErrorLog errors;
    source.SetErrorHandler(errors.Handler());
    CountingConsumer consumer;
    std::string error;
    ASSERT_TRUE(source.Start(consumer, error));
    ASSERT_TRUE(errors.WaitForOne());
    source.Stop();
    const std::vector<std::string> messages = errors.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("the recording could not be read"), std::string::npos)
        << messages[0];
    EXPECT_EQ(consumer.blocks, 2u);
}

}  // namespace
}  // namespace quendal::audio

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "audio/PacedSource.hpp"

namespace quendal::audio {
namespace {

using Clock = std::chrono::steady_clock;

struct CountingConsumer : IqConsumer {
    void ReceiveIq(const Sample* samples, std::size_t count) override {
        std::lock_guard lock(mutex);
        if (blocks == 0) {
            first = Clock::now();
        }
        ++blocks;
        total += count;
        last = Clock::now();
        lastValue = samples[count - 1];
    }
    std::mutex mutex;
    std::size_t blocks = 0;
    std::size_t total = 0;
    Clock::time_point first, last;
    Sample lastValue;
};

TEST(PacedSource, DeliversInRealTimeInBlocksOfAtMostAThirtiethOfASecond) {
    for (int rate : {48000, 96000, 192000}) {
        SCOPED_TRACE(rate);
        std::size_t generated = 0;
        PacedSource source(rate, [&](Sample* samples, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                samples[i] = {static_cast<float>(generated++), 0};
            }
        });
        EXPECT_LE(source.BlockSize(), static_cast<std::size_t>(rate / 30));
        CountingConsumer consumer;
        std::string error;
        const auto start = Clock::now();
        ASSERT_TRUE(source.Start(consumer, error)) << error;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        source.Stop();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::lock_guard lock(consumer.mutex);
        // Paced, not as fast as it can: about one second's worth, and the generator's own order.
        EXPECT_NEAR(static_cast<double>(consumer.total) / rate, seconds, 0.15);
        EXPECT_EQ(consumer.lastValue.real(), static_cast<float>(consumer.total - 1));
    }
}

TEST(PacedSource, StopsPromptlyAndNeverCallsTheConsumerAfterwards) {
    // One block a second: Stop must not wait for the pace.
    PacedSource source(
        1000,
        [](Sample* samples, std::size_t count) { std::fill(samples, samples + count, Sample{}); },
        1000);
    CountingConsumer consumer;
    std::string error;
    ASSERT_TRUE(source.Start(consumer, error));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto stopAt = Clock::now();
    source.Stop();
    EXPECT_LT(Clock::now() - stopAt, std::chrono::milliseconds(300));
    const std::size_t blocks = consumer.blocks;
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(consumer.blocks, blocks);
    EXPECT_EQ(blocks, 1u);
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
    std::mutex mutex;
    std::vector<std::string> errors;
    source.SetErrorHandler([&](const std::string& message) {
        std::lock_guard lock(mutex);
        errors.push_back(message);
    });
    CountingConsumer consumer;
    std::string error;
    ASSERT_TRUE(source.Start(consumer, error));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    source.Stop();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("the recording could not be read"), std::string::npos) << errors[0];
    EXPECT_EQ(consumer.blocks, 2u);
}

}  // namespace
}  // namespace quendal::audio

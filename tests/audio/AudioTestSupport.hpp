#pragma once

// Consumers and helpers shared by the audio tests.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioOutput.hpp"
#include "audio/IqSource.hpp"

namespace quendal::audio {

using Clock = std::chrono::steady_clock;

// Keeps what arrives, up to a fixed amount allocated beforehand.
class RecordingConsumer : public IqConsumer {
public:
    explicit RecordingConsumer(std::size_t capacity) : samples(capacity) {}
    void ReceiveIq(const Sample* block, std::size_t count) override {
        const std::size_t have = size.load();
        const std::size_t n = std::min(count, samples.size() - have);
        std::copy(block, block + n, samples.begin() + static_cast<std::ptrdiff_t>(have));
        size.store(have + n);
        const auto now = Clock::now().time_since_epoch().count();
        if (received.load() == 0) {
            firstBlockSize = count;
            firstBlockAt = now;
        }
        lastBlockAt = now;
        received.fetch_add(count);
    }
    // Samples per second between the first block and the last.
    double DeliveredRate() const {
        const double seconds =
            std::chrono::duration<double>(Clock::duration(lastBlockAt - firstBlockAt)).count();
        return seconds > 0 ? static_cast<double>(received - firstBlockSize) / seconds : 0;
    }
    std::vector<Sample> samples;
    std::atomic<std::size_t> firstBlockSize{0};
    std::atomic<Clock::rep> firstBlockAt{0};
    std::atomic<Clock::rep> lastBlockAt{0};
    std::atomic<std::size_t> size{0};
    std::atomic<std::size_t> received{0};
};

// Collects the messages an error callback hands over from another thread.
struct ErrorLog {
    ErrorHandler Handler() {
        return [this](const std::string& message) {
            std::lock_guard lock(mutex);
            messages.push_back(message);
        };
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex);
        return messages;
    }
    bool WaitForOne(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (!Take().empty()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::mutex mutex;
    std::vector<std::string> messages;
};

inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Feeds an AudioOutput from a real-time paced generator, as the DSP thread does.
class ToneFeeder : public IqConsumer {
public:
    ToneFeeder(AudioOutput& output, std::vector<double> frequencies)
        : output(output), frequencies(std::move(frequencies)), interleaved(48000) {}
    void ReceiveIq(const Sample*, std::size_t count) override {
        const std::size_t channels = frequencies.size();
        for (std::size_t n = 0; n < count; ++n, ++position) {
            for (std::size_t c = 0; c < channels; ++c) {
                interleaved[n * channels + c] = static_cast<float>(
                    0.5 * std::sin(2 * std::numbers::pi * frequencies[c] *
                                   static_cast<double>(position) / AudioOutput::kSampleRate));
            }
        }
        output.Write(interleaved.data(), count);
    }

private:
    AudioOutput& output;
    std::vector<double> frequencies;
    std::vector<float> interleaved;
    std::uint64_t position = 0;
};

}  // namespace quendal::audio

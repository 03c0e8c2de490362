/*
 * Gives the audio tests a consumer that records samples and arrival times, a log for errors
 * reported from other threads, and a consumer that plays tones into an output. The consumers are
 * called with blocks from a source's thread while the test reads their results, so the recorder
 * publishes its progress through atomics and the log uses a mutex.
 */
#pragma once

// Consumers and helpers shared by the audio tests.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "WaitUntil.hpp"
#include "audio/AudioOutput.hpp"
#include "audio/IqSource.hpp"

namespace quendal::audio {

using Clock = std::chrono::steady_clock;

// Keeps what arrives, up to a fixed amount allocated beforehand.
class RecordingConsumer : public IqConsumer {
public:
    // Both buffers get their full size here, so that receiving a block allocates nothing.
    explicit RecordingConsumer(std::size_t capacity) : samples(capacity), arrivals(4096) {}
    void ReceiveIq(const Sample* block, std::size_t count) override {
        const std::size_t have = size.load();
        // Samples beyond the capacity are dropped, though `received` still counts them. Loading
        // `size` and storing it later is correct only with a single delivering thread.
        const std::size_t n = std::min(count, samples.size() - have);
        std::copy(block, block + n, samples.begin() + static_cast<std::ptrdiff_t>(have));
        // Stored after the copy, so a thread that reads this size finds the samples below it
        // complete.
        size.store(have + n);
        // fetch_add returns the old value, so `count` is added to get the total including this
        // block.
        const std::size_t total = received.fetch_add(count) + count;
        const std::size_t index = arrivalCount.load();
        if (index < arrivals.size()) {
            arrivals[index] = {Clock::now(), total};
            arrivalCount.store(index + 1);
        }
    }
    // Samples per second by the wall clock: the slope of the samples received over the arrival
    // times, so that a block the scheduler held back and the burst after it do not count.
    double DeliveredRate() const {
        // A least-squares slope. Totals of 100, 200 and 300 at 0, 1 and 2 seconds give a
        // covariance of 200 and a variance of 2, so 100 samples per second.
        const std::size_t n = arrivalCount.load();
        if (n < 2) {
            return 0;
        }
        double meanTime = 0, meanCount = 0;
        for (std::size_t i = 0; i < n; ++i) {
            meanTime += Seconds(i) / static_cast<double>(n);
            meanCount += static_cast<double>(arrivals[i].total) / static_cast<double>(n);
        }
        double covariance = 0, variance = 0;
        for (std::size_t i = 0; i < n; ++i) {
            covariance +=
                (Seconds(i) - meanTime) * (static_cast<double>(arrivals[i].total) - meanCount);
            variance += (Seconds(i) - meanTime) * (Seconds(i) - meanTime);
        }
        // The variance is zero when all arrivals share one time, and no rate can be given then.
        return variance > 0 ? covariance / variance : 0;
    }
    std::vector<Sample> samples;
    std::atomic<std::size_t> size{0};
    std::atomic<std::size_t> received{0};

private:
    struct Arrival {
        Clock::time_point at;
        std::size_t total;
    };
    double Seconds(std::size_t i) const {
        return std::chrono::duration<double>(arrivals[i].at - arrivals[0].at).count();
    }
    std::vector<Arrival> arrivals;
    std::atomic<std::size_t> arrivalCount{0};
};

// Collects the messages an error callback hands over from another thread.
struct ErrorLog {
    // The handler keeps a pointer to this log, so the log has to outlive whatever may still call
    // it.
    ErrorHandler Handler() {
        return [this](const std::string& message) {
            {
                std::lock_guard lock(mutex);
                messages.push_back(message);
            }
            // Notified after the lock is released, so a woken waiter can take the mutex at once.
            arrived.notify_all();
        };
    }
    // Returns a copy; the messages stay in the log.
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex);
        return messages;
    }
    bool WaitForOne(std::chrono::milliseconds limit = quendal::testing::kPatientWait) {
        std::unique_lock lock(mutex);
        // The condition is tested before waiting, so a message that came earlier counts. False
        // means the time ran out.
        return arrived.wait_for(lock, limit, [this] { return !messages.empty(); });
    }
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> messages;
};

using quendal::testing::WaitUntil;

// Feeds an AudioOutput from a real-time paced generator, as the DSP thread does.
class ToneFeeder : public IqConsumer {
public:
    // The buffer holds 48000 floats for all channels together, so a block may have at most 24000
    // frames with two channels.
    ToneFeeder(AudioOutput& output, std::vector<double> frequencies)
        : output(output), frequencies(std::move(frequencies)), interleaved(48000) {}
    // The incoming samples are ignored; only their number and timing set the pace of the tones.
    void ReceiveIq(const Sample*, std::size_t count) override {
        const std::size_t channels = frequencies.size();
        // `position` runs on across blocks, which keeps each sine continuous where they meet.
        for (std::size_t n = 0; n < count; ++n, ++position) {
            for (std::size_t c = 0; c < channels; ++c) {
                interleaved[n * channels + c] = static_cast<float>(
                    0.5 * std::sin(2 * std::numbers::pi * frequencies[c] *
                                   static_cast<double>(position) / AudioOutput::kSampleRate));
            }
        }
        // The count is in frames: one frame holds a float for each channel.
        output.Write(interleaved.data(), count);
    }

private:
    AudioOutput& output;
    std::vector<double> frequencies;
    std::vector<float> interleaved;
    std::uint64_t position = 0;
};

}  // namespace quendal::audio

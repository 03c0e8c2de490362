/*
 * Runs a generator on a worker thread and hands each filled block to the consumer, spaced by the
 * clock or by the consumer's room. Start, Stop and the worker share the stop flag under a mutex,
 * and the condition variable cuts short either kind of wait. One block buffer is reused
 * throughout, so the consumer must be done with the samples when it returns.
 */
#include "audio/PacedSource.hpp"

#include <chrono>
#include <exception>
#include <utility>

namespace quendal::audio {
namespace {

using Clock = std::chrono::steady_clock;

// Further behind than this (a suspended machine, a debugger) the pace starts afresh rather than
// catching up in a burst.
constexpr auto kMaxLag = std::chrono::milliseconds(500);
constexpr auto kRoomPoll = std::chrono::milliseconds(1);

}  // namespace

PacedSource::PacedSource(int sampleRate, IqGenerator generator, std::size_t blockSize,
                         Pacing pacing)
    : sampleRate(sampleRate), pacing(pacing), generator(std::move(generator)) {
    if (blockSize == 0) {
        // At 48000 Hz this gives 960 samples, or 20 ms. The fallback rate just keeps the size
        // sensible, since Start refuses a rate of zero or less.
        blockSize = static_cast<std::size_t>(sampleRate > 0 ? sampleRate : 48000) / 50;
    }
    block.resize(blockSize);
}

PacedSource::~PacedSource() {
    Stop();
}

bool PacedSource::Start(IqConsumer& consumer, std::string& error) {
    Stop();
    if (sampleRate <= 0 || !generator) {
        error = "The generated source has no sample rate or no generator.";
        return false;
    }
    {
        std::lock_guard lock(stopMutex);
        stopping = false;
    }
    worker = std::thread([this, &consumer] { Run(consumer); });
    return true;
}

void PacedSource::Stop() {
    {
        // Set under the mutex so that the worker cannot test the flag, miss the notification and
        // then sleep on.
        std::lock_guard lock(stopMutex);
        stopping = true;
    }
    stopSignal.notify_all();
    if (worker.joinable()) {
        worker.join();
    }
}

bool PacedSource::WaitForRoom(IqConsumer& consumer) {
    std::unique_lock lock(stopMutex);
    // The consumer must at some time have room for a whole block, or this waits until Stop.
    while (!stopping && consumer.Room() < block.size()) {
        // The consumer has no way to call back when it took something: look again shortly.
        stopSignal.wait_for(lock, kRoomPoll);
    }
    return !stopping;
}

void PacedSource::Run(IqConsumer& consumer) {
    auto start = Clock::now();
    std::uint64_t delivered = 0;
    while (true) {
        if (pacing == Pacing::AsTaken && !WaitForRoom(consumer)) {
            return;
        }
        // An exception leaving a thread's function would end the process, so it becomes a report
        // and the thread ends.
        try {
            generator(block.data(), block.size());
        } catch (const std::exception& e) {
            ReportError(std::string("The generated source stopped: ") + e.what());
            return;
        } catch (...) {
            ReportError("The generated source stopped: unknown failure.");
            return;
        }
        consumer.ReceiveIq(block.data(), block.size());
        if (pacing == Pacing::AsTaken) {
            continue;
        }
        delivered += block.size();
        // The deadline follows from the samples delivered, so rounding never drifts.
        auto due =
            start + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(static_cast<double>(delivered) / sampleRate));
        const auto now = Clock::now();
        // At 48000 Hz with 960-sample blocks, the tenth is due 200 ms after start. If it is then
        // 750 ms, the lag of 550 ms restarts the count from now.
        if (now - due > kMaxLag) {
            start = now;
            delivered = 0;
            due = now;
        }
        std::unique_lock lock(stopMutex);
        // A deadline already past returns at once, which is how a short lag is caught up.
        if (stopSignal.wait_until(lock, due, [this] { return stopping; })) {
            return;
        }
    }
}

}  // namespace quendal::audio

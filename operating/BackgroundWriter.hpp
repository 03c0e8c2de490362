// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "dsp/SpscRing.hpp"

namespace quendal::operating {

// The way a recording reaches the disk without holding up the thread that
// makes it: that thread (the DSP thread) pushes values into a lock-free ring
// allocated once and returns; a writer thread of the recording's own takes
// them to the sink in chunks. While the ring has room nothing is lost; what
// does not fit once it is full is dropped and counted, and so is everything
// after the sink failed.
//
// Start(), RequestStop() and Stop() are for one control thread; Push() may run
// on one producer thread at any time meanwhile (it does nothing unless a
// recording is being taken).
template <typename Value>
class BackgroundWriter {
public:
    struct Sink {
        // Writes a chunk; how many values it wrote. Fewer than given: it
        // failed, and nothing more is handed to it.
        std::function<std::size_t(const Value* values, std::size_t count)> write;
        // After each chunk and about every kIdleWait meanwhile, until the sink
        // fails (say, to bring a header up to date); false when that failed,
        // and nothing more is handed to the sink. May be empty.
        std::function<bool()> tick;
        // Once everything queued is written or dropped (say, to close the
        // file); the writer thread ends after it. May be empty.
        std::function<void()> finish;
    };

    static constexpr auto kIdleWait = std::chrono::milliseconds(20);

    BackgroundWriter(std::size_t capacity, std::size_t chunk) : ring_(capacity), chunk_(chunk) {}
    ~BackgroundWriter() { Stop(); }
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Starts taking values for `sink`. False while the last recording's
    // writer thread is still finishing (never waits for it).
    bool Start(Sink sink) {
        if (writer_.joinable()) {
            if (!finished_.load()) {
                return false;
            }
            writer_.join();
        }
        sink_ = std::move(sink);
        dropped_ = 0;
        finished_ = false;
        {
            const std::lock_guard lock(mutex_);
            stopping_ = false;
        }
        // No Push() is inside (accepting_ is false): the ring is the writer
        // thread's and this one's alone until accepting_ is set.
        ring_.Clear();
        writer_ = std::thread(&BackgroundWriter::Run, this);
        accepting_.store(true);
        return true;
    }

    // Producer: queues what fits of `count` values; how many it dropped (none
    // while no recording is taken). Never blocks, never allocates.
    std::size_t Push(const Value* values, std::size_t count) {
        std::size_t dropped = 0;
        pushersInside_.fetch_add(1);
        if (accepting_.load()) {
            dropped = count - ring_.Write(values, count);
            if (dropped > 0) {
                dropped_.fetch_add(dropped, std::memory_order_relaxed);
            }
        }
        pushersInside_.fetch_sub(1);
        return dropped;
    }

    // Takes no more values; the writer thread writes what is queued, finishes
    // and ends without this thread waiting for the disk.
    void RequestStop() {
        if (!writer_.joinable()) {
            return;
        }
        accepting_.store(false);
        // A Push() that saw accepting_ set finishes its queueing first.
        while (pushersInside_.load() != 0) {
            std::this_thread::yield();
        }
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
    }

    // As RequestStop(), then waits until everything is written and finished.
    void Stop() {
        RequestStop();
        if (writer_.joinable()) {
            writer_.join();
        }
    }

    bool Accepting() const { return accepting_.load(); }
    // Whether a writer thread has not yet finished its sink.
    bool Writing() const { return writer_.joinable() && !finished_.load(); }
    // Values dropped since Start: the ring was full or the sink had failed.
    std::uint64_t Dropped() const { return dropped_.load(); }

private:
    void Run() {
        bool failed = false;
        for (;;) {
            const std::size_t n = ring_.Read(chunk_.data(), chunk_.size());
            if (n > 0 && failed) {
                dropped_.fetch_add(n);
            } else if (n > 0) {
                const std::size_t written = sink_.write(chunk_.data(), n);
                if (written < n) {
                    dropped_.fetch_add(n - written);
                    failed = true;
                }
            }
            if (!failed && sink_.tick) {
                failed = !sink_.tick();
            }
            if (n == chunk_.size()) {
                continue;  // there may be more
            }
            std::unique_lock lock(mutex_);
            if (stopping_) {
                if (ring_.Available() == 0) {
                    break;
                }
                continue;
            }
            wake_.wait_for(lock, kIdleWait, [this] { return stopping_; });
        }
        if (sink_.finish) {
            sink_.finish();
        }
        finished_.store(true);
    }

    dsp::SpscRing<Value> ring_;
    std::vector<Value> chunk_;  // the writer thread's
    Sink sink_;                 // the writer thread's while it runs
    std::atomic<bool> accepting_{false};
    std::atomic<int> pushersInside_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<bool> finished_{false};
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;  // under mutex_
};

}  // namespace quendal::operating

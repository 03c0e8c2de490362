#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/IqSource.hpp"

namespace quendal::audio {

// Fills `count` samples; runs on the source's thread.
using IqGenerator = std::function<void(Sample* samples, std::size_t count)>;

// How a PacedSource spaces its blocks.
enum class Pacing {
    RealTime,  // at the signal's own rate
    AsTaken,   // as fast as the consumer has room, losing nothing: tests and measurements
};

// Pulls blocks from a generator on its own thread, at real-time pace for the simulated board's
// band or a recording replayed at its own rate. Blocks are delivered at least 30 times a second.
class PacedSource : public IqSource {
public:
    // blockSize 0 picks about 1/50 s.
    PacedSource(int sampleRate, IqGenerator generator, std::size_t blockSize = 0,
                Pacing pacing = Pacing::RealTime);
    ~PacedSource() override;
    PacedSource(const PacedSource&) = delete;
    PacedSource& operator=(const PacedSource&) = delete;

    bool Start(IqConsumer& consumer, std::string& error) override;
    void Stop() override;
    int SampleRate() const override { return sampleRate; }
    std::size_t BlockSize() const { return block.size(); }

private:
    void Run(IqConsumer& consumer);
    // False once stopping.
    bool WaitForRoom(IqConsumer& consumer);

    const int sampleRate;
    const Pacing pacing;
    IqGenerator generator;
    std::vector<Sample> block;
    std::thread worker;
    std::mutex stopMutex;
    std::condition_variable stopSignal;
    bool stopping = false;
};

}  // namespace quendal::audio

#pragma once

#include <benchmark/benchmark.h>

#include <ctime>

namespace quendal::bench {

inline double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The share of one core the work takes, in percent: CPU seconds per second of
// signal (100 = one core fully busy). Construct before the timed loop.
class CoreShare {
public:
    CoreShare(benchmark::State& state, double signalSecondsPerIteration)
        : state_(state), signalSeconds_(signalSecondsPerIteration), start_(ThreadCpuSeconds()) {}
    ~CoreShare() {
        const double cpu = ThreadCpuSeconds() - start_;
        state_.counters["core_percent"] =
            100.0 * cpu / (static_cast<double>(state_.iterations()) * signalSeconds_);
    }
    CoreShare(const CoreShare&) = delete;
    CoreShare& operator=(const CoreShare&) = delete;

private:
    benchmark::State& state_;
    double signalSeconds_;
    double start_;
};

}  // namespace quendal::bench

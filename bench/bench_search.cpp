/*
 * Times the program's pair search and the exhaustive one over the same range of positions, so that
 * their item rates can be compared directly, and then a single synthesizer computation. Results
 * pass through DoNotOptimize, without which the compiler could drop the calls being timed.
 */
#include <benchmark/benchmark.h>

#include "ExhaustiveSearch.hpp"
#include "tuning/Synth.hpp"

namespace {

using quendal::tuning::kFirstSearchedPosition;
using quendal::tuning::kHighestPosition;

// The whole searched sweep, 2001..30000, per iteration.
void BM_FastSearchSweep(benchmark::State& state) {
    for (auto _ : state) {
        for (std::int32_t position = kFirstSearchedPosition; position <= kHighestPosition;
             ++position) {
            benchmark::DoNotOptimize(quendal::tuning::SearchPair(position));
        }
    }
    // Both ends are included: 30000 - 2001 + 1 = 28000 positions per iteration.
    state.SetItemsProcessed(state.iterations() * (kHighestPosition - kFirstSearchedPosition + 1));
}
BENCHMARK(BM_FastSearchSweep)->Unit(benchmark::kMillisecond);

void BM_ExhaustiveSearchSweep(benchmark::State& state) {
    for (auto _ : state) {
        for (std::int32_t position = kFirstSearchedPosition; position <= kHighestPosition;
             ++position) {
            benchmark::DoNotOptimize(quendal::testing::ExhaustiveSearch(position));
        }
    }
    state.SetItemsProcessed(state.iterations() * (kHighestPosition - kFirstSearchedPosition + 1));
}
// One fixed iteration keeps the library from repeating this sweep to fill its minimum time.
BENCHMARK(BM_ExhaustiveSearchSweep)->Unit(benchmark::kMillisecond)->Iterations(1);

// One tuning step as the window makes it.
void BM_ComputeSynth6063(benchmark::State& state) {
    quendal::tuning::SynthWords words;
    for (auto _ : state) {
        quendal::tuning::ComputeSynth(6063, words);
        benchmark::DoNotOptimize(words);
    }
}
BENCHMARK(BM_ComputeSynth6063);

}  // namespace

BENCHMARK_MAIN();

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/IqCorrector.hpp"
#include "dsp/SampleFormat.hpp"
#include "dsp/SpectrumAnalyzer.hpp"
#include "dsp/SyntheticBand.hpp"
#include "dsp/ZoomSpectrum.hpp"

namespace {

using namespace quendal::dsp;

constexpr int kRate = 192000;
constexpr std::size_t kBlockFrames = kRate / 100;  // a 10 ms sound-card period
constexpr double kSpectraPerSecond = 30;

// One second of the simulated band as a sound card delivers it.
std::vector<unsigned char> OneSecondOfInput(SampleFormat format) {
    SyntheticBand band(kRate);
    band.SetImperfections({{0.01f, -0.02f}, {1.05f, 3.0f}, false});
    std::vector<Sample> samples(kRate);
    band.Render(samples.data(), samples.size());
    std::vector<unsigned char> bytes(samples.size() * BytesPerFrame(format));
    ConvertToInterleaved(format, samples.data(), samples.size(), bytes.data());
    return bytes;
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Measures the benchmark loop's CPU time per second of signal (one iteration)
// as a percentage of one core: construct before the loop, Report() after it.
class ShareOfCore {
public:
    ShareOfCore() : start_(ThreadCpuSeconds()) {}
    void Report(benchmark::State& state) const {
        state.counters["percent_of_core"] =
            100.0 * (ThreadCpuSeconds() - start_) / static_cast<double>(state.iterations());
    }

private:
    double start_;
};

// What the band view's pipeline costs on the DSP side at 192 kHz: conversion,
// DC removal with automatic balance, and 30 spectra of 8192 points a second.
// One iteration is one second of signal.
void BM_ConvertCorrectSpectra192k(benchmark::State& state) {
    const auto format = static_cast<SampleFormat>(state.range(0));
    const std::vector<unsigned char> input = OneSecondOfInput(format);
    const std::size_t frameBytes = BytesPerFrame(format);
    std::vector<Sample> block(kBlockFrames);
    IqCorrector corrector(kRate);
    corrector.SetBalanceMode(BalanceMode::Automatic);
    SpectrumAnalyzer analyzer(8192);
    analyzer.SetHop(SpectrumAnalyzer::HopFor(kRate, kSpectraPerSecond));
    analyzer.SetAveraging(0.5f);
    std::size_t spectra = 0;
    const ShareOfCore share;
    for (auto _ : state) {
        for (std::size_t at = 0; at < kRate; at += kBlockFrames) {
            ConvertInterleaved(format, input.data() + at * frameBytes, kBlockFrames, block.data());
            corrector.Process(block.data(), block.size());
            analyzer.Feed(block.data(), block.size(), [&](std::span<const float> spectrum) {
                benchmark::DoNotOptimize(spectrum.data());
                ++spectra;
            });
        }
    }
    state.counters["spectra_per_s_of_signal"] =
        static_cast<double>(spectra) / static_cast<double>(state.iterations());
    share.Report(state);
}
BENCHMARK(BM_ConvertCorrectSpectra192k)
    ->ArgName("format")
    ->Arg(static_cast<int>(SampleFormat::Int16))
    ->Arg(static_cast<int>(SampleFormat::Int24))
    ->Arg(static_cast<int>(SampleFormat::Float32))
    ->Unit(benchmark::kMillisecond);

void BM_Spectrum(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    SpectrumAnalyzer analyzer(size);
    std::vector<Sample> samples(size);
    SyntheticBand(kRate).Render(samples.data(), samples.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(analyzer.Transform(samples.data()).data());
    }
}
BENCHMARK(BM_Spectrum)->Arg(8192)->Arg(32768)->Unit(benchmark::kMicrosecond);

// The band view zoomed: one second at 192 kHz per iteration, shifted,
// decimated to a little more than the span and transformed 30 times (1024 bins
// shown), from the whole band's 8192 bins (decimation 1, the analyzer alone) to
// a span of 1 kHz.
void BM_ZoomedSpectra192k(benchmark::State& state) {
    const auto decimation = static_cast<std::size_t>(state.range(0));
    std::vector<Sample> samples(kRate);
    SyntheticBand(kRate).Render(samples.data(), samples.size());
    ZoomSpectrum zoom(kRate, std::max<std::size_t>(decimation, 2), 20000.0, 1024, kBlockFrames, 30);
    SpectrumAnalyzer whole;
    whole.SetHop(SpectrumAnalyzer::HopFor(kRate, 30));
    std::size_t spectra = 0;
    const ShareOfCore share;
    for (auto _ : state) {
        for (std::size_t at = 0; at < samples.size(); at += kBlockFrames) {
            const auto count = [&](std::span<const float>) { ++spectra; };
            if (decimation == 1) {
                whole.Feed(samples.data() + at, kBlockFrames, count);
            } else {
                zoom.Feed(samples.data() + at, kBlockFrames, count);
            }
        }
    }
    benchmark::DoNotOptimize(spectra);
    share.Report(state);
}
BENCHMARK(BM_ZoomedSpectra192k)
    ->ArgName("decimation")
    ->Arg(1)
    ->Arg(8)
    ->Arg(192)
    ->Unit(benchmark::kMillisecond);

// One second at 192 kHz per iteration.
void BM_IqCorrector192k(benchmark::State& state) {
    std::vector<Sample> samples(kRate);
    SyntheticBand(kRate).Render(samples.data(), samples.size());
    IqCorrector corrector(kRate);
    corrector.SetBalanceMode(BalanceMode::Automatic);
    const ShareOfCore share;
    for (auto _ : state) {
        for (std::size_t at = 0; at < samples.size(); at += kBlockFrames) {
            corrector.Process(samples.data() + at, kBlockFrames);
        }
        benchmark::ClobberMemory();
    }
    share.Report(state);
}
BENCHMARK(BM_IqCorrector192k)->Unit(benchmark::kMillisecond);

// The simulated board's band, default stations at the start-up tuning: one
// second at the rate per iteration.
void BM_SyntheticBand(benchmark::State& state) {
    const auto rate = static_cast<double>(state.range(0));
    SyntheticBand band(rate);
    band.SetImperfections({{0.01f, -0.02f}, {1.05f, 3.0f}, false});
    std::vector<Sample> block(static_cast<std::size_t>(rate / 100));
    const ShareOfCore share;
    for (auto _ : state) {
        for (int n = 0; n < 100; ++n) {
            band.Render(block.data(), block.size());
        }
        benchmark::DoNotOptimize(block.data());
    }
    share.Report(state);
}
BENCHMARK(BM_SyntheticBand)
    ->ArgName("rate")
    ->Arg(48000)
    ->Arg(192000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

#include <benchmark/benchmark.h>

// <complex> first: liquid then uses std::complex<float> for its complex type.
#include <complex>
// (kept apart so that sorting leaves the order)
#include <liquid/liquid.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

#include "CoreShare.hpp"
#include "DemodSignals.hpp"
#include "dsp/Demodulator.hpp"
#include "dsp/FilterDesign.hpp"
#include "dsp/FirFilter.hpp"
#include "dsp/IqCorrector.hpp"
#include "dsp/Nco.hpp"
#include "dsp/Resampler.hpp"
#include "dsp/SampleFormat.hpp"
#include "dsp/SpectrumAnalyzer.hpp"
#include "dsp/SyntheticBand.hpp"

namespace {

using quendal::dsp::Sample;
namespace dsp = quendal::dsp;
using quendal::bench::CoreShare;
using quendal::bench::ThreadCpuSeconds;

constexpr double kInputRate = 192000;
constexpr std::size_t kBlock = 8192;
constexpr std::size_t kDecimation = 8;  // 192 kHz to the 24 kHz channel

std::vector<Sample> Noise(std::size_t count) {
    quendal::testing::Station station;
    station.kind = quendal::testing::Station::Kind::Am;
    station.offsetHz = 12000;
    return quendal::testing::Render({station}, kInputRate, count, 0.01);
}

// The decimator's taps as the demodulator designs them at 192 kHz.
std::vector<float> DecimatorTaps() {
    const double transition = (24000.0 - 2.0 * 8000.0) / kInputRate;
    std::vector<float> taps(dsp::KaiserLength(80.0, transition));
    dsp::DesignLowPass(taps, 0.5 / kDecimation, dsp::KaiserBeta(80.0));
    return taps;
}

// --- Own code against liquid-dsp, on the same work ---

void BM_Decimator_Own(benchmark::State& state) {
    const std::vector<float> taps = DecimatorTaps();
    dsp::FirFilter decimator(taps.size(), kBlock, kDecimation);
    decimator.SetTaps(taps);
    const std::vector<Sample> in = Noise(kBlock);
    std::vector<Sample> out(kBlock / kDecimation);
    {
        const CoreShare share(state, kBlock / kInputRate);
        for (auto _ : state) {
            benchmark::DoNotOptimize(decimator.Process(in.data(), in.size(), out.data()));
            benchmark::ClobberMemory();
        }
    }
    state.counters["taps"] = static_cast<double>(taps.size());
}
BENCHMARK(BM_Decimator_Own);

void BM_Decimator_Liquid(benchmark::State& state) {
    std::vector<float> taps = DecimatorTaps();
    firdecim_crcf decimator =
        firdecim_crcf_create(kDecimation, taps.data(), static_cast<unsigned>(taps.size()));
    std::vector<Sample> in = Noise(kBlock);
    std::vector<Sample> out(kBlock / kDecimation);
    {
        const CoreShare share(state, kBlock / kInputRate);
        for (auto _ : state) {
            firdecim_crcf_execute_block(decimator, in.data(), kBlock / kDecimation, out.data());
            benchmark::ClobberMemory();
        }
    }
    firdecim_crcf_destroy(decimator);
    state.counters["taps"] = static_cast<double>(taps.size());
}
BENCHMARK(BM_Decimator_Liquid);

// Channel audio (24 kHz) to the output rate given as the argument.
void BM_Resampler_Own(benchmark::State& state) {
    const int outputRate = static_cast<int>(state.range(0));
    constexpr std::size_t kChannelBlock = kBlock / kDecimation;
    dsp::Resampler resampler(24000, outputRate, kChannelBlock);
    std::vector<float> in(kChannelBlock);
    for (std::size_t n = 0; n < in.size(); ++n) {
        in[n] = static_cast<float>(std::sin(0.1 * static_cast<double>(n)));
    }
    std::vector<float> out(resampler.MaxOutput(kChannelBlock));
    {
        const CoreShare share(state, kChannelBlock / 24000.0);
        for (auto _ : state) {
            benchmark::DoNotOptimize(resampler.Process(in.data(), in.size(), out.data()));
            benchmark::ClobberMemory();
        }
    }
    state.counters["taps_per_phase"] = static_cast<double>(resampler.TapsPerPhase());
}
BENCHMARK(BM_Resampler_Own)->Arg(48000)->Arg(44100);

void BM_Resampler_Liquid(benchmark::State& state) {
    const int outputRate = static_cast<int>(state.range(0));
    constexpr std::size_t kChannelBlock = kBlock / kDecimation;
    const int common = std::gcd(24000, outputRate);
    const auto up = static_cast<unsigned>(outputRate / common);
    const auto down = static_cast<unsigned>(24000 / common);
    // The same work as ours: 80 dB, about as many taps per phase.
    dsp::Resampler own(24000, outputRate, kChannelBlock);
    const auto m = static_cast<unsigned>((own.TapsPerPhase() + 1) / 2);
    rresamp_rrrf resampler = rresamp_rrrf_create_kaiser(up, down, m, 0.5f, 80.0f);
    std::vector<float> in(kChannelBlock - kChannelBlock % down);
    for (std::size_t n = 0; n < in.size(); ++n) {
        in[n] = static_cast<float>(std::sin(0.1 * static_cast<double>(n)));
    }
    std::vector<float> out(in.size() / down * up);
    {
        const CoreShare share(state, static_cast<double>(in.size()) / 24000.0);
        for (auto _ : state) {
            rresamp_rrrf_execute_block(resampler, in.data(),
                                       static_cast<unsigned>(in.size() / down), out.data());
            benchmark::ClobberMemory();
        }
    }
    rresamp_rrrf_destroy(resampler);
    state.counters["taps_per_phase"] = 2.0 * m;
}
BENCHMARK(BM_Resampler_Liquid)->Arg(48000)->Arg(44100);

void BM_Nco_Own(benchmark::State& state) {
    dsp::Nco nco(kInputRate);
    nco.SetFrequency(-12345.0);
    std::vector<Sample> in = Noise(kBlock);
    std::vector<Sample> out(kBlock);
    {
        const CoreShare share(state, kBlock / kInputRate);
        for (auto _ : state) {
            nco.Mix(in.data(), in.size(), out.data());
            benchmark::ClobberMemory();
        }
    }
}
BENCHMARK(BM_Nco_Own);

void BM_Nco_Liquid(benchmark::State& state) {
    nco_crcf nco = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_frequency(nco, static_cast<float>(2.0 * std::numbers::pi * 12345.0 / kInputRate));
    std::vector<Sample> in = Noise(kBlock);
    std::vector<Sample> out(kBlock);
    {
        const CoreShare share(state, kBlock / kInputRate);
        for (auto _ : state) {
            nco_crcf_mix_block_down(nco, in.data(), out.data(), kBlock);
            benchmark::ClobberMemory();
        }
    }
    nco_crcf_destroy(nco);
}
BENCHMARK(BM_Nco_Liquid);

// --- The demodulator ---

struct ModeCase {
    dsp::DemodMode mode;
    double width;
};
constexpr ModeCase kModes[] = {{dsp::DemodMode::AM, 6000},  {dsp::DemodMode::USB, 2700},
                               {dsp::DemodMode::LSB, 2700}, {dsp::DemodMode::CW, 500},
                               {dsp::DemodMode::CW, 100},   {dsp::DemodMode::FM, 12000}};

dsp::DemodSettings SettingsFor(const ModeCase& m) {
    return {.mode = m.mode,
            .filterWidthHz = m.width,
            .agc = dsp::AgcMode::Slow,
            .channelOffsetHz = 12000};
}

// The whole demodulation chain at 192 kHz, per mode, in 8192-sample blocks.
void BM_DemodChain(benchmark::State& state) {
    const ModeCase m = kModes[state.range(0)];
    state.SetLabel(std::string(dsp::ModeName(m.mode)) + " " +
                   std::to_string(static_cast<int>(m.width)) + " Hz");
    dsp::Demodulator demodulator(kInputRate, 48000, kBlock);
    demodulator.Apply(SettingsFor(m));
    state.counters["filters_latency_ms"] = demodulator.LatencySeconds() * 1e3;
    const std::vector<Sample> in = Noise(kBlock);
    std::vector<float> out(demodulator.MaxOutput(kBlock));
    {
        const CoreShare share(state, kBlock / kInputRate);
        for (auto _ : state) {
            benchmark::DoNotOptimize(demodulator.Process({in.data(), in.size()}, out));
        }
    }
}
BENCHMARK(BM_DemodChain)->DenseRange(0, std::size(kModes) - 1);

// The whole receiving path as the pipeline thread runs it, at 192 kHz: the
// simulated band as a 24-bit sound card delivers it in 10 ms periods,
// conversion, I/Q correction (DC and automatic balance), 30 spectra of 8192
// points a second with averaging, the demodulator (USB on the "USB tone"
// station) and the audio into an output ring. One iteration is one second.
void BM_ReceiveChain(benchmark::State& state) {
    constexpr int kRate = 192000;
    constexpr std::size_t kPeriod = kRate / 100;
    constexpr auto kFormat = dsp::SampleFormat::Int24;
    std::vector<unsigned char> capture(kRate * dsp::BytesPerFrame(kFormat));
    {
        dsp::SyntheticBand band(kRate);
        std::vector<Sample> second(kRate);
        band.Render(second.data(), second.size());
        dsp::ConvertToInterleaved(kFormat, second.data(), second.size(), capture.data());
    }
    std::vector<Sample> block(kPeriod);
    dsp::IqCorrector corrector(kRate);
    corrector.SetBalanceMode(dsp::BalanceMode::Automatic);
    dsp::SpectrumAnalyzer analyzer(8192);
    analyzer.SetHop(dsp::SpectrumAnalyzer::HopFor(kRate, 30));
    analyzer.SetAveraging(0.5f);
    dsp::Demodulator demodulator(kRate, 48000, kPeriod);
    // "USB tone" at 6068 kHz with the board at 6063 kHz.
    demodulator.Apply({.mode = dsp::DemodMode::USB, .channelOffsetHz = 5000});
    std::vector<float> audio(demodulator.MaxOutput(kPeriod));
    std::vector<float> ring(48000);
    std::size_t ringAt = 0;
    {
        const CoreShare share(state, 1.0);
        for (auto _ : state) {
            for (std::size_t at = 0; at < kRate; at += kPeriod) {
                dsp::ConvertInterleaved(kFormat, &capture[at * dsp::BytesPerFrame(kFormat)],
                                        kPeriod, block.data());
                corrector.Process(block.data(), block.size());
                analyzer.Feed(block.data(), block.size(), [](std::span<const float> spectrum) {
                    benchmark::DoNotOptimize(spectrum.data());
                });
                const std::size_t written =
                    demodulator.Process({block.data(), block.size()}, audio);
                for (std::size_t n = 0; n < written; ++n) {
                    ring[ringAt] = audio[n];
                    ringAt = ringAt + 1 == ring.size() ? 0 : ringAt + 1;
                }
            }
            benchmark::ClobberMemory();
        }
    }
}
BENCHMARK(BM_ReceiveChain)->Unit(benchmark::kMillisecond);

// Latency from an antenna sample to its audio: the filters' group delay as
// the demodulator computes it, the same measured with a tone burst (the
// first output at half the burst's amplitude, USB, AGC off), and the
// capture block the samples wait in before the chain sees them.
void BM_DemodLatency(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const auto captureBlock = static_cast<std::size_t>(state.range(1));
    dsp::Demodulator probe(rate);
    double measured = 0.0;
    for (auto _ : state) {
        dsp::Demodulator demodulator(rate, 48000, captureBlock);
        demodulator.Apply({.mode = dsp::DemodMode::USB, .agc = dsp::AgcMode::Off, .volume = 1.0f});
        const auto start = static_cast<std::size_t>(rate * 0.05);
        std::vector<Sample> iq(static_cast<std::size_t>(rate * 0.15));
        for (std::size_t n = start; n < iq.size(); ++n) {
            iq[n] = std::polar(0.5f, static_cast<float>(2.0 * std::numbers::pi * 1500.0 *
                                                        static_cast<double>(n - start) / rate));
        }
        const std::vector<float> audio =
            quendal::testing::Demodulate(demodulator, iq, captureBlock);
        std::size_t crossing = 0;
        while (crossing < audio.size() && std::fabs(audio[crossing]) < 0.25f) {
            ++crossing;
        }
        measured = static_cast<double>(crossing) / 48000.0 - 0.05;
    }
    probe.Apply({.mode = dsp::DemodMode::USB});
    state.counters["filters_ms_computed"] = probe.LatencySeconds() * 1e3;
    state.counters["filters_ms_measured"] = measured * 1e3;
    state.counters["capture_block_ms"] = static_cast<double>(captureBlock) / rate * 1e3;
}
BENCHMARK(BM_DemodLatency)
    ->Args({48000, 1024})
    ->Args({96000, 2048})
    ->Args({192000, 4096})
    ->Unit(benchmark::kMillisecond);

// The receiver's tools: the whole demodulator at 192 kHz on the simulated
// band (USB on the "USB tone" station, AGC slow), in 8192-sample blocks,
// with every tool off (0) and with all of them on (1): the meter (always),
// squelch (open), noise blanker, noise reduction and automatic notch; then
// each alone (2 squelch, 3 blanker, 4 noise reduction, 5 notch). The blocks
// run through a second of the band, so the tools see moving content.
void BM_DemodReceiverTools(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    constexpr const char* kLabels[] = {"all tools off",        "all tools on",
                                       "squelch only",         "noise blanker only",
                                       "noise reduction only", "automatic notch only"};
    state.SetLabel(kLabels[which]);
    auto on = [which](int tool) { return which == 1 || which == tool; };
    std::vector<Sample> band(static_cast<std::size_t>(kInputRate));
    {
        dsp::SyntheticBand synthetic(kInputRate);  // tuned to 6063 kHz
        synthetic.Render(band.data(), band.size());
    }
    dsp::Demodulator demodulator(kInputRate, 48000, kBlock);
    demodulator.Apply({.mode = dsp::DemodMode::USB,
                       .agc = dsp::AgcMode::Slow,
                       .channelOffsetHz = 5000,
                       .squelch = on(2),
                       .squelchDbfs = -120.0,
                       .noiseBlanker = on(3),
                       .noiseReduction = on(4),
                       .noiseReductionLevel = 0.5f,
                       .autoNotch = on(5)});
    std::vector<float> out(demodulator.MaxOutput(kBlock));
    const std::size_t blocks = band.size() / kBlock;
    std::size_t block = 0;
    const double cpuStart = ThreadCpuSeconds();
    {
        const CoreShare share(state, kBlock / kInputRate);
        for (auto _ : state) {
            benchmark::DoNotOptimize(demodulator.Process({&band[block * kBlock], kBlock}, out));
            block = block + 1 == blocks ? 0 : block + 1;
        }
    }
    const double cpu = ThreadCpuSeconds() - cpuStart;
    state.counters["ns_per_sample"] =
        cpu * 1e9 / (static_cast<double>(state.iterations()) * static_cast<double>(kBlock));
}
BENCHMARK(BM_DemodReceiverTools)->DenseRange(0, 5);

}  // namespace

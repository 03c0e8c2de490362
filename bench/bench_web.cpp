// SPDX-License-Identifier: GPL-3.0-or-later
// The web receiver's coding per listener: a second of audio into IMA ADPCM, a
// waterfall row from the band's spectrum.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "CoreShare.hpp"
#include "web/ImaAdpcm.hpp"
#include "web/WaterfallRow.hpp"
#include "web/WebReceiverServer.hpp"

namespace {

void BM_WebAudioAdpcmSecond(benchmark::State& state) {
    std::vector<std::int16_t> audio(quendal::web::kWebAudioRate);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 2000.0f);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        audio[i] = static_cast<std::int16_t>(8000.0 * std::sin(0.5 * static_cast<double>(i)) +
                                             noise(random));
    }
    std::vector<std::uint8_t> out;
    out.reserve(audio.size());
    quendal::bench::CoreShare share(state, 1.0);
    for (auto _ : state) {
        out.clear();
        quendal::web::AdpcmState coder;
        quendal::web::EncodeAdpcm(audio, coder, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_WebAudioAdpcmSecond);

void BM_WebWaterfallRow(benchmark::State& state) {
    std::vector<float> spectrum(8192);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(-120.0f, 4.0f);
    for (float& level : spectrum) {
        level = noise(random);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(quendal::web::WaterfallFrame(spectrum, 1024).data());
    }
}
BENCHMARK(BM_WebWaterfallRow);

}  // namespace

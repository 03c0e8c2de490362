// SPDX-License-Identifier: GPL-3.0-or-later
// The web receiver's coding per listener: a second of audio into IMA ADPCM (and,
// to compare, into Opus), a waterfall row from the band's spectrum.
#include <benchmark/benchmark.h>

#ifdef QUENDAL_HAVE_OPUS
#include <opus.h>
#endif

#include <cmath>
#include <random>
#include <vector>

#include "CoreShare.hpp"
#include "web/ImaAdpcm.hpp"
#include "web/WaterfallRow.hpp"
#include "web/WebReceiverServer.hpp"

namespace {

// A second of a tone in noise at the page's audio rate.
std::vector<std::int16_t> ListenerSecond() {
    std::vector<std::int16_t> audio(quendal::web::kWebAudioRate);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 2000.0f);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        audio[i] = static_cast<std::int16_t>(8000.0 * std::sin(0.5 * static_cast<double>(i)) +
                                             noise(random));
    }
    return audio;
}

void BM_WebAudioAdpcmSecond(benchmark::State& state) {
    const std::vector<std::int16_t> audio = ListenerSecond();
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

#ifdef QUENDAL_HAVE_OPUS
// The same second through libopus in 20 ms frames, as the page's frames are, at
// the bitrate given and the encoder's full complexity (10) or a cheap one (0):
// the share of a core one listener would take, and the bits it would send.
void BM_WebAudioOpusSecond(benchmark::State& state) {
    const std::vector<std::int16_t> audio = ListenerSecond();
    constexpr int kFrame = quendal::web::kWebAudioRate / 50;
    int error = 0;
    OpusEncoder* encoder =
        opus_encoder_create(quendal::web::kWebAudioRate, 1, OPUS_APPLICATION_AUDIO, &error);
    if (error != OPUS_OK) {
        state.SkipWithError(opus_strerror(error));
        return;
    }
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(static_cast<opus_int32>(state.range(0))));
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(static_cast<opus_int32>(state.range(1))));
    std::vector<unsigned char> packet(4000);
    std::int64_t bytes = 0;
    {
        quendal::bench::CoreShare share(state, 1.0);
        for (auto _ : state) {
            for (std::size_t at = 0; at + kFrame <= audio.size(); at += kFrame) {
                bytes += opus_encode(encoder, audio.data() + at, kFrame, packet.data(),
                                     static_cast<opus_int32>(packet.size()));
            }
            benchmark::DoNotOptimize(packet.data());
        }
    }
    state.counters["kbit_s"] =
        static_cast<double>(bytes) * 8.0 / 1000.0 / static_cast<double>(state.iterations());
    opus_encoder_destroy(encoder);
}
BENCHMARK(BM_WebAudioOpusSecond)->Args({24000, 10})->Args({24000, 0})->Args({16000, 10});
#endif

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

// SPDX-License-Identifier: GPL-3.0-or-later
// The spectrum/waterfall widget's own work per spectrum (8192 bins into a
// 1000-pixel row, kept at the history's resolution as well) and per resize
// (the whole history drawn again), on a shown widget (offscreen) whose
// painting is left out: no events are processed.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <vector>

#include "band/SpectrumWaterfallView.hpp"

namespace {

std::vector<float> NoisySpectrum(std::size_t bins) {
    std::vector<float> spectrum(bins);
    for (std::size_t i = 0; i < bins; ++i) {
        spectrum[i] = -110.0F + 10.0F * static_cast<float>(std::sin(0.37 * i));
    }
    spectrum[bins / 3] = -30.0F;
    return spectrum;
}

void BM_WaterfallRow(benchmark::State& state) {
    quendal::band::SpectrumWaterfallView view;
    view.resize(1000, 600);
    view.show();
    const std::vector<float> spectrum = NoisySpectrum(8192);
    for (auto _ : state) {
        view.AddSpectrum(spectrum);
    }
}
BENCHMARK(BM_WaterfallRow);

void BM_WaterfallResize(benchmark::State& state) {
    quendal::band::SpectrumWaterfallView view;
    view.resize(1000, 600);
    view.show();
    const std::vector<float> spectrum = NoisySpectrum(8192);
    for (int i = 0; i < view.WaterfallArea().height(); ++i) {
        view.AddSpectrum(spectrum);
    }
    int width = 1000;
    for (auto _ : state) {
        width = width == 1000 ? 1001 : 1000;
        view.resize(width, 600);
    }
}
BENCHMARK(BM_WaterfallResize);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/ZoomSpectrum.hpp"

#include <cmath>
#include <stdexcept>

#include "dsp/FilterDesign.hpp"

namespace quendal::dsp {
namespace {

constexpr double kStopBandDb = 70.0;
constexpr double kPassFraction = 0.4;  // of the output rate, kept flat

// Hands the decimation back so that the check can run in the constructor's initialiser list,
// before the filter's length is computed by dividing by it.
std::size_t CheckedDecimation(double sampleRate, std::size_t decimation, double offsetHz) {
    if (decimation < 1) {
        throw std::invalid_argument("the zoom's decimation must be at least 1");
    }
    const double halfSpan = sampleRate / static_cast<double>(decimation) / 2.0;
    // At 48000 Hz and a decimation of 4 the half span is 6000 Hz, so offsets up to 18000 Hz either
    // way fit. The small margin absorbs rounding at the very edge.
    if (std::abs(offsetHz) + halfSpan > sampleRate / 2.0 + 1e-6) {
        throw std::invalid_argument("the zoomed stretch lies outside the band");
    }
    return decimation;
}

}  // namespace

std::size_t ZoomFilterTaps(std::size_t decimation) {
    // As a fraction of the input rate: a decimation of 10 gives 0.1 / 10 = 0.01, so more
    // decimation needs a longer filter.
    const double transition = (0.5 - kPassFraction) / static_cast<double>(decimation);
    return KaiserLength(kStopBandDb, transition);
}

ZoomSpectrum::ZoomSpectrum(double sampleRate, std::size_t decimation, double offsetHz,
                           std::size_t bins, std::size_t maxBlock, double spectraPerSecond)
    : sampleRate_(sampleRate),
      decimation_(CheckedDecimation(sampleRate, decimation, offsetHz)),
      offsetHz_(offsetHz),
      nco_(sampleRate),
      filter_(ZoomFilterTaps(decimation), maxBlock, decimation),
      analyzer_(bins),
      mixed_(maxBlock),
      decimated_(filter_.MaxOutput(maxBlock)) {
    // Negative, to move the stretch's centre down to 0 Hz.
    nco_.SetFrequency(-offsetHz);
    std::vector<float> taps(ZoomFilterTaps(decimation));
    // -6 dB half-way between the flat part and the output's Nyquist edge.
    const double cutoff = (kPassFraction + 0.5) / 2.0 / static_cast<double>(decimation);
    DesignLowPass(taps, cutoff, KaiserBeta(kStopBandDb));
    filter_.SetTaps(taps);
    // The analyzer sees decimated samples, so its hop follows from the span, not the input rate.
    analyzer_.SetHop(SpectrumAnalyzer::HopFor(SpanHz(), spectraPerSecond));
}

}  // namespace quendal::dsp

// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/ZoomSpectrum.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "dsp/FilterDesign.hpp"

namespace quendal::dsp {
namespace {

constexpr double kStopBandDb = 70.0;
// The span's share of the decimated band: the rest is margin for the roll-off.
constexpr double kShownFraction = 0.8;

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

std::size_t ZoomWorkingDecimation(std::size_t decimation) {
    return std::max<std::size_t>(
        1, static_cast<std::size_t>(std::floor(static_cast<double>(decimation) * kShownFraction)));
}

// Flat to the span's edge, span / 2; stopped from the decimated rate less that,
// where the first alias would fold back onto the span. In cycles per input sample.
std::size_t ZoomFilterTaps(std::size_t decimation) {
    const double transition = 1.0 / static_cast<double>(ZoomWorkingDecimation(decimation)) -
                              1.0 / static_cast<double>(decimation);
    return KaiserLength(kStopBandDb, transition);
}

namespace {

// The FFT's length that gives the decimated band bins as wide as the span's.
std::size_t ComputedBins(std::size_t decimation, std::size_t bins) {
    const double wider =
        static_cast<double>(decimation) / static_cast<double>(ZoomWorkingDecimation(decimation));
    return 2 * static_cast<std::size_t>(std::lround(static_cast<double>(bins) * wider / 2.0));
}

}  // namespace

ZoomSpectrum::ZoomSpectrum(double sampleRate, std::size_t decimation, double offsetHz,
                           std::size_t bins, std::size_t maxBlock, double spectraPerSecond)
    : sampleRate_(sampleRate),
      decimation_(CheckedDecimation(sampleRate, decimation, offsetHz)),
      offsetHz_(offsetHz),
      nco_(sampleRate),
      filter_(ZoomFilterTaps(decimation), maxBlock, ZoomWorkingDecimation(decimation)),
      analyzer_(ComputedBins(decimation, bins)),
      mixed_(maxBlock),
      decimated_(filter_.MaxOutput(maxBlock)),
      shownFrom_(bins),
      shownWeight_(bins),
      shown_(bins) {
    nco_.SetFrequency(-offsetHz);
    const std::size_t working = ZoomWorkingDecimation(decimation);
    std::vector<float> taps(ZoomFilterTaps(decimation));
    // -6 dB at the decimated band's edge, half-way between the span's edge and the first alias.
    DesignLowPass(taps, 0.5 / static_cast<double>(working), KaiserBeta(kStopBandDb));
    filter_.SetTaps(taps);
    const double computedRate = sampleRate / static_cast<double>(working);
    analyzer_.SetHop(SpectrumAnalyzer::HopFor(computedRate, spectraPerSecond));
    // Both spectra put bin 0 at -rate/2 and bin size/2 at 0 Hz.
    const double computedBinHz = computedRate / static_cast<double>(analyzer_.Size());
    const double shownBinHz = SpanHz() / static_cast<double>(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const double hz = (static_cast<double>(k) - static_cast<double>(bins / 2)) * shownBinHz;
        const double at = hz / computedBinHz + static_cast<double>(analyzer_.Size() / 2);
        const auto below = std::min(static_cast<std::size_t>(std::floor(at)), analyzer_.Size() - 2);
        shownFrom_[k] = below;
        shownWeight_[k] = static_cast<float>(at - static_cast<double>(below));
    }
}

std::span<const float> ZoomSpectrum::CutToSpan(std::span<const float> computed) {
    for (std::size_t k = 0; k < shown_.size(); ++k) {
        const float low = computed[shownFrom_[k]];
        shown_[k] = low + shownWeight_[k] * (computed[shownFrom_[k] + 1] - low);
    }
    return shown_;
}

}  // namespace quendal::dsp

#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include "dsp/Sample.hpp"
#include "dsp/SpectrumAnalyzer.hpp"

namespace quendal::dsp::testing {

// A complex tone A * exp(j * (2 pi f n / rate + phase)), computed in double.
inline std::vector<Sample> Tone(double rate, double hertz, double amplitude, std::size_t count,
                                double phase = 0.0) {
    std::vector<Sample> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = 2.0 * std::numbers::pi * hertz * static_cast<double>(n) / rate + phase;
        samples[n] = {static_cast<float>(amplitude * std::cos(t)),
                      static_cast<float>(amplitude * std::sin(t))};
    }
    return samples;
}

// The spectrum (dB, unaveraged) of the last `size` samples.
inline std::vector<float> SpectrumOf(std::span<const Sample> samples, std::size_t size = 8192,
                                     WindowShape window = WindowShape::BlackmanHarris) {
    SpectrumAnalyzer analyzer(size, window);
    const auto power = analyzer.Transform(samples.data() + samples.size() - size);
    return {power.begin(), power.end()};
}

// The strongest bin within +-halfWidth bins of `hertz`: a tone between two bin
// centres spreads over both.
inline float LevelAt(std::span<const float> spectrum, double hertz, double rate,
                     std::size_t halfWidth = 1) {
    const std::size_t size = spectrum.size();
    const std::size_t centre = BinOfFrequency(hertz, size, rate);
    float best = -1000.0f;
    for (std::size_t k = centre + size - halfWidth; k <= centre + size + halfWidth; ++k) {
        best = std::max(best, spectrum[k % size]);
    }
    return best;
}

inline std::size_t PeakBin(std::span<const float> spectrum) {
    return static_cast<std::size_t>(std::max_element(spectrum.begin(), spectrum.end()) -
                                    spectrum.begin());
}

// The circular distance between two bins.
inline std::size_t BinDistance(std::size_t a, std::size_t b, std::size_t size) {
    const std::size_t d = a > b ? a - b : b - a;
    return std::min(d, size - d);
}

}  // namespace quendal::dsp::testing

#pragma once

// Signals and measurements for the tests of the receiver's tools (meter,
// squelch, noise blanker, noise reduction, automatic notch).

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "DemodSignals.hpp"
#include "dsp/Demodulator.hpp"

namespace quendal::testing {

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Prints a measured figure beside the test's result (and records it in the
// XML report), so the report can quote what the tests saw.
inline void Measured(const std::string& what, double value, const std::string& unit = "dB") {
    std::cout << "[ measured ] " << what << ": " << value << " " << unit << "\n";
    ::testing::Test::RecordProperty(what, std::to_string(value));
}

inline double PowerDb(double power) {
    return 10.0 * std::log10(std::max(power, 1e-30));
}

// Adds complex white noise of the given RMS (total over the input band).
inline void AddNoise(std::vector<Sample>& iq, double rms, unsigned seed = 11) {
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0.0f, static_cast<float>(rms / std::numbers::sqrt2));
    for (Sample& s : iq) {
        s += Sample(gauss(random), gauss(random));
    }
}

// Adds a complex exponential (a carrier, or an SSB tone) from sample `from`
// up to `to`.
inline void AddCarrier(std::vector<Sample>& iq, double rate, double hz, double amplitude,
                       std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, iq.size());
    for (std::size_t n = from; n < to; ++n) {
        const double phase = kTwoPi * std::fmod(hz * static_cast<double>(n) / rate, 1.0);
        iq[n] += std::polar(static_cast<float>(amplitude), static_cast<float>(phase));
    }
}

// Clicks, as ignition or a switching supply makes them: bursts of a few
// microseconds (a decaying oscillation at a random frequency and phase) of
// the given peak amplitude, `perSecond` of them at jittered intervals.
inline std::size_t AddImpulses(std::vector<Sample>& iq, double rate, double perSecond,
                               double amplitude, unsigned seed = 5) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    constexpr double kDecaySeconds = 5e-6;
    const double spacing = rate / perSecond;
    std::size_t count = 0;
    for (double at = spacing * 0.5; at < static_cast<double>(iq.size()); at += spacing) {
        const auto start = static_cast<std::size_t>(at + (unit(random) - 0.5) * 0.5 * spacing);
        const double hz = (unit(random) - 0.5) * 0.8 * rate;
        const double phase = kTwoPi * unit(random);
        for (std::size_t n = 0; start + n < iq.size(); ++n) {
            const double t = static_cast<double>(n) / rate;
            const double envelope = amplitude * std::exp(-t / kDecaySeconds);
            if (envelope < amplitude * 1e-3) {
                break;
            }
            iq[start + n] += std::polar(static_cast<float>(envelope),
                                        static_cast<float>(phase + kTwoPi * hz * t));
        }
        ++count;
    }
    return count;
}

// A voice-like test signal: a tone that moves to another pitch every
// `segmentSeconds` (as speech does within a syllable or two), phase
// continuous, at these audio frequencies in turn.
inline std::vector<double> HoppingAudio(double rate, std::size_t count,
                                        const std::vector<double>& pitches, double segmentSeconds) {
    std::vector<double> audio(count);
    const auto segment = static_cast<std::size_t>(segmentSeconds * rate);
    double phase = 0.0;
    for (std::size_t n = 0; n < count; ++n) {
        const double hz = pitches[(n / segment) % pitches.size()];
        audio[n] = std::cos(phase);
        phase = std::fmod(phase + kTwoPi * hz / rate, kTwoPi);
    }
    return audio;
}

// The same as an SSB signal at `dialHz` (upper or lower sideband).
inline void AddSsb(std::vector<Sample>& iq, double rate, double dialHz, bool upper,
                   double amplitude, const std::vector<double>& pitches, double segmentSeconds) {
    const auto segment = static_cast<std::size_t>(segmentSeconds * rate);
    double phase = 0.0;
    for (std::size_t n = 0; n < iq.size(); ++n) {
        const double hz = dialHz + (upper ? 1.0 : -1.0) * pitches[(n / segment) % pitches.size()];
        iq[n] += std::polar(static_cast<float>(amplitude), static_cast<float>(phase));
        phase = std::fmod(phase + kTwoPi * hz / rate, kTwoPi);
    }
}

// Level of the `hz` component of audio[from, from + length) in dB (a
// Hann-weighted correlation: 0 dB for a sine of amplitude 1; neighbours a
// few times 2/length Hz away hardly count).
inline double ToneLevelDb(const std::vector<float>& audio, double rate, std::size_t from,
                          std::size_t length, double hz) {
    std::complex<double> sum;
    double weights = 0.0;
    for (std::size_t n = 0; n < length && from + n < audio.size(); ++n) {
        const double w = 0.5 - 0.5 * std::cos(kTwoPi * (static_cast<double>(n) + 0.5) /
                                              static_cast<double>(length));
        sum += w * static_cast<double>(audio[from + n]) *
               std::polar(1.0, -kTwoPi * hz * static_cast<double>(from + n) / rate);
        weights += w;
    }
    return 20.0 * std::log10(std::max(2.0 * std::abs(sum) / weights, 1e-15));
}

// Mean power of audio[from, to) in dB.
inline double AudioPowerDb(const std::vector<float>& audio, std::size_t from, std::size_t to) {
    double sum = 0.0;
    to = std::min(to, audio.size());
    for (std::size_t n = from; n < to; ++n) {
        sum += static_cast<double>(audio[n]) * audio[n];
    }
    return PowerDb(sum / static_cast<double>(std::max<std::size_t>(1, to - from)));
}

// Power of audio[from, from + size) outside `hz` +- halfWidthHz, in dB
// (Blackman-Harris window, power-normalised: a sine of amplitude 1 reads
// -3 dB wherever it is).
inline double PowerOutsideDb(const std::vector<float>& audio, std::size_t from, std::size_t size,
                             double rate, double hz, double halfWidthHz) {
    std::vector<float> windowed(size);
    double windowPower = 0.0;
    for (std::size_t n = 0; n < size; ++n) {
        const double x = kTwoPi * static_cast<double>(n) / static_cast<double>(size);
        const double w =
            0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        windowed[n] = static_cast<float>(audio.at(from + n) * w);
        windowPower += w * w;
    }
    std::vector<fftwf_complex> bins(size / 2 + 1);
    fftwf_plan plan =
        fftwf_plan_dft_r2c_1d(static_cast<int>(size), windowed.data(), bins.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    const double binHz = rate / static_cast<double>(size);
    double sum = 0.0;
    for (std::size_t k = 1; k < bins.size(); ++k) {
        if (std::fabs(static_cast<double>(k) * binHz - hz) > halfWidthHz) {
            sum += 2.0 * (static_cast<double>(bins[k][0]) * bins[k][0] +
                          static_cast<double>(bins[k][1]) * bins[k][1]);
        }
    }
    return PowerDb(sum / (windowPower * static_cast<double>(size)));
}

inline std::string ModeLabel(dsp::DemodMode mode) {
    return std::string(dsp::ModeName(mode));
}

}  // namespace quendal::testing

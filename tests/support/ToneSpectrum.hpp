/*
 * Turns a block of complex samples into power per frequency bin and answers where the strongest
 * tone lies and how strong it is. The constructor does all the transforming, and the queries
 * afterwards only read the stored bins, converting between hertz and bin index through the bin
 * width. Powers are not scaled by length or window, so levels compare only between spectra of
 * equal size.
 */
#pragma once

// A plain power spectrum for tests that look for tones (no FFT library needed): Blackman-Harris
// window, radix-2 FFT, bins from -fs/2 to +fs/2.

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace quendal::testing {

class ToneSpectrum {
public:
    // `samples.size()` must be a power of two.
    ToneSpectrum(const std::vector<std::complex<float>>& samples, double sampleRate)
        : rate(sampleRate), power(samples.size()) {
        const std::size_t n = samples.size();
        std::vector<std::complex<double>> x(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
            // The window fades to 0.00006 at the block's edge, so a tone between two bins leaks
            // little and a weak tone stays visible beside a strong one.
            const double window = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) -
                                  0.01168 * std::cos(3 * t);
            x[i] = std::complex<double>(samples[i].real(), samples[i].imag()) * window;
        }
        Fft(x);
        for (std::size_t k = 0; k < n; ++k) {
            // Shifted: index 0 is -fs/2.
            power[(k + n / 2) % n] = std::norm(x[k]);
        }
    }

    std::size_t Size() const { return power.size(); }
    double BinWidth() const { return rate / static_cast<double>(power.size()); }
    // With 1024 samples at 48000 Hz a bin is 46.875 Hz wide: index 512 is 0 Hz and index 0 is
    // -24000 Hz.
    double FrequencyOf(std::size_t index) const {
        return (static_cast<double>(index) - static_cast<double>(power.size() / 2)) * BinWidth();
    }

    // The frequency of the strongest bin.
    double PeakFrequency() const {
        std::size_t best = 0;
        for (std::size_t i = 1; i < power.size(); ++i) {
            if (power[i] > power[best]) {
                best = i;
            }
        }
        return FrequencyOf(best);
    }

    // The frequency of the strongest bin within `span` of `frequency`.
    double PeakFrequencyNear(double frequency, double span) const {
        const auto centre = static_cast<long>(std::lround(frequency / BinWidth())) +
                            static_cast<long>(power.size() / 2);
        const auto reach = static_cast<long>(std::lround(span / BinWidth()));
        long best = -1;
        // The range is clipped to the spectrum and does not wrap round. If nothing is left of it,
        // best stays -1 and the result is the frequency of index 0.
        for (long i = std::max(0L, centre - reach);
             i <= std::min(static_cast<long>(power.size()) - 1, centre + reach); ++i) {
            if (best < 0 ||
                power[static_cast<std::size_t>(i)] > power[static_cast<std::size_t>(best)]) {
                best = i;
            }
        }
        return FrequencyOf(static_cast<std::size_t>(std::max(best, 0L)));
    }

    // The strongest power within +-3 bins of `frequency`, in dB.
    double LevelDb(double frequency) const {
        const auto centre = static_cast<long>(std::lround(frequency / BinWidth())) +
                            static_cast<long>(power.size() / 2);
        // The floor keeps log10 away from zero: silence reads -300 dB.
        double best = 1e-30;
        for (long i = centre - 3; i <= centre + 3; ++i) {
            if (i >= 0 && i < static_cast<long>(power.size())) {
                best = std::max(best, power[static_cast<std::size_t>(i)]);
            }
        }
        return 10 * std::log10(best);
    }

private:
    // Works in place. The negative angle makes it the forward transform, so a tone of positive
    // frequency lands above the centre after the shift.
    static void Fft(std::vector<std::complex<double>>& x) {
        const std::size_t n = x.size();
        // Puts the samples in bit-reversed order, j being i with its bits mirrored: for n = 8,
        // index 1 swaps with 4 and 3 with 6. The test i < j swaps each pair once; without it the
        // second swap would undo the first.
        for (std::size_t i = 1, j = 0; i < n; ++i) {
            std::size_t bit = n >> 1;
            for (; j & bit; bit >>= 1) {
                j ^= bit;
            }
            j ^= bit;
            if (i < j) {
                std::swap(x[i], x[j]);
            }
        }
        // Joins neighbouring transforms of half the length into one of full length, until a single
        // one spans the block.
        for (std::size_t length = 2; length <= n; length <<= 1) {
            const double angle = -2 * std::numbers::pi / static_cast<double>(length);
            const std::complex<double> step(std::cos(angle), std::sin(angle));
            for (std::size_t i = 0; i < n; i += length) {
                std::complex<double> w(1);
                for (std::size_t k = 0; k < length / 2; ++k) {
                    const auto u = x[i + k];
                    const auto v = x[i + k + length / 2] * w;
                    x[i + k] = u + v;
                    x[i + k + length / 2] = u - v;
                    w *= step;
                }
            }
        }
    }

    double rate;
    std::vector<double> power;
};

}  // namespace quendal::testing

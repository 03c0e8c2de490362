/*
 * Computes in-place DFTs over a power-of-two number of complex values. The constructor builds the
 * twiddle table and the list of index pairs to exchange, and Forward and Inverse both run
 * Transform over those tables, differing only in the sign of the twiddles' imaginary part.
 * Transform first reorders the input into bit-reversed order and then merges ever longer
 * sub-transforms, so the result comes out in natural order.
 */
#include "dsp/Radix2Fft.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace quendal::dsp {

// Doubles from 1 until n is reached, so 5 gives 8 and 8 stays 8.
std::size_t NextPowerOfTwo(std::size_t n) {
    std::size_t p = 1;
    while (p < n) {
        p <<= 1;
    }
    return p;
}

Radix2Fft::Radix2Fft(std::size_t size) : size_(size) {
    if (size < 2 || (size & (size - 1)) != 0) {
        throw std::invalid_argument("Radix2Fft: the size must be a power of two, at least 2");
    }
    twiddles_.resize(size / 2);
    for (std::size_t k = 0; k < size / 2; ++k) {
        const double angle =
            -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
        twiddles_[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
    }
    // j counts in bit-reversed order alongside i: adding one at the top bit clears the set bits
    // below it in turn, then sets the first clear one. For size 8, j runs 4, 2, 6, 1, 5, 3, 7.
    for (std::size_t i = 1, j = 0; i < size; ++i) {
        std::size_t bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        // Storing a pair only when i < j exchanges it once; a second swap would undo the first.
        if (i < j) {
            swaps_.push_back(i);
            swaps_.push_back(j);
        }
    }
}

void Radix2Fft::Forward(std::complex<float>* data) const {
    Transform(data, false);
}

void Radix2Fft::Inverse(std::complex<float>* data) const {
    Transform(data, true);
}

void Radix2Fft::Transform(std::complex<float>* data, bool inverse) const {
    for (std::size_t s = 0; s < swaps_.size(); s += 2) {
        std::swap(data[swaps_[s]], data[swaps_[s + 1]]);
    }
    for (std::size_t length = 2; length <= size_; length <<= 1) {
        const std::size_t half = length / 2;
        // A stage of this length needs every stride-th entry of the one full-size table.
        const std::size_t stride = size_ / length;
        for (std::size_t start = 0; start < size_; start += length) {
            for (std::size_t k = 0; k < half; ++k) {
                const std::complex<float> w = twiddles_[k * stride];
                const float wr = w.real();
                const float wi = inverse ? -w.imag() : w.imag();
                const std::complex<float> b = data[start + k + half];
                // Written out: std::complex's operator* checks for infinities.
                const std::complex<float> v(b.real() * wr - b.imag() * wi,
                                            b.real() * wi + b.imag() * wr);
                const std::complex<float> u = data[start + k];
                data[start + k] = u + v;
                data[start + k + half] = u - v;
            }
        }
    }
}

}  // namespace quendal::dsp

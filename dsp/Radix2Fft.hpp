#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace quendal::dsp {

// A small in-place radix-2 FFT for the receiver tools' short transforms (a few
// hundred to a few thousand points, tens of times a second). The tables are
// made in the constructor; Forward and Inverse allocate nothing, need no
// planner lock (unlike FFTW's) and leave the object copyable.
class Radix2Fft {
public:
    // `size` must be a power of two, at least 2; std::invalid_argument otherwise.
    explicit Radix2Fft(std::size_t size);

    std::size_t Size() const { return size_; }

    // X[k] = sum x[n] exp(-j 2 pi k n / N), in place over Size() values.
    void Forward(std::complex<float>* data) const;
    // x[n] = sum X[k] exp(+j 2 pi k n / N), not divided by N.
    void Inverse(std::complex<float>* data) const;

private:
    void Transform(std::complex<float>* data, bool inverse) const;

    std::size_t size_;
    std::vector<std::complex<float>> twiddles_;  // exp(-j 2 pi k / N), k < N/2
    std::vector<std::size_t> swaps_;             // bit-reversal pairs, flattened
};

// The smallest power of two at least `n` (1 for 0).
std::size_t NextPowerOfTwo(std::size_t n);

}  // namespace quendal::dsp

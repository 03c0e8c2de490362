#pragma once

#include <complex>
#include <cstddef>

#include "dsp/Sample.hpp"

namespace quendal::dsp {

// Numerically controlled oscillator that mixes a block by exp(j*2*pi*f*t).
// The phasor is kept in double precision and renormalised once per block, so
// it neither drifts in frequency nor in amplitude over hours of running.
class Nco {
public:
    explicit Nco(double sampleRate) : sampleRate_(sampleRate) {}

    void SetFrequency(double hz);
    double Frequency() const { return frequency_; }

    // out[i] = in[i] * exp(j*phase); in and out may be the same.
    void Mix(const Sample* in, std::size_t count, Sample* out);
    // The oscillator's next value, advancing it by one sample. Call
    // Renormalise after each block of these.
    Sample Next();
    void Renormalise();

private:
    double sampleRate_;
    double frequency_ = 0.0;
    std::complex<double> phasor_{1.0, 0.0};
    std::complex<double> step_{1.0, 0.0};
};

}  // namespace quendal::dsp

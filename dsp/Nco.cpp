/*
 * Shifts a block in frequency by multiplying it with a phasor that turns by a fixed step per
 * sample; phase carries on across blocks and frequency changes.
 */
#include "dsp/Nco.hpp"

#include <cmath>
#include <numbers>

namespace quendal::dsp {

void Nco::SetFrequency(double hz) {
    frequency_ = hz;
    // At 48000 samples/s, 12000 Hz gives a quarter turn per sample.
    step_ = std::polar(1.0, 2.0 * std::numbers::pi * hz / sampleRate_);
}

void Nco::Mix(const Sample* in, std::size_t count, Sample* out) {
    std::complex<double> phasor = phasor_;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] =
            in[i] * Sample(static_cast<float>(phasor.real()), static_cast<float>(phasor.imag()));
        phasor *= step_;
    }
    phasor_ = phasor;
    Renormalise();
}

Sample Nco::Next() {
    const Sample value(static_cast<float>(phasor_.real()), static_cast<float>(phasor_.imag()));
    phasor_ *= step_;
    return value;
}

void Nco::Renormalise() {
    phasor_ /= std::abs(phasor_);
}

}  // namespace quendal::dsp

#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "dsp/Sample.hpp"

namespace quendal::dsp {

// FIR filter on complex samples, optionally decimating, with real or complex
// taps. Every buffer is sized at construction: SetTaps and Process allocate
// nothing, so both may run on the audio thread. The history always keeps the
// longest filter's worth of samples, so new taps apply mid-stream without a
// gap.
class FirFilter {
public:
    FirFilter(std::size_t maxTaps, std::size_t maxBlock, std::size_t decimation = 1);

    // Real taps (imag empty) or complex taps; at most maxTaps of them.
    void SetTaps(std::span<const float> real, std::span<const float> imag = {});
    void Reset();

    // Filters `count` (<= maxBlock) samples; returns the outputs written
    // (at most MaxOutput(count)).
    std::size_t Process(const Sample* in, std::size_t count, Sample* out);
    std::size_t MaxOutput(std::size_t count) const {
        return (count + decimation_ - 1) / decimation_;
    }

    std::size_t TapCount() const { return tapCount_; }
    std::size_t Decimation() const { return decimation_; }
    // Group delay in input samples (linear-phase taps).
    double DelaySamples() const { return (static_cast<double>(tapCount_) - 1.0) / 2.0; }

private:
    std::size_t maxTaps_;
    std::size_t maxBlock_;
    std::size_t decimation_;
    std::size_t tapCount_ = 0;
    bool complexTaps_ = false;
    // Taps stored reversed, so each output is a straight dot product.
    std::vector<float> tapsRe_;
    std::vector<float> tapsIm_;
    // [history of maxTaps-1 samples][block], split into I and Q for SIMD.
    std::vector<float> bufRe_;
    std::vector<float> bufIm_;
    // Samples to skip before the next output (decimation phase).
    std::size_t skip_ = 0;
};

}  // namespace quendal::dsp

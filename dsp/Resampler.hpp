#pragma once

#include <cstddef>
#include <vector>

namespace quendal::dsp {

// Rational polyphase resampler for real (audio) samples between two whole
// sample rates: up by L, low-pass, down by M, computing only the outputs
// kept. Buffers are sized at construction; Process allocates nothing.
class Resampler {
public:
    Resampler(int inputRate, int outputRate, std::size_t maxBlock, double attenuationDb = 80.0);

    // Resamples `count` (<= maxBlock) samples; writes at most MaxOutput(count).
    std::size_t Process(const float* in, std::size_t count, float* out);
    std::size_t MaxOutput(std::size_t count) const;
    void Reset();

    int Interpolation() const { return interpolation_; }
    int Decimation() const { return decimation_; }
    std::size_t TapsPerPhase() const { return tapsPerPhase_; }
    // Group delay in seconds.
    double DelaySeconds() const { return delaySeconds_; }

private:
    int interpolation_;
    int decimation_;
    std::size_t maxBlock_;
    std::size_t tapsPerPhase_ = 0;
    double delaySeconds_ = 0.0;
    // Phase p's taps, reversed, at [p * tapsPerPhase_].
    std::vector<float> phases_;
    // [history of tapsPerPhase_-1 samples][block]
    std::vector<float> buffer_;
    std::size_t newest_ = 0;  // block index of the newest input of the next output
    int phase_ = 0;
};

}  // namespace quendal::dsp

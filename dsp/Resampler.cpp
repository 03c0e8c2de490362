/*
 * Changes the sample rate of a stream of blocks by the reduced ratio L/M, using one low-pass
 * prototype split into L phases. Each output is the dot product of one phase's taps with a window
 * of the buffer, which holds the tail of earlier blocks in front of the current one. newest_ and
 * phase_ carry the output position across calls, so consecutive blocks join without a seam, and
 * Reset starts a new stream.
 */
#include "dsp/Resampler.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "dsp/FilterDesign.hpp"

namespace quendal::dsp {

Resampler::Resampler(int inputRate, int outputRate, std::size_t maxBlock, double attenuationDb)
    : maxBlock_(maxBlock) {
    if (inputRate <= 0 || outputRate <= 0 || maxBlock == 0) {
        throw std::invalid_argument("Resampler: rates and block size must be positive");
    }
    // Dividing out the common factor keeps the phase count small: 44100 to 48000 has a divisor of
    // 300, giving L = 160 and M = 147.
    const int common = std::gcd(inputRate, outputRate);
    interpolation_ = outputRate / common;
    decimation_ = inputRate / common;

    // The prototype runs at L * inputRate; it passes what both rates can carry
    // and leaves a transition of 30 % of the lower rate.
    const double upRate = static_cast<double>(interpolation_) * inputRate;
    const double lowerRate = std::min(inputRate, outputRate);
    const double transition = 0.3 * lowerRate / upRate;
    std::size_t length = KaiserLength(attenuationDb, transition);
    // Rounded up to a whole number of taps per phase, so every phase has the same length and the
    // table is a plain rectangle.
    tapsPerPhase_ = (length + static_cast<std::size_t>(interpolation_) - 1) /
                    static_cast<std::size_t>(interpolation_);
    length = tapsPerPhase_ * static_cast<std::size_t>(interpolation_);
    std::vector<float> prototype(length);
    DesignLowPass(prototype, 0.5 * lowerRate / upRate, KaiserBeta(attenuationDb), interpolation_);
    delaySeconds_ = (static_cast<double>(length) - 1.0) / 2.0 / upRate;

    phases_.assign(length, 0.0f);
    for (std::size_t p = 0; p < static_cast<std::size_t>(interpolation_); ++p) {
        for (std::size_t k = 0; k < tapsPerPhase_; ++k) {
            // Tap k of phase p weighs the input k samples older than the newest.
            phases_[p * tapsPerPhase_ + (tapsPerPhase_ - 1 - k)] =
                prototype[p + k * static_cast<std::size_t>(interpolation_)];
        }
    }
    // The zeroed history lets the first outputs be computed before any real samples precede them.
    buffer_.assign(tapsPerPhase_ - 1 + maxBlock, 0.0f);
}

// Rounds count * L / M up and adds one as margin for the carried position. One sample at L = 160,
// M = 147 gives 2 + 1 = 3.
std::size_t Resampler::MaxOutput(std::size_t count) const {
    const auto up = static_cast<std::size_t>(interpolation_);
    const auto down = static_cast<std::size_t>(decimation_);
    return (count * up + down - 1) / down + 1;
}

void Resampler::Reset() {
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    newest_ = 0;
    phase_ = 0;
}

std::size_t Resampler::Process(const float* in, std::size_t count, float* out) {
    if (count > maxBlock_) {
        throw std::length_error("Resampler: block larger than the resampler was made for");
    }
    const std::size_t history = tapsPerPhase_ - 1;
    std::copy(in, in + count, buffer_.begin() + static_cast<std::ptrdiff_t>(history));
    std::size_t written = 0;
    while (newest_ < count) {
        const float* taps = &phases_[static_cast<std::size_t>(phase_) * tapsPerPhase_];
        // The window ends at the newest input: with the history in front, block sample newest_
        // sits at buffer_[newest_ + history].
        const float* samples = &buffer_[newest_];
        float acc = 0.0f;
#pragma omp simd reduction(+ : acc)
        for (std::size_t k = 0; k < tapsPerPhase_; ++k) {
            acc += taps[k] * samples[k];
        }
        out[written++] = acc;
        // Steps M positions on the upsampled grid. With L = 160 and M = 147, phase 100 becomes
        // 247, which moves on one input and leaves phase 87.
        phase_ += decimation_;
        newest_ += static_cast<std::size_t>(phase_ / interpolation_);
        phase_ %= interpolation_;
    }
    // Makes the position relative to the next block. When decimating it can exceed zero, and those
    // inputs are then skipped.
    newest_ -= count;
    // Keeps the last history samples of history plus block, so a block shorter than the filter
    // still retains part of the older history.
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(count),
              buffer_.begin() + static_cast<std::ptrdiff_t>(count + history), buffer_.begin());
    return written;
}

}  // namespace quendal::dsp

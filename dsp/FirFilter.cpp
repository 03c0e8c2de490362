#include "dsp/FirFilter.hpp"

#include <algorithm>
#include <stdexcept>

namespace quendal::dsp {
namespace {

Sample DotRealTaps(const float* taps, const float* re, const float* im, std::size_t n) {
    float accRe = 0.0f;
    float accIm = 0.0f;
#pragma omp simd reduction(+ : accRe, accIm)
    for (std::size_t k = 0; k < n; ++k) {
        accRe += taps[k] * re[k];
        accIm += taps[k] * im[k];
    }
    return {accRe, accIm};
}

Sample DotComplexTaps(const float* tapsRe, const float* tapsIm, const float* re, const float* im,
                      std::size_t n) {
    float accRe = 0.0f;
    float accIm = 0.0f;
#pragma omp simd reduction(+ : accRe, accIm)
    for (std::size_t k = 0; k < n; ++k) {
        // The complex product (a + jb)(c + jd), with its real and imaginary parts summed
        // separately.
        accRe += tapsRe[k] * re[k] - tapsIm[k] * im[k];
        accIm += tapsRe[k] * im[k] + tapsIm[k] * re[k];
    }
    return {accRe, accIm};
}

// Called from the first member initialiser, so a maxTaps of 0 throws before maxTaps - 1 can wrap
// around in the buffer sizes.
std::size_t CheckedTaps(std::size_t maxTaps, std::size_t maxBlock, std::size_t decimation) {
    if (maxTaps == 0 || maxBlock == 0 || decimation == 0) {
        throw std::invalid_argument("FirFilter: taps, block size and decimation must be positive");
    }
    return maxTaps;
}

}  // namespace

FirFilter::FirFilter(std::size_t maxTaps, std::size_t maxBlock, std::size_t decimation)
    : maxTaps_(CheckedTaps(maxTaps, maxBlock, decimation)),
      maxBlock_(maxBlock),
      decimation_(decimation),
      tapsRe_(maxTaps, 0.0f),
      tapsIm_(maxTaps, 0.0f),
      bufRe_(maxTaps - 1 + maxBlock, 0.0f),
      bufIm_(maxTaps - 1 + maxBlock, 0.0f) {
    // Until SetTaps is called, a single tap of 1 passes samples through unchanged, apart from the
    // decimation.
    tapCount_ = 1;
    tapsRe_[0] = 1.0f;
}

void FirFilter::SetTaps(std::span<const float> real, std::span<const float> imag) {
    if (real.empty() || real.size() > maxTaps_ || (!imag.empty() && imag.size() != real.size())) {
        throw std::invalid_argument("FirFilter: tap count out of range");
    }
    tapCount_ = real.size();
    complexTaps_ = !imag.empty();
    // Only the first tapCount_ entries are rewritten; longer, older taps may remain beyond them
    // but are not read.
    std::reverse_copy(real.begin(), real.end(), tapsRe_.begin());
    if (complexTaps_) {
        std::reverse_copy(imag.begin(), imag.end(), tapsIm_.begin());
    }
}

void FirFilter::Reset() {
    std::fill(bufRe_.begin(), bufRe_.end(), 0.0f);
    std::fill(bufIm_.begin(), bufIm_.end(), 0.0f);
    skip_ = 0;
}

std::size_t FirFilter::Process(const Sample* in, std::size_t count, Sample* out) {
    if (count > maxBlock_) {
        throw std::length_error("FirFilter: block larger than the filter was made for");
    }
    const std::size_t history = maxTaps_ - 1;
    // The whole block is copied before any output is written, so out may be the same array as in.
    for (std::size_t i = 0; i < count; ++i) {
        bufRe_[history + i] = in[i].real();
        bufIm_[history + i] = in[i].imag();
    }
    std::size_t written = 0;
    std::size_t newest = skip_;
    // With newest at 0 and the longest filter, first is exactly 0; tapCount_ <= maxTaps_ keeps it
    // from going below the buffer.
    for (; newest < count; newest += decimation_) {
        // The dot product covers the tapCount_ samples ending at `newest`.
        const std::size_t first = history + newest + 1 - tapCount_;
        out[written++] =
            complexTaps_ ? DotComplexTaps(tapsRe_.data(), tapsIm_.data(), &bufRe_[first],
                                          &bufIm_[first], tapCount_)
                         : DotRealTaps(tapsRe_.data(), &bufRe_[first], &bufIm_[first], tapCount_);
    }
    // With decimation 4 and 10 samples from skip_ 0, outputs fall at 0, 4 and 8, newest ends at
    // 12, and the next block starts at index 2. A block shorter than skip_ gives no output and
    // just lowers it.
    skip_ = newest - count;
    // Source and destination overlap when the block is shorter than the history, which a
    // front-to-back copy towards the start handles.
    std::copy(bufRe_.begin() + static_cast<std::ptrdiff_t>(count),
              bufRe_.begin() + static_cast<std::ptrdiff_t>(count + history), bufRe_.begin());
    std::copy(bufIm_.begin() + static_cast<std::ptrdiff_t>(count),
              bufIm_.begin() + static_cast<std::ptrdiff_t>(count + history), bufIm_.begin());
    return written;
}

}  // namespace quendal::dsp

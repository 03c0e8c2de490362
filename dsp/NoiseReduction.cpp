#include "dsp/NoiseReduction.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace quendal::dsp {
namespace {

constexpr double kFrameSeconds = 0.02;
// After a reset (switched on, or the stream's start) the frames pass
// unchanged and unmeasured for this long: the silence of the empty frame,
// or of the filters ahead filling, would otherwise stay the minimum, and so
// the noise estimate, for the next 1.5 s.
constexpr double kLearnSeconds = 0.1;
// Smoothing of the periodogram from frame to frame (about 5 frames).
constexpr float kSmoothing = 0.8f;
// The minimum is taken over this long, in this many sub-windows.
constexpr double kMinimumSeconds = 1.5;
constexpr std::size_t kSubWindows = 8;
// The minimum of the smoothed periodogram lies below the mean noise power by
// about this factor (measured on white noise with this frame, window,
// smoothing and span; see the tests).
constexpr float kMinimumBias = 2.4f;
// The cap in frequency: the median of the neighbours within +-this, times
// kCapFactor.
constexpr double kCapHalfWidthHz = 400.0;
constexpr std::size_t kMaxCapBins = 32;
constexpr float kCapFactor = 2.0f;
// Weight of the last frame's clean estimate in the a-priori SNR.
constexpr float kDecisionDirected = 0.98f;

}  // namespace

NoiseReduction::NoiseReduction(double sampleRate)
    : sampleRate_(sampleRate),
      frame_(std::max<std::size_t>(
          64, NextPowerOfTwo(static_cast<std::size_t>(kFrameSeconds * sampleRate)))),
      hop_(frame_ / 2),
      bins_(frame_ / 2 + 1),
      fft_(frame_),
      window_(frame_),
      input_(frame_, 0.0f),
      output_(hop_, 0.0f),
      accumulator_(frame_, 0.0f),
      fill_(frame_ - hop_),
      spectrum_(frame_),
      power_(bins_),
      smoothed_(bins_),
      currentMin_(bins_),
      windowMins_(kSubWindows * bins_),
      noiseTime_(bins_),
      noise_(bins_),
      lastClean_(bins_),
      learnFrames_(static_cast<std::size_t>(
          std::ceil(kLearnSeconds * sampleRate / static_cast<double>(frame_ / 2)))),
      subWindows_(kSubWindows),
      subWindowFrames_(std::max<std::size_t>(
          1, static_cast<std::size_t>(std::lround(kMinimumSeconds * sampleRate /
                                                  static_cast<double>(hop_) / kSubWindows)))) {
    // The sine window, for analysis and synthesis: its square at half overlap
    // sums to 1, so with every gain 1 the audio comes back as it went in.
    for (std::size_t n = 0; n < frame_; ++n) {
        window_[n] = static_cast<float>(std::sin(std::numbers::pi * (static_cast<double>(n) + 0.5) /
                                                 static_cast<double>(frame_)));
    }
    SetLevel(level_);
    Reset();
}

void NoiseReduction::SetLevel(float level) {
    level_ = std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : 0.5f;
    gainFloor_ = static_cast<float>(std::pow(10.0, -level_ * kMaxReductionDb / 20.0));
}

void NoiseReduction::Reset() {
    std::fill(input_.begin(), input_.end(), 0.0f);
    std::fill(output_.begin(), output_.end(), 0.0f);
    std::fill(accumulator_.begin(), accumulator_.end(), 0.0f);
    fill_ = frame_ - hop_;
    std::fill(smoothed_.begin(), smoothed_.end(), 0.0f);
    std::fill(currentMin_.begin(), currentMin_.end(), std::numeric_limits<float>::max());
    std::fill(windowMins_.begin(), windowMins_.end(), std::numeric_limits<float>::max());
    std::fill(noiseTime_.begin(), noiseTime_.end(), 0.0f);
    std::fill(noise_.begin(), noise_.end(), 0.0f);
    std::fill(lastClean_.begin(), lastClean_.end(), 0.0f);
    subWindowAt_ = 0;
    framesInSubWindow_ = 0;
    framesSeen_ = 0;
}

double NoiseReduction::NoiseEstimate(double hz) const {
    const auto bin = static_cast<std::size_t>(
        std::clamp(std::lround(hz / sampleRate_ * static_cast<double>(frame_)), 0L,
                   static_cast<long>(bins_ - 1)));
    return noise_[bin];
}

void NoiseReduction::Process(float* audio, std::size_t count) {
    const std::size_t start = frame_ - hop_;  // where each hop of new samples begins
    for (std::size_t i = 0; i < count; ++i) {
        input_[fill_] = std::isfinite(audio[i]) ? audio[i] : 0.0f;
        audio[i] = output_[fill_ - start];
        if (++fill_ == frame_) {
            ProcessFrame();
            fill_ = start;
        }
    }
}

void NoiseReduction::ProcessFrame() {
    if (framesSeen_ < learnFrames_) {
        ++framesSeen_;
        for (std::size_t n = 0; n < frame_; ++n) {
            accumulator_[n] += input_[n] * window_[n] * window_[n];
        }
        FinishFrame();
        return;
    }
    for (std::size_t n = 0; n < frame_; ++n) {
        spectrum_[n] = {input_[n] * window_[n], 0.0f};
    }
    fft_.Forward(spectrum_.data());
    for (std::size_t k = 0; k < bins_; ++k) {
        power_[k] = std::norm(spectrum_[k]);
    }
    TrackNoise();

    for (std::size_t k = 0; k < bins_; ++k) {
        const float noise = std::max(noise_[k], 1e-30f);
        const float posterior = power_[k] / noise;
        const float prior = kDecisionDirected * lastClean_[k] +
                            (1.0f - kDecisionDirected) * std::max(posterior - 1.0f, 0.0f);
        const float gain = std::max(prior / (1.0f + prior), gainFloor_);
        lastClean_[k] = gain * gain * posterior;
        spectrum_[k] *= gain;
        if (k > 0 && k < frame_ - k) {
            spectrum_[frame_ - k] *= gain;
        }
    }
    fft_.Inverse(spectrum_.data());

    const float scale = 1.0f / static_cast<float>(frame_);
    for (std::size_t n = 0; n < frame_; ++n) {
        accumulator_[n] += spectrum_[n].real() * scale * window_[n];
    }
    FinishFrame();
}

void NoiseReduction::FinishFrame() {
    std::copy_n(accumulator_.begin(), hop_, output_.begin());
    std::copy(accumulator_.begin() + static_cast<std::ptrdiff_t>(hop_), accumulator_.end(),
              accumulator_.begin());
    std::fill(accumulator_.end() - static_cast<std::ptrdiff_t>(hop_), accumulator_.end(), 0.0f);
    std::copy(input_.begin() + static_cast<std::ptrdiff_t>(hop_), input_.end(), input_.begin());
}

void NoiseReduction::TrackNoise() {
    const bool first = framesSeen_ == learnFrames_;
    ++framesSeen_;
    for (std::size_t k = 0; k < bins_; ++k) {
        smoothed_[k] =
            first ? power_[k] : kSmoothing * smoothed_[k] + (1.0f - kSmoothing) * power_[k];
        currentMin_[k] = std::min(currentMin_[k], smoothed_[k]);
        float minimum = currentMin_[k];
        for (std::size_t u = 0; u < subWindows_; ++u) {
            minimum = std::min(minimum, windowMins_[u * bins_ + k]);
        }
        noiseTime_[k] = kMinimumBias * minimum;
    }
    if (++framesInSubWindow_ == subWindowFrames_) {
        framesInSubWindow_ = 0;
        std::copy(currentMin_.begin(), currentMin_.end(),
                  windowMins_.begin() + static_cast<std::ptrdiff_t>(subWindowAt_ * bins_));
        subWindowAt_ = (subWindowAt_ + 1) % subWindows_;
        std::fill(currentMin_.begin(), currentMin_.end(), std::numeric_limits<float>::max());
    }

    // The cap: a tone stands out from its neighbours, noise does not.
    const double binHz = sampleRate_ / static_cast<double>(frame_);
    const std::size_t half =
        std::clamp<std::size_t>(static_cast<std::size_t>(kCapHalfWidthHz / binHz), 2, kMaxCapBins);
    std::array<float, 2 * kMaxCapBins + 1> neighbours{};
    for (std::size_t k = 0; k < bins_; ++k) {
        const std::size_t from = k > half ? k - half : 0;
        const std::size_t to = std::min(k + half, bins_ - 1);
        const std::size_t n = to - from + 1;
        std::copy(noiseTime_.begin() + static_cast<std::ptrdiff_t>(from),
                  noiseTime_.begin() + static_cast<std::ptrdiff_t>(to + 1), neighbours.begin());
        const auto middle = neighbours.begin() + static_cast<std::ptrdiff_t>(n / 2);
        std::nth_element(neighbours.begin(), middle,
                         neighbours.begin() + static_cast<std::ptrdiff_t>(n));
        noise_[k] = std::min(noiseTime_[k], kCapFactor * *middle);
    }
}

}  // namespace quendal::dsp

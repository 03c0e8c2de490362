#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "dsp/Radix2Fft.hpp"

namespace quendal::dsp {

// Noise reduction on demodulated audio by spectral weighting: short-time
// spectra (about 20 ms, sine window, half overlapping), a noise estimate per
// frequency, a gain per frequency from the estimated signal-to-noise ratio,
// and overlap-add back to audio.
//
// The noise estimate is what is both steady in time and smooth in
// frequency: the minimum of the smoothed power over the last 1.5 s
// ("minimum statistics", which follows the noise through speech and slow
// changes of level), capped at twice the median of its neighbours within
// about +-400 Hz, so a steady tone (a carrier, a CW note) standing above
// the noise is never taken for noise. The gain is a Wiener gain on a
// "decision-directed" a-priori SNR (smoothed over frames, which keeps the
// residual noise free of "musical" twitter), never below a floor that the
// level sets: level 0 leaves the audio as it was (delayed), level 1 lowers
// the noise by up to kMaxReductionDb.
//
// Sized at construction for the sample rate; Process allocates nothing.
class NoiseReduction {
public:
    static constexpr double kMaxReductionDb = 24.0;

    explicit NoiseReduction(double sampleRate);

    // 0..1 (clamped; non-finite is 0.5).
    void SetLevel(float level);
    float Level() const { return level_; }
    void Reset();

    // Filters `count` samples in place; the audio comes out LatencySamples()
    // (one frame) later. For the first 0.1 s after a reset it passes
    // unchanged while the noise estimate starts.
    void Process(float* audio, std::size_t count);
    std::size_t LatencySamples() const { return frame_; }
    std::size_t FrameSize() const { return frame_; }

    // The current noise estimate of the bin nearest `hz`, as power per bin
    // of the windowed frame (for tests).
    double NoiseEstimate(double hz) const;

private:
    void ProcessFrame();
    void FinishFrame();
    void TrackNoise();

    double sampleRate_;
    std::size_t frame_;
    std::size_t hop_;
    std::size_t bins_;
    Radix2Fft fft_;
    float level_ = 0.5f;
    float gainFloor_;

    std::vector<float> window_;
    std::vector<float> input_;        // the latest frame_ samples, oldest first
    std::vector<float> output_;       // hop_ finished samples
    std::vector<float> accumulator_;  // overlap-add of frame_ samples
    std::size_t fill_;
    std::vector<std::complex<float>> spectrum_;

    // Per bin.
    std::vector<float> power_;       // this frame's |X|^2
    std::vector<float> smoothed_;    // smoothed over frames
    std::vector<float> currentMin_;  // minimum in the current sub-window
    std::vector<float> windowMins_;  // [sub-window][bin], a ring
    std::vector<float> noiseTime_;   // bias-compensated minimum
    std::vector<float> noise_;       // the estimate used
    std::vector<float> lastClean_;   // |G X|^2 of the last frame / noise
    std::size_t learnFrames_;
    std::size_t subWindows_;
    std::size_t subWindowFrames_;
    std::size_t subWindowAt_ = 0;
    std::size_t framesInSubWindow_ = 0;
    std::size_t framesSeen_ = 0;
};

}  // namespace quendal::dsp

#include "dsp/NoiseBlanker.hpp"

#include <algorithm>
#include <cmath>

namespace quendal::dsp {

NoiseBlanker::NoiseBlanker(double sampleRate)
    : coefficient_(static_cast<float>(1.0 - std::exp(-1.0 / (kAverageSeconds * sampleRate)))),
      guardSamples_(std::max<std::size_t>(
          1, static_cast<std::size_t>(std::ceil(kGuardSeconds * sampleRate)))),
      learnSamples_(static_cast<std::size_t>(kAverageSeconds * sampleRate)),
      longestImpulse_(static_cast<std::size_t>(kLongestImpulseSeconds * sampleRate)),
      delay_(guardSamples_) {}

void NoiseBlanker::SetThreshold(double timesAverage) {
    threshold_ = std::isfinite(timesAverage)
                     ? std::clamp(timesAverage, kMinThreshold, kMaxThreshold)
                     : kDefaultThreshold;
}

void NoiseBlanker::Reset() {
    learned_ = 0;
    average_ = 0.0f;
    std::fill(delay_.begin(), delay_.end(), Sample{});
    delayAt_ = 0;
    blankLeft_ = 0;
    overRun_ = 0;
    held_ = Sample{};
}

void NoiseBlanker::Process(Sample* data, std::size_t count) {
    const auto threshold = static_cast<float>(threshold_);
    const std::size_t delay = delay_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Sample x = data[i];
        float magnitude = std::sqrt(x.real() * x.real() + x.imag() * x.imag());
        const bool finite = std::isfinite(magnitude);
        if (!finite) {
            magnitude = 0.0f;
        }
        const float limit = threshold * average_;
        if (learned_ < learnSamples_) {
            ++learned_;
            average_ += coefficient_ * (magnitude - average_);
        } else {
            if (magnitude > limit) {
                // Blank from the oldest delayed sample (the guard before the
                // impulse) through the guard after it.
                blankLeft_ = delay + 1 + guardSamples_;
                ++overRun_;
            } else {
                overRun_ = 0;
            }
            if (overRun_ > longestImpulse_) {
                // Too long for an impulse: the level has risen (or the input
                // has come out of silence). Take it as the new average.
                average_ = magnitude;
                overRun_ = 0;
            } else {
                average_ += coefficient_ * (std::min(magnitude, limit) - average_);
            }
        }
        // The delay line: out goes the sample `delay` ago, in comes x.
        const Sample delayed = delay_[delayAt_];
        delay_[delayAt_] = finite ? x : Sample{};
        delayAt_ = delayAt_ + 1 == delay ? 0 : delayAt_ + 1;
        if (blankLeft_ > 0) {
            --blankLeft_;
            ++blanked_;
            data[i] = held_;
        } else {
            held_ = delayed;
            data[i] = delayed;
        }
    }
}

}  // namespace quendal::dsp

#pragma once

#include <cstddef>
#include <vector>

#include "dsp/Sample.hpp"

namespace quendal::dsp {

// An impulse noise blanker on complex I/Q: a sample whose magnitude exceeds
// `threshold` times the running average magnitude is an impulse (ignition,
// switching clicks, lightning); it and a short guard before and after it
// are replaced by the last clean sample.
//
// The demodulator runs it at the input rate, on the I/Q after the mixer has
// put the channel at 0 Hz and before the decimating filter. There an impulse
// is as short as it will ever be (a few samples) and stands highest above
// the average: after the decimating filter it would be smeared over the
// filter's length and lowered by the ratio of the bandwidths, so blanking it
// there would cut out more of the signal and find fewer impulses. And as the
// wanted signal lies near 0 Hz, holding the last clean sample for some tens
// of microseconds barely changes it. The price: the average is of the whole
// input band, so strong stations elsewhere in it raise the threshold.
//
// The running average learns from clipped magnitudes (never more than the
// threshold), so impulses hardly raise it. Anything over the threshold for
// longer than kLongestImpulseSeconds is no impulse but a real rise in level
// (a strong station keying up, the input coming out of silence): the average
// takes it at once. It learns for kAverageSeconds before it blanks
// anything. Allocates nothing after construction.
class NoiseBlanker {
public:
    static constexpr double kAverageSeconds = 0.02;
    static constexpr double kGuardSeconds = 20e-6;
    static constexpr double kLongestImpulseSeconds = 0.001;
    static constexpr double kDefaultThreshold = 10.0;
    static constexpr double kMinThreshold = 2.0;
    static constexpr double kMaxThreshold = 1000.0;

    explicit NoiseBlanker(double sampleRate);

    // Times the average magnitude; clamped to kMinThreshold..kMaxThreshold.
    void SetThreshold(double timesAverage);
    double Threshold() const { return threshold_; }
    void Reset();

    // Blanks impulses in place. The output is the input delayed by
    // DelaySamples() (the guard before an impulse).
    void Process(Sample* data, std::size_t count);
    std::size_t DelaySamples() const { return delay_.size(); }

    // Samples blanked since construction (for tests and a display).
    std::size_t BlankedSamples() const { return blanked_; }

private:
    double threshold_ = kDefaultThreshold;
    float coefficient_;
    std::size_t guardSamples_;
    std::size_t learnSamples_;
    std::size_t learned_ = 0;
    std::size_t longestImpulse_;
    std::size_t overRun_ = 0;
    float average_ = 0.0f;
    std::vector<Sample> delay_;  // ring of the newest DelaySamples() inputs
    std::size_t delayAt_ = 0;
    std::size_t blankLeft_ = 0;
    Sample held_{0.0f, 0.0f};
    std::size_t blanked_ = 0;
};

}  // namespace quendal::dsp

#include "dsp/IqCorrector.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "dsp/SampleRate.hpp"

namespace quendal::dsp {

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

}  // namespace

// sampleRate_ is declared first, so the other initialisers can use it. At 48000 Hz the DC
// coefficient is about 1/2400 and settling takes 24000 samples.
IqCorrector::IqCorrector(double sampleRate)
    : sampleRate_(CheckedSampleRate(sampleRate)),
      dcCoefficient_(
          static_cast<float>(1.0 - std::exp(-1.0 / (sampleRate_ * kDcTimeConstantSeconds)))),
      settlingSamples_(static_cast<std::size_t>(sampleRate_ * kSettlingSeconds)) {}

void IqCorrector::SetEstimateTimeConstant(double seconds) {
    estimateTimeConstant_ = std::clamp(seconds, 1e-3, 1e3);
}

void IqCorrector::Reset() {
    dc_ = {};
    samplesSinceReset_ = 0;
    // The next measured block then replaces the means instead of blending into them, so they need
    // no clearing here. Settings such as mode and manual balance survive a reset.
    statisticsValid_ = false;
    estimate_ = {};
}

void IqCorrector::Process(Sample* samples, std::size_t count) {
    if (count == 0) {
        return;
    }
    if (swap_) {
        for (std::size_t n = 0; n < count; ++n) {
            samples[n] = {samples[n].imag(), samples[n].real()};
        }
    }
    if (removeDc_) {
        const float k = dcCoefficient_;
        Sample dc = dc_;
        for (std::size_t n = 0; n < count; ++n) {
            // The tracker moves first and the updated level is subtracted from the same sample.
            dc += k * (samples[n] - dc);
            samples[n] -= dc;
        }
        dc_ = dc;
    }

    // Settling is counted in whole blocks: with 24000 samples to wait and blocks of 8192, three
    // are skipped and the fourth is measured.
    if (samplesSinceReset_ >= settlingSamples_) {
        UpdateEstimate(samples, count);
    } else {
        samplesSinceReset_ += count;
    }

    IqImbalance balance;
    switch (mode_) {
        case BalanceMode::Off:
            return;
        case BalanceMode::Manual:
            balance = manual_;
            break;
        case BalanceMode::Automatic:
            balance = estimate_;
            break;
    }
    // With Q = g * (sin(t) cos(p) + cos(t) sin(p)), sin(t) = (Q / g - I sin(p)) / cos(p).
    const double phase =
        std::clamp(static_cast<double>(balance.phaseDegrees), -89.0, 89.0) * kRadiansPerDegree;
    // The floor avoids a division by zero, as the limit of 89 degrees keeps the cosine away from
    // 0.
    const double gain = balance.gain > 1e-6f ? balance.gain : 1e-6;
    // A gain of 1.1 and a phase of 5 degrees give a qScale of about 0.913 and an iLeak of about
    // 0.087.
    const auto qScale = static_cast<float>(1.0 / (gain * std::cos(phase)));
    const auto iLeak = static_cast<float>(std::tan(phase));
    if (qScale == 1.0f && iLeak == 0.0f) {
        return;
    }
    for (std::size_t n = 0; n < count; ++n) {
        samples[n].imag(qScale * samples[n].imag() - iLeak * samples[n].real());
    }
}

void IqCorrector::UpdateEstimate(const Sample* samples, std::size_t count) {
    double ii = 0.0;
    double qq = 0.0;
    double iq = 0.0;
    for (std::size_t n = 0; n < count; ++n) {
        const double i = samples[n].real();
        const double q = samples[n].imag();
        ii += i * i;
        qq += q * q;
        iq += i * q;
    }
    const double scale = 1.0 / static_cast<double>(count);
    ii *= scale;
    qq *= scale;
    iq *= scale;
    if (!std::isfinite(ii + qq + iq)) {
        return;  // one bad block must not poison the average for good
    }
    if (statisticsValid_) {
        const double seconds = static_cast<double>(count) / sampleRate_;
        // Weighting by the block's duration keeps the time constant the same for any block size:
        // 0.1 s against 1 s gives about 0.095.
        const double weight = 1.0 - std::exp(-seconds / estimateTimeConstant_);
        meanII_ += weight * (ii - meanII_);
        meanQQ_ += weight * (qq - meanQQ_);
        meanIQ_ += weight * (iq - meanIQ_);
    } else {
        meanII_ = ii;
        meanQQ_ = qq;
        meanIQ_ = iq;
        statisticsValid_ = true;
    }
    // Silence (or a dead channel) says nothing about the balance.
    constexpr double kSilence = 1e-20;
    // Returning here keeps the previous estimate and avoids dividing by a zero mean.
    if (meanII_ < kSilence || meanQQ_ < kSilence) {
        return;
    }
    // With I = cos(t) and Q = g * sin(t + p), the means are 1/2, g^2/2 and g * sin(p)/2, so the
    // power ratio gives g and the normalised cross term gives sin(p).
    const double gain = std::sqrt(meanQQ_ / meanII_);
    // Rounding could push the ratio just past 1, where asin returns NaN.
    const double sinPhase = std::clamp(meanIQ_ / std::sqrt(meanII_ * meanQQ_), -1.0, 1.0);
    estimate_.gain = std::clamp(static_cast<float>(gain), kMinEstimatedGain, kMaxEstimatedGain);
    estimate_.phaseDegrees = std::clamp(static_cast<float>(std::asin(sinPhase) / kRadiansPerDegree),
                                        -kMaxEstimatedPhaseDegrees, kMaxEstimatedPhaseDegrees);
}

}  // namespace quendal::dsp

#include "dsp/Squelch.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/SignalMeter.hpp"

namespace quendal::dsp {
namespace {

// The detector's averaging: 5/width, within 2..50 ms (2 ms for SSB and AM,
// 10 ms for CW 500 Hz, 50 ms for CW 100 Hz). Noise averaged over fewer
// cycles of its bandwidth fluctuates enough to cross a threshold set a few
// dB over it. A station well over the threshold still opens the squelch
// within a small fraction of this (1% of it for one 20 dB over).
constexpr double kMinAveragingSeconds = 0.002;
constexpr double kMaxAveragingSeconds = 0.050;
constexpr double kAveragingCycles = 5.0;

}  // namespace

Squelch::Squelch(double sampleRate)
    : sampleRate_(sampleRate),
      hangSamples_(static_cast<std::size_t>(std::lround(kHangSeconds * sampleRate))),
      rampStep_(static_cast<float>(1.0 / std::max(1.0, kRampSeconds * sampleRate))) {
    SetThresholdDbfs(thresholdDbfs_);
    SetBandwidthHz(2700.0);
}

void Squelch::SetThresholdDbfs(double thresholdDbfs) {
    thresholdDbfs_ =
        std::isfinite(thresholdDbfs) ? std::clamp(thresholdDbfs, kMeterFloorDbfs, 20.0) : -100.0;
    // Powers below float's range open on anything: keep them representable.
    openPower_ = std::max(static_cast<float>(std::pow(10.0, thresholdDbfs_ / 10.0)), 1e-30f);
    closePower_ = std::max(
        static_cast<float>(std::pow(10.0, (thresholdDbfs_ - kHysteresisDb) / 10.0)), 1e-30f);
}

void Squelch::SetBandwidthHz(double widthHz) {
    const double seconds =
        std::isfinite(widthHz) && widthHz > 0.0
            ? std::clamp(kAveragingCycles / widthHz, kMinAveragingSeconds, kMaxAveragingSeconds)
            : kMaxAveragingSeconds;
    coefficient_ = static_cast<float>(1.0 - std::exp(-1.0 / (seconds * sampleRate_)));
}

void Squelch::Reset() {
    power_ = 0.0f;
    open_ = false;
    hangLeft_ = 0;
    gain_ = 0.0f;
}

double Squelch::PowerDbfs() const {
    return power_ > 0.0f ? std::max(10.0 * std::log10(power_), kMeterFloorDbfs) : kMeterFloorDbfs;
}

void Squelch::Process(const Sample* passband, float* audio, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float p =
            passband[i].real() * passband[i].real() + passband[i].imag() * passband[i].imag();
        power_ += coefficient_ * (p - power_);
        if (!std::isfinite(power_)) {
            power_ = 0.0f;
        }
        if (power_ >= openPower_) {
            open_ = true;
            hangLeft_ = hangSamples_;
        } else if (open_ && power_ < closePower_) {
            if (hangLeft_ > 0) {
                --hangLeft_;
            } else {
                open_ = false;
            }
        } else if (open_) {
            hangLeft_ = hangSamples_;  // within the hysteresis: still a signal
        }
        gain_ = open_ ? std::min(gain_ + rampStep_, 1.0f) : std::max(gain_ - rampStep_, 0.0f);
        // A smooth step (3g^2 - 2g^3): no corner at either end of the fade.
        const float shaped = gain_ * gain_ * (3.0f - 2.0f * gain_);
        audio[i] = gain_ > 0.0f ? audio[i] * shaped : 0.0f;
    }
}

}  // namespace quendal::dsp

#pragma once

#include <cstddef>

#include "dsp/Sample.hpp"

namespace quendal::dsp {

// A power squelch: silences the audio while the power in the passband stays
// below a threshold. The threshold is in dBFS of passband power, the same
// units as SignalMeter's reading of the same samples (a caller that shows
// dBm or S-units converts back with the calibration and attenuator).
//
// The detector averages the passband power over a few milliseconds (2 ms
// for SSB, AM and FM, longer for narrow CW filters, whose noise fluctuates
// more), so the squelch opens within a few ms of a station's arrival. It
// closes once the power has stayed below the threshold less a little
// hysteresis for the hang time, so it does not chop between syllables. The
// audio fades in and out over a couple of milliseconds; once closed the
// audio is exactly zero.
class Squelch {
public:
    static constexpr double kHangSeconds = 0.2;
    static constexpr double kHysteresisDb = 2.0;
    static constexpr double kRampSeconds = 0.002;

    explicit Squelch(double sampleRate);

    void SetThresholdDbfs(double thresholdDbfs);
    double ThresholdDbfs() const { return thresholdDbfs_; }
    // The width of the filter ahead of it, which sets the detector's averaging.
    void SetBandwidthHz(double widthHz);
    // Closed, with the detector cleared.
    void Reset();

    // Measures `passband` and gates `audio` sample by sample (the two in
    // step: audio[i] is what passband[i] made).
    void Process(const Sample* passband, float* audio, std::size_t count);

    bool IsOpen() const { return open_; }
    // The detector's power, in dBFS.
    double PowerDbfs() const;

private:
    double sampleRate_;
    double thresholdDbfs_ = -100.0;
    float openPower_ = 0.0f;
    float closePower_ = 0.0f;
    float coefficient_ = 1.0f;
    float power_ = 0.0f;
    bool open_ = false;
    std::size_t hangSamples_;
    std::size_t hangLeft_ = 0;
    float rampStep_;
    float gain_ = 0.0f;  // 0 closed .. 1 open, before shaping
};

}  // namespace quendal::dsp

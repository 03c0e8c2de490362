/*
 * Levels audio in place by following its envelope and scaling each sample towards kTargetLevel. A
 * louder sample pulls the envelope up and restarts the hang time; the envelope decays only once
 * that has run out.
 */
#include "dsp/Agc.hpp"

#include <algorithm>
#include <cmath>

namespace quendal::dsp {
namespace {

// The share of the remaining distance covered per sample: 0.002 s at 48000 Hz spans 96 samples and
// gives about 0.0104.
float Coefficient(double timeConstantSeconds, double sampleRate) {
    return static_cast<float>(1.0 - std::exp(-1.0 / (timeConstantSeconds * sampleRate)));
}

}  // namespace

Agc::Agc(double sampleRate) : sampleRate_(sampleRate) {
    SetMode(AgcMode::Off);
}

// Leaves the envelope and the running hang count alone; Reset clears those.
void Agc::SetMode(AgcMode mode) {
    mode_ = mode;
    // Time constants as on common HF receivers: slow for SSB voice, fast for
    // CW and quickly fading signals.
    const bool slow = mode == AgcMode::Slow;
    attack_ = Coefficient(0.002, sampleRate_);
    release_ = Coefficient(slow ? 1.0 : 0.1, sampleRate_);
    hangSamples_ = static_cast<std::size_t>((slow ? 0.5 : 0.1) * sampleRate_);
}

void Agc::Reset() {
    envelope_ = 0.0f;
    hangLeft_ = 0;
}

float Agc::Gain() const {
    if (mode_ == AgcMode::Off) {
        return 1.0f;
    }
    // The lower bound on the envelope caps the gain at kMaxGain and avoids dividing by zero in
    // silence.
    return kTargetLevel / std::max(envelope_, kTargetLevel / kMaxGain);
}

void Agc::Process(float* audio, std::size_t count) {
    if (mode_ == AgcMode::Off) {
        return;
    }
    const float floor = kTargetLevel / kMaxGain;
    for (std::size_t i = 0; i < count; ++i) {
        const float level = std::fabs(audio[i]);
        if (level > envelope_) {
            envelope_ += attack_ * (level - envelope_);
            hangLeft_ = hangSamples_;
        } else if (hangLeft_ > 0) {
            --hangLeft_;
        } else {
            envelope_ -= release_ * envelope_;
        }
        audio[i] *= kTargetLevel / std::max(envelope_, floor);
    }
}

}  // namespace quendal::dsp

#pragma once

#include <cstddef>

namespace quendal::dsp {

enum class AgcMode { Off, Slow, Fast };

// Automatic gain control on demodulated audio: a peak follower with a fast
// attack, a hang time and an exponential release, so the level stays put
// between syllables (Slow) or follows fading quickly (Fast).
class Agc {
public:
    // Target peak level of the audio and the most gain applied to weak signals.
    static constexpr float kTargetLevel = 0.3f;
    static constexpr float kMaxGain = 10000.0f;  // 80 dB

    explicit Agc(double sampleRate);

    void SetMode(AgcMode mode);
    AgcMode Mode() const { return mode_; }
    void Reset();
    // Scales `count` samples in place. With the AGC off the gain is 1.
    void Process(float* audio, std::size_t count);
    float Gain() const;

private:
    double sampleRate_;
    AgcMode mode_ = AgcMode::Off;
    float attack_ = 0.0f;
    float release_ = 0.0f;
    std::size_t hangSamples_ = 0;
    float envelope_ = 0.0f;
    std::size_t hangLeft_ = 0;
};

}  // namespace quendal::dsp

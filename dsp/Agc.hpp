#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace quendal::dsp {

// The AGC's presets, numbered as the settings file keeps them (Off, Slow and
// Fast were there first); User runs on the operator's own times.
enum class AgcMode { Off, Slow, Fast, Medium, User };

// Every preset, in the order the operator is offered them, and its name there
// ("Off", "Fast", "Medium", "Slow", "User").
inline constexpr AgcMode kAgcModes[] = {AgcMode::Off, AgcMode::Fast, AgcMode::Medium, AgcMode::Slow,
                                        AgcMode::User};
std::string_view AgcModeName(AgcMode mode);

// How fast the gain moves. Attack: the gain is all the way down (within
// 0.2 dB) when a louder sample comes out, having started that long before it
// (the audio is delayed by the attack). Hang: how long the gain holds after
// the signal falls. Decay: after the hang, the gain rises 40 dB in that time.
struct AgcTimes {
    double attackMs;
    double hangMs;
    double decayMs;

    bool operator==(const AgcTimes&) const = default;
};

// What the AGC does: its preset, the operator's own times (used by User),
// the threshold and the manual gain.
//
// The threshold is the knee: a signal at or below it gets the most gain
// (the target level over the threshold) and no more, so that a weaker one,
// and the noise in a pause, are not raised to the target. In dBFS of the
// detected audio's peak: a carrier of amplitude A (what the meter reads for
// it) detects to a peak of A in CW and SSB.
//
// The manual gain is the gain with the AGC off.
struct AgcSettings {
    static constexpr double kMinAttackMs = 1.0;
    static constexpr double kMaxAttackMs = 20.0;
    static constexpr double kMaxHangMs = 5000.0;
    static constexpr double kMinDecayMs = 20.0;
    static constexpr double kMaxDecayMs = 10000.0;
    static constexpr double kMinThresholdDbfs = -140.0;
    static constexpr double kMaxThresholdDbfs = 0.0;
    static constexpr double kDefaultThresholdDbfs = -70.0;
    static constexpr double kMinManualGainDb = -20.0;
    static constexpr double kMaxManualGainDb = 100.0;

    AgcSettings() = default;
    // A preset with everything else as it starts: how the demodulator's
    // settings name the AGC in most places.
    AgcSettings(AgcMode preset) : mode(preset) {}  // NOLINT(google-explicit-constructor)

    AgcMode mode = AgcMode::Medium;
    AgcTimes own{2.0, 250.0, 1000.0};
    double thresholdDbfs = kDefaultThresholdDbfs;
    double manualGainDb = 0.0;

    bool operator==(const AgcSettings&) const = default;
};

// The times a preset runs on (User: the settings' own; Off: Medium's, unused).
AgcTimes AgcTimesOf(const AgcSettings& settings);
// The settings within their ranges: times, threshold and gain clamped, an
// unknown preset Medium, anything not finite back to where it starts. The
// one place where AGC settings are checked, wherever they come from.
AgcSettings ClampedAgcSettings(const AgcSettings& settings);

// Automatic gain control on demodulated audio, as good receivers do it: a
// peak detector that looks ahead by the attack time (so the gain is down
// before a loud sample comes out, with no overshoot), holds for the hang
// time, then lets the gain rise at the decay's rate, never above the
// threshold's. The audio comes out delayed by DelaySamples() while the AGC
// is on; off, it is only scaled by the manual gain.
//
// Sized at construction for the longest attack; Apply and Process allocate
// nothing.
class Agc {
public:
    // The level a signal above the threshold is brought to (peak).
    static constexpr float kTargetLevel = 0.3f;

    explicit Agc(double sampleRate);

    // Takes new settings between blocks, clamped by ClampedAgcSettings.
    void Apply(const AgcSettings& settings);
    const AgcSettings& Settings() const { return settings_; }
    // Forgets the signal: the gain starts again from the most.
    void Reset();
    // Scales the audio in place; with the AGC on, delayed by DelaySamples().
    void Process(std::span<float> audio);
    // The gain of the sample that came out last.
    float Gain() const;
    std::size_t DelaySamples() const { return delay_; }

private:
    void Run(std::span<float> audio);
    void ClearLookAhead();

    double sampleRate_;
    AgcSettings settings_;
    std::size_t delay_ = 0;
    float attack_ = 0.0f;  // per-sample step towards a higher peak
    float decay_ = 1.0f;   // per-sample factor on the envelope after the hang
    std::size_t hangSamples_ = 0;
    float knee_ = 1.0f;  // the threshold as a level
    float manualGain_ = 1.0f;

    // The audio waiting to come out, and the running maximum of its
    // magnitudes (a queue of candidates, decreasing, each with the sample
    // count at which it leaves the window).
    std::vector<float> delayLine_;
    std::size_t delayAt_ = 0;
    struct Candidate {
        float level;
        std::size_t leaves;
    };
    std::vector<Candidate> peaks_;
    std::size_t peaksFront_ = 0;
    std::size_t peaksCount_ = 0;
    std::size_t clock_ = 0;

    float envelope_ = 0.0f;
    std::size_t hangLeft_ = 0;
};

}  // namespace quendal::dsp

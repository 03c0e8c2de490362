#include "dsp/Agc.hpp"

#include <algorithm>
#include <cmath>

namespace quendal::dsp {
namespace {

// The presets' times: attack, hang and decay (40 dB) in ms. Fast follows
// fading and a CW operator's keying; Medium holds through the gaps between
// words; Slow through a voice's pauses.
constexpr AgcTimes kFast{2.0, 50.0, 250.0};
constexpr AgcTimes kMedium{2.0, 250.0, 1000.0};
constexpr AgcTimes kSlow{2.0, 500.0, 3000.0};

// The decay's span: the gain rises this many dB in the decay time.
constexpr double kDecaySpanDb = 40.0;
// The look-ahead is this many time constants of the attack: the gain is
// within 0.2 dB of where it goes when the loud sample comes out.
constexpr double kAttackTimeConstants = 4.0;

double Within(double value, double lowest, double highest, double fallback) {
    return std::isfinite(value) ? std::clamp(value, lowest, highest) : fallback;
}

float FromDb(double db) {
    return static_cast<float>(std::pow(10.0, db / 20.0));
}

std::size_t Samples(double milliseconds, double sampleRate) {
    return static_cast<std::size_t>(std::lround(milliseconds * 1e-3 * sampleRate));
}

}  // namespace

std::string_view AgcModeName(AgcMode mode) {
    switch (mode) {
        case AgcMode::Off:
            return "Off";
        case AgcMode::Fast:
            return "Fast";
        case AgcMode::Medium:
            return "Medium";
        case AgcMode::Slow:
            return "Slow";
        case AgcMode::User:
            return "User";
    }
    return "Medium";
}

AgcTimes AgcTimesOf(const AgcSettings& settings) {
    switch (settings.mode) {
        case AgcMode::Fast:
            return kFast;
        case AgcMode::Slow:
            return kSlow;
        case AgcMode::User:
            return settings.own;
        case AgcMode::Off:
        case AgcMode::Medium:
            break;
    }
    return kMedium;
}

AgcSettings ClampedAgcSettings(const AgcSettings& requested) {
    const AgcSettings defaults;
    AgcSettings next = requested;
    switch (next.mode) {
        case AgcMode::Off:
        case AgcMode::Slow:
        case AgcMode::Fast:
        case AgcMode::Medium:
        case AgcMode::User:
            break;
        default:
            next.mode = defaults.mode;
    }
    next.own.attackMs = Within(next.own.attackMs, AgcSettings::kMinAttackMs,
                               AgcSettings::kMaxAttackMs, defaults.own.attackMs);
    next.own.hangMs = Within(next.own.hangMs, 0.0, AgcSettings::kMaxHangMs, defaults.own.hangMs);
    next.own.decayMs = Within(next.own.decayMs, AgcSettings::kMinDecayMs, AgcSettings::kMaxDecayMs,
                              defaults.own.decayMs);
    next.thresholdDbfs = Within(next.thresholdDbfs, AgcSettings::kMinThresholdDbfs,
                                AgcSettings::kMaxThresholdDbfs, defaults.thresholdDbfs);
    next.manualGainDb = Within(next.manualGainDb, AgcSettings::kMinManualGainDb,
                               AgcSettings::kMaxManualGainDb, defaults.manualGainDb);
    return next;
}

Agc::Agc(double sampleRate)
    : sampleRate_(sampleRate),
      delayLine_(Samples(AgcSettings::kMaxAttackMs, sampleRate) + 1, 0.0f),
      peaks_(delayLine_.size() + 1) {
    Apply(AgcSettings(AgcMode::Off));
}

void Agc::Apply(const AgcSettings& settings) {
    settings_ = ClampedAgcSettings(settings);
    const AgcTimes times = AgcTimesOf(settings_);
    const bool on = settings_.mode != AgcMode::Off;
    const std::size_t delay =
        on ? std::clamp<std::size_t>(Samples(times.attackMs, sampleRate_), 1, delayLine_.size())
           : 0;
    if (delay != delay_) {
        // A new look-ahead starts from silence: a few ms, once.
        delay_ = delay;
        ClearLookAhead();
    }
    const double timeConstant = static_cast<double>(delay_) / kAttackTimeConstants;
    attack_ = static_cast<float>(1.0 - std::exp(-1.0 / std::max(timeConstant, 1.0)));
    hangSamples_ = Samples(times.hangMs, sampleRate_);
    decay_ = static_cast<float>(
        std::pow(10.0, -kDecaySpanDb / 20.0 / (times.decayMs * 1e-3 * sampleRate_)));
    knee_ = FromDb(settings_.thresholdDbfs);
    manualGain_ = FromDb(settings_.manualGainDb);
}

void Agc::Reset() {
    envelope_ = 0.0f;
    hangLeft_ = 0;
    ClearLookAhead();
}

void Agc::ClearLookAhead() {
    std::fill(delayLine_.begin(), delayLine_.end(), 0.0f);
    delayAt_ = 0;
    peaksFront_ = 0;
    peaksCount_ = 0;
}

float Agc::Gain() const {
    if (settings_.mode == AgcMode::Off) {
        return manualGain_;
    }
    return kTargetLevel / std::max(envelope_, knee_);
}

void Agc::Process(std::span<float> audio) {
    if (settings_.mode != AgcMode::Off) {
        Run(audio);
        return;
    }
    if (manualGain_ != 1.0f) {
        for (float& sample : audio) {
            sample *= manualGain_;
        }
    }
}

void Agc::Run(std::span<float> audio) {
    const std::size_t capacity = peaks_.size();
    const std::size_t window = delay_ + 1;  // the sample leaving and those behind it
    // Wrapped by comparison: a division per sample cost more than the rest of the loop.
    const auto before = [capacity](std::size_t at) { return at == 0 ? capacity - 1 : at - 1; };
    const auto after = [capacity](std::size_t at) { return at + 1 == capacity ? 0 : at + 1; };
    std::size_t back = peaksFront_ + peaksCount_;  // one past the newest candidate
    back -= back >= capacity ? capacity : 0;
    for (float& sample : audio) {
        // The window's peak: candidates no larger than the newcomer can never
        // be the peak again, and the oldest leaves when its time is up.
        const float level = std::fabs(sample);
        while (peaksCount_ > 0 && peaks_[before(back)].level <= level) {
            back = before(back);
            --peaksCount_;
        }
        peaks_[back] = {level, clock_ + window};
        back = after(back);
        ++peaksCount_;
        if (peaks_[peaksFront_].leaves <= clock_) {
            peaksFront_ = after(peaksFront_);
            --peaksCount_;
        }
        ++clock_;
        const float peak = peaks_[peaksFront_].level;

        if (peak >= envelope_) {
            envelope_ += attack_ * (peak - envelope_);
            hangLeft_ = hangSamples_;
        } else if (hangLeft_ > 0) {
            --hangLeft_;
        } else {
            // Never under the peak at hand, nor under the knee, where the gain
            // stops anyway (and the envelope would fade into denormals).
            envelope_ = std::max(envelope_ * decay_, std::max(peak, knee_));
        }

        const float delayed = delayLine_[delayAt_];
        delayLine_[delayAt_] = sample;
        delayAt_ = delayAt_ + 1 == delay_ ? 0 : delayAt_ + 1;
        sample = delayed * (kTargetLevel / std::max(envelope_, knee_));
    }
}

}  // namespace quendal::dsp

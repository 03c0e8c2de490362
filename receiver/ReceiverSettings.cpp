/*
 * Holds one channel's settings and keeps them in range. A setter clamps or rounds its value where
 * it has limits and passes it to Assign, which stores it and emits Changed() only when it differs
 * from what is held. SetModeAndPassband compares for itself because it changes two members at
 * once. Load fills the members directly and emits once at the end; Save writes the same keys in
 * the same "receiver" group, so the two must be changed together.
 */
#include "receiver/ReceiverSettings.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quendal::receiver {
namespace {

// The enumerator's value is the index into widthHz_, so the values in kModes must stay below
// std::size(kModes); a larger one would reach past the array.
std::size_t IndexOf(Mode mode) {
    return static_cast<std::size_t>(mode);
}

// Rounded rather than cut off: a width computed as 2699.9 gives 2700, where a plain cast would
// give 2699.
int NearestWidth(Mode mode, int widthHz) {
    return static_cast<int>(std::lround(dsp::FilterWidthForPassband(mode, widthHz)));
}

// A stored number, or `fallback` when it is missing, not a number or out of range.
double ValueIn(QSettings& settings, const QString& key, double fallback, double lowest,
               double highest) {
    // Stays false for text that is no number. A stored NaN fails both comparisons and so also
    // gives the fallback. Out of range means replaced, not clamped: a squelch level of 60 comes
    // back as -100, not as the limit of 50.
    bool valid = false;
    const double value = settings.value(key, fallback).toDouble(&valid);
    return valid && value >= lowest && value <= highest ? value : fallback;
}

}  // namespace

// Rounds as NearestWidth does, so that a width in this list equals the whole number the setters
// store for it.
std::vector<int> FilterWidthsHz(Mode mode) {
    std::vector<int> widths;
    for (const double width : dsp::FilterWidths(mode)) {
        widths.push_back(static_cast<int>(std::lround(width)));
    }
    return widths;
}

int DefaultFilterWidthHz(Mode mode) {
    return static_cast<int>(std::lround(dsp::DefaultFilterWidth(mode)));
}

// With a low cut of L and a width of 2400, USB spans L to L + 2400 and LSB its mirror image, -L -
// 2400 to -L, low edge first in both. A width of 6000 in AM spans -3000 to 3000.
PassbandEdges EdgesOf(Mode mode, int widthHz) {
    const double width = widthHz;
    switch (mode) {
        case Mode::USB:
            return {dsp::kSsbLowCutHz, dsp::kSsbLowCutHz + width};
        case Mode::LSB:
            return {-dsp::kSsbLowCutHz - width, -dsp::kSsbLowCutHz};
        case Mode::AM:
        case Mode::CW:
        case Mode::FM:
            break;
    }
    return {-width / 2.0, width / 2.0};
}

// widthHz_ has no initialiser in the class, so its entries are indeterminate until this loop has
// run.
ReceiverSettings::ReceiverSettings(QObject* parent) : QObject(parent) {
    for (const Mode mode : kModes) {
        widthHz_[IndexOf(mode)] = DefaultFilterWidthHz(mode);
    }
}

int ReceiverSettings::WidthOf(Mode mode) const {
    return widthHz_[IndexOf(mode)];
}

// Stores before it emits, so that a slot reading the settings back sees the new value. A NaN
// differs even from itself and would emit on every call, so setters taking a level or threshold
// check isfinite first.
void ReceiverSettings::Assign(auto& member, auto value) {
    if (member != value) {
        member = value;
        emit Changed();
    }
}

void ReceiverSettings::SetMode(Mode mode) {
    Assign(mode_, mode);
}

int ReceiverSettings::SetModeAndPassband(Mode mode, int passbandHz) {
    const int width = NearestWidth(mode, passbandHz);
    // Both comparisons come before either write, so that one Changed() covers mode and width. Two
    // Assign calls could emit twice, the first time with the new mode and its old width.
    const bool changed = mode_ != mode || widthHz_[IndexOf(mode)] != width;
    mode_ = mode;
    widthHz_[IndexOf(mode)] = width;
    if (changed) {
        emit Changed();
    }
    return width;
}

// Only the current mode's width changes; the others keep theirs, and SetMode brings them back into
// use.
void ReceiverSettings::SetPassbandHz(int passbandHz) {
    Assign(widthHz_[IndexOf(mode_)], NearestWidth(mode_, passbandHz));
}

// Like the other setters for a part of the AGC, changes one field in a copy and hands on the
// whole, so that clamping and comparison happen in one place.
void ReceiverSettings::SetAgc(Agc agc) {
    AgcSettings next = agc_;
    next.mode = agc;
    SetAgcSettings(next);
}

// Clamped before the comparison, so a request that clamps to the settings already held emits
// nothing.
void ReceiverSettings::SetAgcSettings(const AgcSettings& agc) {
    Assign(agc_, dsp::ClampedAgcSettings(agc));
}

void ReceiverSettings::SetAgcOwnTimes(const AgcTimes& times) {
    AgcSettings next = agc_;
    next.own = times;
    SetAgcSettings(next);
}

void ReceiverSettings::SetAgcThresholdDbfs(double thresholdDbfs) {
    AgcSettings next = agc_;
    next.thresholdDbfs = thresholdDbfs;
    SetAgcSettings(next);
}

void ReceiverSettings::SetAgcManualGainDb(double gainDb) {
    AgcSettings next = agc_;
    next.manualGainDb = gainDb;
    SetAgcSettings(next);
}

void ReceiverSettings::SetCwPitchHz(int pitchHz) {
    Assign(cwPitchHz_, std::clamp(pitchHz, kMinimumCwPitchHz, kMaximumCwPitchHz));
}

void ReceiverSettings::SetVolumePercent(int percent) {
    Assign(volumePercent_, std::clamp(percent, 0, 100));
}

void ReceiverSettings::SetMuted(bool muted) {
    Assign(muted_, muted);
}

// Neither Load nor Save touches this value, so a new object starts at 0.0.
void ReceiverSettings::SetFineOffsetHz(double hz) {
    Assign(fineOffsetHz_, hz);
}

void ReceiverSettings::SetSquelchOn(bool on) {
    Assign(squelch_, on);
}

void ReceiverSettings::SetSquelchLevelDb(double levelDb) {
    // A NaN would pass through the clamp. Infinities are ignored too, leaving the level as it was
    // instead of moving it to a limit.
    if (std::isfinite(levelDb)) {
        Assign(squelchLevelDb_, std::clamp(levelDb, kLowestSquelchLevelDb, kHighestSquelchLevelDb));
    }
}

void ReceiverSettings::SetNoiseBlankerOn(bool on) {
    Assign(noiseBlanker_, on);
}

void ReceiverSettings::SetNoiseBlankerThreshold(double timesAverage) {
    if (std::isfinite(timesAverage)) {
        Assign(noiseBlankerThreshold_, std::clamp(timesAverage, dsp::NoiseBlanker::kMinThreshold,
                                                  dsp::NoiseBlanker::kMaxThreshold));
    }
}

void ReceiverSettings::SetNoiseReductionOn(bool on) {
    Assign(noiseReduction_, on);
}

void ReceiverSettings::SetNoiseReductionLevel(double level) {
    if (std::isfinite(level)) {
        Assign(noiseReductionLevel_, std::clamp(level, 0.0, 1.0));
    }
}

void ReceiverSettings::SetAutoNotchOn(bool on) {
    Assign(autoNotch_, on);
}

void ReceiverSettings::LoadAgc(QSettings& settings) {
    // Whatever is stored goes through ClampedAgcSettings: what is not a number
    // comes back as the default, an unknown preset as the default preset.
    const AgcSettings defaults;
    // A missing key gives the fallback; text that is no number gives NaN, which is left to the
    // clamping at the end.
    const auto number = [&settings](const char* key, double fallback) {
        bool valid = false;
        const double value = settings.value(QLatin1String(key), fallback).toDouble(&valid);
        return valid ? value : std::nan("");
    };
    AgcSettings stored;
    bool valid = false;
    const int preset =
        settings.value(QStringLiteral("agc"), static_cast<int>(defaults.mode)).toInt(&valid);
    stored.mode = valid ? static_cast<Agc>(preset) : defaults.mode;
    stored.own = {number("agc_attack_ms", defaults.own.attackMs),
                  number("agc_hang_ms", defaults.own.hangMs),
                  number("agc_decay_ms", defaults.own.decayMs)};
    stored.thresholdDbfs = number("agc_threshold_dbfs", defaults.thresholdDbfs);
    stored.manualGainDb = number("agc_manual_gain_db", defaults.manualGainDb);
    // Assigned without a signal, as Load emits once everything is in place.
    agc_ = dsp::ClampedAgcSettings(stored);
}

void ReceiverSettings::Load(QSettings& settings) {
    settings.beginGroup(QStringLiteral("receiver"));
    // A missing key gives an empty name; a name that ModeFromName does not know ends as AM.
    const std::string name = settings.value(QStringLiteral("mode")).toString().toStdString();
    mode_ = ModeFromName(name).value_or(Mode::AM);
    for (const Mode mode : kModes) {
        const QString key = QStringLiteral("width_%1").arg(QString::fromLatin1(ModeName(mode)));
        // Text that is no number reads as 0, which NearestWidth turns into the mode's default
        // width.
        widthHz_[IndexOf(mode)] =
            NearestWidth(mode, settings.value(key, DefaultFilterWidthHz(mode)).toInt());
    }
    LoadAgc(settings);
    cwPitchHz_ = std::clamp(settings.value(QStringLiteral("cw_pitch"), kDefaultCwPitchHz).toInt(),
                            kMinimumCwPitchHz, kMaximumCwPitchHz);
    // Clamped, unlike the values read by ValueIn: a stored volume of 130 becomes 100, but a noise
    // reduction level of 1.3 becomes 0.5.
    volumePercent_ = std::clamp(settings.value(QStringLiteral("volume"), 50).toInt(), 0, 100);
    muted_ = settings.value(QStringLiteral("muted"), false).toBool();
    squelch_ = settings.value(QStringLiteral("squelch"), false).toBool();
    squelchLevelDb_ = ValueIn(settings, QStringLiteral("squelch_level"), kDefaultSquelchLevelDb,
                              kLowestSquelchLevelDb, kHighestSquelchLevelDb);
    noiseBlanker_ = settings.value(QStringLiteral("noise_blanker"), false).toBool();
    noiseBlankerThreshold_ = ValueIn(
        settings, QStringLiteral("noise_blanker_threshold"), dsp::NoiseBlanker::kDefaultThreshold,
        dsp::NoiseBlanker::kMinThreshold, dsp::NoiseBlanker::kMaxThreshold);
    noiseReduction_ = settings.value(QStringLiteral("noise_reduction"), false).toBool();
    noiseReductionLevel_ =
        ValueIn(settings, QStringLiteral("noise_reduction_level"), 0.5, 0.0, 1.0);
    autoNotch_ = settings.value(QStringLiteral("auto_notch"), false).toBool();
    settings.endGroup();
    // Emitted even when nothing differs, and after endGroup, so that a slot using the same
    // QSettings is not inside this group.
    emit Changed();
}

void ReceiverSettings::Save(QSettings& settings) const {
    settings.beginGroup(QStringLiteral("receiver"));
    settings.setValue(QStringLiteral("mode"), QString::fromLatin1(ModeName(mode_)));
    for (const Mode mode : kModes) {
        settings.setValue(QStringLiteral("width_%1").arg(QString::fromLatin1(ModeName(mode))),
                          WidthOf(mode));
    }
    // Stored as a number, while the mode is stored by name: renumbering the presets would change
    // what existing files mean.
    settings.setValue(QStringLiteral("agc"), static_cast<int>(agc_.mode));
    settings.setValue(QStringLiteral("agc_attack_ms"), agc_.own.attackMs);
    settings.setValue(QStringLiteral("agc_hang_ms"), agc_.own.hangMs);
    settings.setValue(QStringLiteral("agc_decay_ms"), agc_.own.decayMs);
    settings.setValue(QStringLiteral("agc_threshold_dbfs"), agc_.thresholdDbfs);
    settings.setValue(QStringLiteral("agc_manual_gain_db"), agc_.manualGainDb);
    settings.setValue(QStringLiteral("cw_pitch"), cwPitchHz_);
    settings.setValue(QStringLiteral("volume"), volumePercent_);
    settings.setValue(QStringLiteral("muted"), muted_);
    settings.setValue(QStringLiteral("squelch"), squelch_);
    settings.setValue(QStringLiteral("squelch_level"), squelchLevelDb_);
    settings.setValue(QStringLiteral("noise_blanker"), noiseBlanker_);
    settings.setValue(QStringLiteral("noise_blanker_threshold"), noiseBlankerThreshold_);
    settings.setValue(QStringLiteral("noise_reduction"), noiseReduction_);
    settings.setValue(QStringLiteral("noise_reduction_level"), noiseReductionLevel_);
    settings.setValue(QStringLiteral("auto_notch"), autoNotch_);
    settings.endGroup();
}

}  // namespace quendal::receiver

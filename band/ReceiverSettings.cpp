/*
 * Keeps the receiver's mode, AGC, pitch, volume, mute and fine tune, plus one filter width for
 * each mode, so that returning to a mode brings its own width back. Setters limit numeric input to
 * its range, store it and emit Changed only when the stored value really differs. Load restores
 * the same fields under the same limits and Save writes them under the same keys. The free
 * functions supply the names, width tables and passband edges that the rest depends on.
 */
#include "band/ReceiverSettings.hpp"

#include <algorithm>
#include <cstddef>

namespace quendal::band {
namespace {

constexpr double kSidebandLowCutHz = 100.0;

std::size_t IndexOf(Mode mode) {
    return static_cast<std::size_t>(mode);
}

// Limits to the ends of the mode's table without snapping to an entry: in USB 2000 stays 2000,
// while 9000 becomes 3600.
int ClampWidth(Mode mode, int widthHz) {
    const std::vector<int>& widths = FilterWidthsHz(mode);
    return std::clamp(widthHz, widths.front(), widths.back());
}

}  // namespace

// These strings are also what Save stores and what Load builds its width keys from, so changing
// one orphans values already saved. NFM is spelled "FM" there.
std::string_view ModeName(Mode mode) {
    switch (mode) {
        case Mode::AM:
            return "AM";
        case Mode::USB:
            return "USB";
        case Mode::LSB:
            return "LSB";
        case Mode::CW:
            return "CW";
        case Mode::NFM:
            return "FM";
    }
    return "AM";
}

std::optional<Mode> ModeFromName(std::string_view name) {
    for (const Mode mode : kModes) {
        if (ModeName(mode) == name) {
            return mode;
        }
    }
    return std::nullopt;
}

// Each table must be non-empty and ascending, because ClampWidth takes its ends as the limits.
// They are static, so the returned reference stays valid.
const std::vector<int>& FilterWidthsHz(Mode mode) {
    static const std::vector<int> am{3000, 4000, 5000, 6000, 8000, 10000};
    static const std::vector<int> ssb{1800, 2100, 2400, 2700, 3000, 3600};
    static const std::vector<int> cw{100, 250, 500, 1000, 2000};
    static const std::vector<int> fm{6000, 9000, 12000, 16000};
    switch (mode) {
        case Mode::AM:
            return am;
        case Mode::USB:
        case Mode::LSB:
            return ssb;
        case Mode::CW:
            return cw;
        case Mode::NFM:
            return fm;
    }
    return am;
}

int DefaultFilterWidthHz(Mode mode) {
    switch (mode) {
        case Mode::AM:
            return 6000;
        case Mode::USB:
        case Mode::LSB:
            return 2700;
        case Mode::CW:
            return 500;
        case Mode::NFM:
            return 12000;
    }
    return 6000;
}

// Edges are offsets from the dial, low before high. A width of 2700 gives 100..2800 in USB and the
// mirrored -2800..-100 in LSB; 6000 in AM gives -3000..3000.
PassbandEdges EdgesOf(Mode mode, int widthHz) {
    const double width = widthHz;
    switch (mode) {
        case Mode::USB:
            return {kSidebandLowCutHz, kSidebandLowCutHz + width};
        case Mode::LSB:
            return {-kSidebandLowCutHz - width, -kSidebandLowCutHz};
        case Mode::AM:
        case Mode::CW:
        case Mode::NFM:
            break;
    }
    return {-width / 2.0, width / 2.0};
}

ReceiverSettings::ReceiverSettings(QObject* parent) : QObject(parent) {
    for (const Mode mode : kModes) {
        widthHz_[IndexOf(mode)] = DefaultFilterWidthHz(mode);
    }
}

int ReceiverSettings::WidthOf(Mode mode) const {
    return widthHz_[IndexOf(mode)];
}

void ReceiverSettings::Assign(auto& member, auto value) {
    if (member != value) {
        member = value;
        emit Changed();
    }
}

void ReceiverSettings::SetMode(Mode mode) {
    Assign(mode_, mode);
}

// Zero or a negative passband selects the mode's default and replaces the width remembered for it.
// The width actually applied is returned.
int ReceiverSettings::SetModeAndPassband(Mode mode, int passbandHz) {
    const int width = passbandHz <= 0 ? DefaultFilterWidthHz(mode) : ClampWidth(mode, passbandHz);
    // Compared before either field is written, and signalled after both are, so a slot never sees
    // the new mode with its old width and a double change emits once.
    const bool changed = mode_ != mode || widthHz_[IndexOf(mode)] != width;
    mode_ = mode;
    widthHz_[IndexOf(mode)] = width;
    if (changed) {
        emit Changed();
    }
    return width;
}

// Unlike SetModeAndPassband, zero here means the narrowest width: 100 in CW, not 500.
void ReceiverSettings::SetPassbandHz(int passbandHz) {
    Assign(widthHz_[IndexOf(mode_)], ClampWidth(mode_, passbandHz));
}

void ReceiverSettings::SetAgc(Agc agc) {
    Assign(agc_, agc);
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

void ReceiverSettings::SetFineTuneHz(int hz) {
    Assign(fineTuneHz_, std::clamp(hz, -kFineTuneLimitHz, kFineTuneLimitHz));
}

void ReceiverSettings::Load(QSettings& settings) {
    settings.beginGroup(QStringLiteral("receiver"));
    const std::string name = settings.value(QStringLiteral("mode")).toString().toStdString();
    // A missing or unknown name matches no mode and falls back to AM.
    mode_ = ModeFromName(name).value_or(Mode::AM);
    for (const Mode mode : kModes) {
        const QString key = QStringLiteral("width_%1").arg(QString::fromLatin1(ModeName(mode)));
        // The default serves only a missing key; text that is no number reads as 0 and is raised
        // to the narrowest width, 3000 for AM.
        widthHz_[IndexOf(mode)] =
            ClampWidth(mode, settings.value(key, DefaultFilterWidthHz(mode)).toInt());
    }
    const int agc = settings.value(QStringLiteral("agc"), static_cast<int>(Agc::Slow)).toInt();
    // The range is checked before the cast, so a stored number outside the enum's span becomes
    // Slow.
    agc_ = agc >= 0 && agc <= static_cast<int>(Agc::Fast) ? static_cast<Agc>(agc) : Agc::Slow;
    cwPitchHz_ = std::clamp(settings.value(QStringLiteral("cw_pitch"), kDefaultCwPitchHz).toInt(),
                            kMinimumCwPitchHz, kMaximumCwPitchHz);
    volumePercent_ = std::clamp(settings.value(QStringLiteral("volume"), 50).toInt(), 0, 100);
    muted_ = settings.value(QStringLiteral("muted"), false).toBool();
    fineTuneHz_ = std::clamp(settings.value(QStringLiteral("fine_tune"), 0).toInt(),
                             -kFineTuneLimitHz, kFineTuneLimitHz);
    settings.endGroup();
    // Sent once, after all fields are in place, even if nothing differs from before.
    emit Changed();
}

void ReceiverSettings::Save(QSettings& settings) const {
    settings.beginGroup(QStringLiteral("receiver"));
    settings.setValue(QStringLiteral("mode"), QString::fromLatin1(ModeName(mode_)));
    for (const Mode mode : kModes) {
        settings.setValue(QStringLiteral("width_%1").arg(QString::fromLatin1(ModeName(mode))),
                          WidthOf(mode));
    }
    settings.setValue(QStringLiteral("agc"), static_cast<int>(agc_));
    settings.setValue(QStringLiteral("cw_pitch"), cwPitchHz_);
    settings.setValue(QStringLiteral("volume"), volumePercent_);
    settings.setValue(QStringLiteral("muted"), muted_);
    settings.setValue(QStringLiteral("fine_tune"), fineTuneHz_);
    settings.endGroup();
}

}  // namespace quendal::band

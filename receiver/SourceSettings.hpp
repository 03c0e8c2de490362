// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSettings>
#include <QString>

#include "dsp/SampleFormat.hpp"
#include "receiver/SettingsFile.hpp"

namespace quendal::receiver {

enum class SourceKind { SimulatedBoard, SoundCard, WavFile };

inline constexpr int kCaptureRates[] = {48000, 96000, 192000};

// Where the receiver's I/Q comes from, how it is corrected and where its audio
// goes: the same for the band view and the headless server, kept in the
// program's settings file.
struct SourceSettings {
    SourceKind kind = SourceKind::SimulatedBoard;
    QString captureDevice;  // empty: the default capture device
    int sampleRate = 96000;
    dsp::SampleFormat format = dsp::SampleFormat::Int16;
    QString wavFile;
    // The radio frequency at a recording's centre, as the operator entered it;
    // 0 when the file's own metadata or name is to be used.
    qint64 recordingCentreHz = 0;
    QString recordFolder;  // empty: the user's music folder

    bool swapIq = false;
    bool removeDc = true;
    double gainBalanceDb = 0.0;
    double phaseBalanceDegrees = 0.0;
    bool autoBalance = false;
    // How far the board's reference crystal is off, in parts per million.
    double referencePpm = 0.0;

    QString playbackDevice;  // empty: the default output device

    bool operator==(const SourceSettings&) const = default;
};

inline constexpr double kMaximumGainBalanceDb = 6.0;
inline constexpr double kMaximumPhaseBalanceDegrees = 30.0;
inline constexpr double kMaximumReferencePpm = 200.0;

SourceSettings LoadSourceSettings(QSettings& settings);
void SaveSourceSettings(QSettings& settings, const SourceSettings& source);

}  // namespace quendal::receiver

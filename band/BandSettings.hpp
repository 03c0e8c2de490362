#pragma once

#include <QSettings>
#include <QSize>
#include <QString>

namespace quendal::band {

enum class SourceKind { SimulatedBoard, SoundCard, WavFile };
enum class CaptureFormat { S16, S24, F32 };

inline constexpr int kCaptureRates[] = {48000, 96000, 192000};

// The band window's own settings (the receiver's are in ReceiverSettings), kept
// in the program's settings file, never in the panel's init.txt.
struct BandSettings {
    bool open = false;
    QSize size{960, 640};

    SourceKind source = SourceKind::SimulatedBoard;
    QString captureDevice;  // empty: the default capture device
    int sampleRate = 96000;
    CaptureFormat format = CaptureFormat::S16;
    QString wavFile;
    QString recordFolder;  // empty: the user's music folder

    bool swapIq = false;
    bool removeDc = true;
    double gainBalanceDb = 0.0;
    double phaseBalanceDegrees = 0.0;
    bool autoBalance = false;

    int averaging = 4;  // spectra averaged, 1 = none
    int floorDb = -120;
    int ceilingDb = -20;

    QString playbackDevice;  // empty: the default output device

    bool operator==(const BandSettings&) const = default;
};

// The settings file of the program: organisation "Quendal", application
// "quendal-sdr", in the user's configuration folder.
QSettings ProgramSettings();

BandSettings LoadBandSettings(QSettings& settings);
void SaveBandSettings(QSettings& settings, const BandSettings& band);

}  // namespace quendal::band

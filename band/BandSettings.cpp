#include "band/BandSettings.hpp"

#include <algorithm>

namespace quendal::band {
namespace {

constexpr int kMaximumAveraging = 50;
constexpr double kMaximumGainDb = 6.0;
constexpr double kMaximumPhaseDegrees = 30.0;

template <typename Enum>
Enum EnumValue(const QVariant& value, Enum last, Enum fallback) {
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok && number >= 0 && number <= static_cast<int>(last) ? static_cast<Enum>(number)
                                                                 : fallback;
}

}  // namespace

QSettings ProgramSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quendal"),
                     QStringLiteral("quendal-sdr"));
}

BandSettings LoadBandSettings(QSettings& settings) {
    const BandSettings defaults;
    BandSettings band;
    settings.beginGroup(QStringLiteral("band"));
    band.open = settings.value(QStringLiteral("open"), defaults.open).toBool();
    const QSize size = settings.value(QStringLiteral("size"), defaults.size).toSize();
    band.size = size.isValid() && !size.isEmpty() ? size : defaults.size;
    band.source =
        EnumValue(settings.value(QStringLiteral("source")), SourceKind::WavFile, defaults.source);
    band.captureDevice = settings.value(QStringLiteral("capture_device")).toString();
    const int rate = settings.value(QStringLiteral("sample_rate"), defaults.sampleRate).toInt();
    band.sampleRate = std::find(std::begin(kCaptureRates), std::end(kCaptureRates), rate) !=
                              std::end(kCaptureRates)
                          ? rate
                          : defaults.sampleRate;
    band.format =
        EnumValue(settings.value(QStringLiteral("format")), CaptureFormat::F32, defaults.format);
    band.wavFile = settings.value(QStringLiteral("wav_file")).toString();
    band.recordFolder = settings.value(QStringLiteral("record_folder")).toString();
    band.swapIq = settings.value(QStringLiteral("swap_iq"), defaults.swapIq).toBool();
    band.removeDc = settings.value(QStringLiteral("remove_dc"), defaults.removeDc).toBool();
    band.gainBalanceDb =
        std::clamp(settings.value(QStringLiteral("gain_balance_db"), 0.0).toDouble(),
                   -kMaximumGainDb, kMaximumGainDb);
    band.phaseBalanceDegrees =
        std::clamp(settings.value(QStringLiteral("phase_balance_degrees"), 0.0).toDouble(),
                   -kMaximumPhaseDegrees, kMaximumPhaseDegrees);
    band.autoBalance =
        settings.value(QStringLiteral("auto_balance"), defaults.autoBalance).toBool();
    band.averaging =
        std::clamp(settings.value(QStringLiteral("averaging"), defaults.averaging).toInt(), 1,
                   kMaximumAveraging);
    band.floorDb = settings.value(QStringLiteral("floor_db"), defaults.floorDb).toInt();
    band.ceilingDb = settings.value(QStringLiteral("ceiling_db"), defaults.ceilingDb).toInt();
    if (band.ceilingDb <= band.floorDb) {
        band.floorDb = defaults.floorDb;
        band.ceilingDb = defaults.ceilingDb;
    }
    band.playbackDevice = settings.value(QStringLiteral("playback_device")).toString();
    settings.endGroup();
    return band;
}

void SaveBandSettings(QSettings& settings, const BandSettings& band) {
    settings.beginGroup(QStringLiteral("band"));
    settings.setValue(QStringLiteral("open"), band.open);
    settings.setValue(QStringLiteral("size"), band.size);
    settings.setValue(QStringLiteral("source"), static_cast<int>(band.source));
    settings.setValue(QStringLiteral("capture_device"), band.captureDevice);
    settings.setValue(QStringLiteral("sample_rate"), band.sampleRate);
    settings.setValue(QStringLiteral("format"), static_cast<int>(band.format));
    settings.setValue(QStringLiteral("wav_file"), band.wavFile);
    settings.setValue(QStringLiteral("record_folder"), band.recordFolder);
    settings.setValue(QStringLiteral("swap_iq"), band.swapIq);
    settings.setValue(QStringLiteral("remove_dc"), band.removeDc);
    settings.setValue(QStringLiteral("gain_balance_db"), band.gainBalanceDb);
    settings.setValue(QStringLiteral("phase_balance_degrees"), band.phaseBalanceDegrees);
    settings.setValue(QStringLiteral("auto_balance"), band.autoBalance);
    settings.setValue(QStringLiteral("averaging"), band.averaging);
    settings.setValue(QStringLiteral("floor_db"), band.floorDb);
    settings.setValue(QStringLiteral("ceiling_db"), band.ceilingDb);
    settings.setValue(QStringLiteral("playback_device"), band.playbackDevice);
    settings.endGroup();
}

}  // namespace quendal::band

// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/SourceSettings.hpp"

#include <algorithm>
#include <cmath>

namespace quendal::receiver {
namespace {

// Moves the receiver's source settings between a SourceSettings value and the [band] group of the
// settings file. Loading puts each stored number through a helper or an inline check, so a kind,
// format or rate outside the known ones becomes its default and the corrections stay within their
// limits. Saving checks nothing, so the range rules act only on the way in. Both directions spell
// out the same key strings, and a key changed in one must change in the other.
template <typename Enum>
Enum EnumValue(const QVariant& value, Enum last, Enum fallback) {
    // A missing key arrives as an invalid QVariant, for which toInt clears `ok`, so it takes the
    // fallback just as bad text does. The range test relies on enumerators running from 0 to
    // `last` without gaps: with WavFile as `last`, 0 to 2 pass, and -1 or 3 gives the fallback.
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok && number >= 0 && number <= static_cast<int>(last) ? static_cast<Enum>(number)
                                                                 : fallback;
}

// The numbers the settings file has always kept for the capture formats;
// dsp::SampleFormat's own order may change without changing them.
struct StoredFormat {
    int stored;
    dsp::SampleFormat format;
};
// Searched in both directions, so no number and no format may appear twice. The first row also
// serves as the fallback when saving.
constexpr StoredFormat kStoredFormats[] = {
    {0, dsp::SampleFormat::Int16},
    {1, dsp::SampleFormat::Int24},
    {2, dsp::SampleFormat::Float32},
    {3, dsp::SampleFormat::Int32},
};

dsp::SampleFormat FormatValue(const QVariant& value, dsp::SampleFormat fallback) {
    bool ok = false;
    const int number = value.toInt(&ok);
    const auto* found =
        std::find_if(std::begin(kStoredFormats), std::end(kStoredFormats),
                     [&](const StoredFormat& entry) { return entry.stored == number; });
    // `ok` has to be tested as well as the search result: a failed toInt returns 0, which would
    // otherwise match the Int16 row.
    return ok && found != std::end(kStoredFormats) ? found->format : fallback;
}

int StoredFormatValue(dsp::SampleFormat format) {
    const auto* found =
        std::find_if(std::begin(kStoredFormats), std::end(kStoredFormats),
                     [&](const StoredFormat& entry) { return entry.format == format; });
    // A format without a row is written as the first row's number, 0, and so loads as Int16.
    return found != std::end(kStoredFormats) ? found->stored : kStoredFormats[0].stored;
}

// Limits a correction to -limit..limit: 7.5 with a limit of 6 gives 6, and -40 with a limit of 30
// gives -30. Infinity and NaN become 0 rather than a limit; std::clamp alone would let NaN
// through, as its comparisons with NaN are false.
double Bounded(const QVariant& value, double limit) {
    const double number = value.toDouble();
    return std::isfinite(number) ? std::clamp(number, -limit, limit) : 0.0;
}

}  // namespace

// Under [band], where the band view kept them before the receiver owned them.
SourceSettings LoadSourceSettings(QSettings& settings) {
    const SourceSettings defaults;
    SourceSettings source;
    settings.beginGroup(QStringLiteral("band"));
    // The kind is stored as its enumerator's own number, unlike the format, so reordering
    // SourceKind would change what existing files mean. WavFile is passed as the last enumerator;
    // one added after it would be refused until this argument follows.
    source.kind =
        EnumValue(settings.value(QStringLiteral("source")), SourceKind::WavFile, defaults.kind);
    source.captureDevice = settings.value(QStringLiteral("capture_device")).toString();
    // A stored rate counts only if it is exactly one of kCaptureRates: 44100 is not rounded to a
    // neighbour but replaced by the default, 96000. Text that is no number reads as 0 and goes the
    // same way.
    const int rate = settings.value(QStringLiteral("sample_rate"), defaults.sampleRate).toInt();
    source.sampleRate = std::find(std::begin(kCaptureRates), std::end(kCaptureRates), rate) !=
                                std::end(kCaptureRates)
                            ? rate
                            : defaults.sampleRate;
    source.format = FormatValue(settings.value(QStringLiteral("format")), defaults.format);
    source.wavFile = settings.value(QStringLiteral("wav_file")).toString();
    // Negative values become 0, which stands for no frequency entered by the operator.
    source.recordingCentreHz =
        std::max<qint64>(0, settings.value(QStringLiteral("recording_centre_hz"), 0).toLongLong());
    source.recordFolder = settings.value(QStringLiteral("record_folder")).toString();
    source.swapIq = settings.value(QStringLiteral("swap_iq"), defaults.swapIq).toBool();
    source.removeDc = settings.value(QStringLiteral("remove_dc"), defaults.removeDc).toBool();
    source.gainBalanceDb =
        Bounded(settings.value(QStringLiteral("gain_balance_db"), 0.0), kMaximumGainBalanceDb);
    source.phaseBalanceDegrees = Bounded(
        settings.value(QStringLiteral("phase_balance_degrees"), 0.0), kMaximumPhaseBalanceDegrees);
    source.autoBalance =
        settings.value(QStringLiteral("auto_balance"), defaults.autoBalance).toBool();
    source.referencePpm =
        Bounded(settings.value(QStringLiteral("reference_ppm"), 0.0), kMaximumReferencePpm);
    source.playbackDevice = settings.value(QStringLiteral("playback_device")).toString();
    // Closes the group opened above: the QSettings object belongs to the caller, whose later keys
    // would otherwise land under "band".
    settings.endGroup();
    return source;
}

void SaveSourceSettings(QSettings& settings, const SourceSettings& source) {
    settings.beginGroup(QStringLiteral("band"));
    settings.setValue(QStringLiteral("source"), static_cast<int>(source.kind));
    settings.setValue(QStringLiteral("capture_device"), source.captureDevice);
    settings.setValue(QStringLiteral("sample_rate"), source.sampleRate);
    settings.setValue(QStringLiteral("format"), StoredFormatValue(source.format));
    settings.setValue(QStringLiteral("wav_file"), source.wavFile);
    settings.setValue(QStringLiteral("recording_centre_hz"), source.recordingCentreHz);
    settings.setValue(QStringLiteral("record_folder"), source.recordFolder);
    settings.setValue(QStringLiteral("swap_iq"), source.swapIq);
    settings.setValue(QStringLiteral("remove_dc"), source.removeDc);
    settings.setValue(QStringLiteral("gain_balance_db"), source.gainBalanceDb);
    settings.setValue(QStringLiteral("phase_balance_degrees"), source.phaseBalanceDegrees);
    settings.setValue(QStringLiteral("auto_balance"), source.autoBalance);
    settings.setValue(QStringLiteral("reference_ppm"), source.referencePpm);
    settings.setValue(QStringLiteral("playback_device"), source.playbackDevice);
    settings.endGroup();
}

}  // namespace quendal::receiver

// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/SubReceiverSettings.hpp"

#include <algorithm>
#include <cmath>

namespace quendal::receiver {
namespace {

// Keeps the sub-receiver's settings in a group of their own in the settings file, with the mode,
// the ear and the audio feeds stored as words rather than enumerator numbers, so the enums can be
// reordered without changing what a file means. Loading checks and limits what it reads; saving
// writes the members as they are.
const QString kGroup = QStringLiteral("sub_receiver");

// Any word but "sub_receiver" selects the main receiver, a missing entry included.
AudioFeed FeedNamed(const QString& name) {
    return name == QLatin1String("sub_receiver") ? AudioFeed::SubReceiver : AudioFeed::Receiver;
}

// The inverse of FeedNamed; the "sub_receiver" here must stay the same word that FeedNamed looks
// for.
QString FeedName(AudioFeed feed) {
    return feed == AudioFeed::SubReceiver ? QStringLiteral("sub_receiver")
                                          : QStringLiteral("receiver");
}

}  // namespace

SubReceiverSettings LoadSubReceiverSettings(QSettings& settings) {
    SubReceiverSettings sub;
    settings.beginGroup(kGroup);
    bool valid = false;
    const double hz = settings.value(QStringLiteral("frequency_hz")).toDouble(&valid);
    sub.on = settings.value(QStringLiteral("on"), false).toBool() && valid && std::isfinite(hz) &&
             hz > 0;
    // Off means 0 Hz after loading, so a frequency saved while off is not brought back.
    sub.hz = sub.on ? hz : 0.0;
    sub.mode = ModeFromName(settings.value(QStringLiteral("mode")).toString().toStdString())
                   .value_or(Mode::AM);
    // Negative widths become 0, which selects the mode's usual filter.
    sub.passbandHz = std::max(settings.value(QStringLiteral("width"), 0).toInt(), 0);
    // A missing volume is 50; a stored 130 loads as 100.
    sub.volumePercent = std::clamp(settings.value(QStringLiteral("volume"), 50).toInt(), 0, 100);
    sub.ear = settings.value(QStringLiteral("ear")).toString() == QLatin1String("other")
                  ? SubReceiverEar::OtherEar
                  : SubReceiverEar::MixedIn;
    sub.recorderFeed = FeedNamed(settings.value(QStringLiteral("recorder_feed")).toString());
    sub.udpFeed = FeedNamed(settings.value(QStringLiteral("udp_feed")).toString());
    settings.endGroup();
    return sub;
}

void SaveSubReceiverSettings(QSettings& settings, const SubReceiverSettings& sub) {
    settings.beginGroup(kGroup);
    settings.setValue(QStringLiteral("on"), sub.on);
    settings.setValue(QStringLiteral("frequency_hz"), sub.hz);
    settings.setValue(QStringLiteral("mode"), QString::fromLatin1(ModeName(sub.mode)));
    settings.setValue(QStringLiteral("width"), sub.passbandHz);
    settings.setValue(QStringLiteral("volume"), sub.volumePercent);
    // Only "other" is recognised when loading; "mixed" is read back through the fallback to
    // MixedIn.
    settings.setValue(QStringLiteral("ear"), sub.ear == SubReceiverEar::OtherEar
                                                 ? QStringLiteral("other")
                                                 : QStringLiteral("mixed"));
    settings.setValue(QStringLiteral("recorder_feed"), FeedName(sub.recorderFeed));
    settings.setValue(QStringLiteral("udp_feed"), FeedName(sub.udpFeed));
    settings.endGroup();
}

}  // namespace quendal::receiver

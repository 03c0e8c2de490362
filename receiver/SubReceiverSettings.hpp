// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSettings>

#include "receiver/ReceiverSettings.hpp"

namespace quendal::receiver {

// How the sub-receiver is heard: mixed into both ears with the receiver, or
// alone in the right ear with the receiver in the left.
enum class SubReceiverEar { MixedIn, OtherEar };

// Which channel an audio tap (the recorder, UDP audio) takes its audio from.
enum class AudioFeed { Receiver, SubReceiver };

// The sub-receiver (rig control's VFO B) as the program's settings file keeps it.
struct SubReceiverSettings {
    bool on = false;
    double hz = 0;
    Mode mode = Mode::AM;
    int passbandHz = 0;  // 0: the mode's usual filter
    int volumePercent = 50;
    SubReceiverEar ear = SubReceiverEar::MixedIn;
    AudioFeed recorderFeed = AudioFeed::Receiver;
    AudioFeed udpFeed = AudioFeed::Receiver;

    bool operator==(const SubReceiverSettings&) const = default;
};

// What is not there or not understood comes back as the default.
SubReceiverSettings LoadSubReceiverSettings(QSettings& settings);
void SaveSubReceiverSettings(QSettings& settings, const SubReceiverSettings& sub);

}  // namespace quendal::receiver

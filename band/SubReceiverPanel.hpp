// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QWidget>

#include "band/SignalMeterBar.hpp"
#include "receiver/ReceiverSettings.hpp"
#include "receiver/SubReceiverSettings.hpp"

namespace quendal::band {

// What the sub-receiver's controls show.
struct SubReceiverView {
    bool on = false;
    double hz = 0;
    receiver::Mode mode = receiver::Mode::AM;
    int passbandHz = 0;
    int volumePercent = 50;
    receiver::SubReceiverEar ear = receiver::SubReceiverEar::MixedIn;
    receiver::AudioFeed recorderFeed = receiver::AudioFeed::Receiver;
    receiver::AudioFeed udpFeed = receiver::AudioFeed::Receiver;
    bool outsideBand = false;
};

// The sub-receiver's controls (rig control's VFO B): on or off, a frequency
// entry, mode, filter, volume, which ear, and which channel the audio
// recorder and UDP audio take; and, for the top row, its readout and meter.
// Only the view: what the operator does comes out as signals.
class SubReceiverPanel : public QWidget {
    Q_OBJECT
public:
    explicit SubReceiverPanel(QWidget* parent = nullptr);

    // Shows `view` without announcing it back.
    void Show(const SubReceiverView& view);
    // The readout and meter, for the window's top row; hidden while it is off.
    QWidget* Readings() { return readings_; }
    SignalMeterBar& Meter() { return *meter_; }
    QLineEdit& FrequencyEntry() { return *frequency_; }

signals:
    void SwitchRequested(bool on);
    void FrequencyEntered(const QString& text);
    void ModeChosen(receiver::Mode mode);
    void FilterChosen(int widthHz);
    void VolumeChosen(int percent);
    void EarChosen(receiver::SubReceiverEar ear);
    void RecorderFeedChosen(receiver::AudioFeed feed);
    void UdpFeedChosen(receiver::AudioFeed feed);

private:
    QCheckBox* on_;
    QLineEdit* frequency_;
    QComboBox* mode_;
    QComboBox* filter_;
    QSlider* volume_;
    QComboBox* ear_;
    QComboBox* recorderFeed_;
    QComboBox* udpFeed_;
    QWidget* readings_;
    QLabel* readout_;
    SignalMeterBar* meter_;
};

}  // namespace quendal::band

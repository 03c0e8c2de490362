// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QWidget>

#include "receiver/ReceiverSettings.hpp"

namespace quendal::band {

// The AGC's controls on the Receiver tab: the preset (Off, Fast, Medium,
// Slow, User), the threshold, the manual gain used while the AGC is off, and
// attack, hang and decay: the operator's own with User, the preset's (shown,
// not editable) otherwise. A view of the receiver's settings: it changes them
// and follows them, whoever changed them.
class AgcControls : public QWidget {
    Q_OBJECT
public:
    explicit AgcControls(receiver::ChannelControl& channel, QWidget* parent = nullptr);

    QComboBox& Preset() { return *preset_; }

private:
    void Follow();
    void ReadTimes();

    receiver::ChannelControl& channel_;
    const receiver::ReceiverSettings& settings_;
    QComboBox* preset_;
    QDoubleSpinBox* threshold_;
    QDoubleSpinBox* manualGain_;
    QSpinBox* attack_;
    QSpinBox* hang_;
    QSpinBox* decay_;
};

}  // namespace quendal::band

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include "band/BandWindow.hpp"
#include "band/SubReceiverPanel.hpp"
#include "receiver/Receiver.hpp"

namespace quendal::band {

// The sub-receiver in the band view: its marker in the spectrum (placed by a
// Ctrl+click or a middle click, dragged), its page of controls and its meter
// beside the receiver's, all handed to the receiver as the operator's own
// actions; every change of the receiver's sub-receiver, whoever made it (a
// rig-control client's VFO B), moves them.
class SubReceiverPresenter : public QObject {
    Q_OBJECT
public:
    SubReceiverPresenter(receiver::Receiver& receiver, BandWindow& window);

    SubReceiverPanel& Panel() { return *panel_; }

private:
    void FollowReceiver();
    void ShowMeter();
    void Tune(double hz);
    void TuneTyped(const QString& text);

    receiver::Receiver& receiver_;
    BandWindow& window_;
    SubReceiverPanel* panel_;
    QElapsedTimer meterClock_;
};

}  // namespace quendal::band

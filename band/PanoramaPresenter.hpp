// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include "band/PanoramaView.hpp"
#include "receiver/PanoramaSweep.hpp"
#include "receiver/Receiver.hpp"

namespace quendal::band {

class BandWindow;

// The panorama mode of the band view on the receiver: the page in the window,
// the repeating sweep behind it, and what a click on it does. Its settings
// live in the program's settings file.
class PanoramaPresenter : public QObject {
    Q_OBJECT
public:
    PanoramaPresenter(receiver::Receiver& receiver, BandWindow& window, QObject* parent = nullptr);
    ~PanoramaPresenter() override;
    PanoramaPresenter(const PanoramaPresenter&) = delete;
    PanoramaPresenter& operator=(const PanoramaPresenter&) = delete;

    PanoramaView& View() { return *view_; }
    receiver::PanoramaSweep& Sweep() { return sweep_; }

    bool Start();
    // What a click at `hz` does: the receiver listens on the strongest carrier
    // near it, to the hertz (a running sweep ends and the board goes there
    // instead of back), and the window returns to the band's view.
    void ChooseFrequency(double hz);
    // The carrier within a few pixels of `hz` in the newest panorama, placed
    // between bins; `hz` itself where none stands out.
    double OnNearestCarrier(double hz) const;

signals:
    // Without a sweep running, the click's frequency for the band view to tune to.
    void TuneRequested(double hz);

private:
    void LoadBandPlan();

    receiver::Receiver& receiver_;
    BandWindow& window_;
    PanoramaView* view_;
    receiver::PanoramaSweep sweep_;
};

}  // namespace quendal::band

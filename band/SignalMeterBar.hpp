// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "dsp/SignalMeter.hpp"

namespace quendal::band {

// The S-meter beside the dial's readout: a bar from S0 to S9+60 with a held
// peak, and the reading as text: "S7  -85.2 dBm" once the input is
// calibrated, "S7 (uncalibrated)  -65.2 dBFS" before. It shows what it is given.
class SignalMeterBar : public QWidget {
    Q_OBJECT
public:
    explicit SignalMeterBar(QWidget* parent = nullptr);

    // A reading in dBm at the antenna, taken `elapsedSeconds` after the
    // previous one; `s9Dbm` is S9 at the dial. `uncalibratedDbfs`: the same
    // reading in dBFS while the dBm rest on the nominal calibration, nothing
    // once the input is calibrated.
    void ShowReading(double levelDbm, std::optional<double> uncalibratedDbfs, double s9Dbm,
                     double elapsedSeconds);

    double LevelDb() const { return levelDb_; }
    double PeakDb() const { return peak_.Peak(); }
    int DbOverS9() const { return dsp::DbOverS9(levelDb_, s9Dbm_); }
    QString Text() const { return text_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where `levelDb` falls along the bar, 0..1.
    double Position(double levelDb) const;

    dsp::PeakHold peak_;
    double levelDb_ = dsp::kMeterFloorDbfs;
    double s9Dbm_ = dsp::kS9DbmHf;
    QString text_;
};

}  // namespace quendal::band

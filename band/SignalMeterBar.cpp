// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/SignalMeterBar.hpp"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "receiver/Receiver.hpp"

namespace quendal::band {
namespace {

constexpr double kBelowS9Db = 9 * dsp::kDbPerSUnit;  // S0
constexpr double kAboveS9Db = 60.0;
constexpr int kBarWidth = 180;
constexpr int kTextGap = 8;

// Before calibration the dBm are only nominal: the S-units say so, and the
// figure is the one measured, in the squelch's units.
QString TextOf(double levelDbm, std::optional<double> uncalibratedDbfs, double s9Dbm) {
    // An uncalibrated reading is judged by its dBFS figure; the dBm level is compared with the
    // floor only once there is no such figure.
    if (uncalibratedDbfs ? *uncalibratedDbfs <= dsp::kMeterFloorDbfs
                         : levelDbm <= dsp::kMeterFloorDbfs) {
        return QStringLiteral("no signal");
    }
    const QString units = QString::fromStdString(dsp::SUnitText(levelDbm, s9Dbm));
    if (uncalibratedDbfs) {
        return QStringLiteral("%1 (uncalibrated)  %2 dBFS")
            .arg(units)
            .arg(*uncalibratedDbfs, 0, 'f', 1);
    }
    return QStringLiteral("%1  %2 dBm").arg(units).arg(levelDbm, 0, 'f', 1);
}

}  // namespace

SignalMeterBar::SignalMeterBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("signalMeter"));
    // levelDb_ starts at the meter's floor and is passed as both figures, so the text reads "no
    // signal" until the first reading.
    text_ = TextOf(levelDb_, levelDb_, s9Dbm_);
    setToolTip(QStringLiteral("Signal in the passband. Until it is calibrated on the Receiver "
                              "tab, the S-units take 0 dBFS for %1 dBm at the antenna.")
                   .arg(receiver::kNominalMeterCalibrationDb));
}

void SignalMeterBar::ShowReading(double levelDbm, std::optional<double> uncalibratedDbfs,
                                 double s9Dbm, double elapsedSeconds) {
    levelDb_ = levelDbm;
    s9Dbm_ = s9Dbm;
    // The peak is fed once per reading and not in paintEvent, so extra repaints do not advance its
    // timing.
    peak_.Update(levelDbm, elapsedSeconds);
    text_ = TextOf(levelDbm, uncalibratedDbfs, s9Dbm);
    update();
}

double SignalMeterBar::Position(double levelDb) const {
    // The scale is anchored to S9, not to fixed dBm, and levels beyond either end stick there.
    // With 6 dB per S-unit it would span 54 + 60 = 114 dB, which puts S9 at 54 / 114, about 0.47
    // of the bar.
    return std::clamp((levelDb - (s9Dbm_ - kBelowS9Db)) / (kBelowS9Db + kAboveS9Db), 0.0, 1.0);
}

QSize SignalMeterBar::sizeHint() const {
    const QFontMetrics metrics(font());
    // Sized for the longer of the two text forms, so that calibrating the input does not change
    // the hint.
    const int widest =
        std::max(metrics.horizontalAdvance(QStringLiteral("S9+60  -100.0 dBm")),
                 metrics.horizontalAdvance(QStringLiteral("S9+60 (uncalibrated)  -100.0 dBFS")));
    return {kBarWidth + kTextGap + widest, metrics.height() + 4};
}

void SignalMeterBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QRect bar(0, 2, kBarWidth, height() - 4);
    painter.fillRect(bar, QColor(24, 24, 24));
    const int s9At = bar.left() + static_cast<int>(Position(s9Dbm_) * bar.width());
    const int levelAt = bar.left() + static_cast<int>(Position(levelDb_) * bar.width());
    // Green runs up to the level or S9, whichever comes first; the part beyond S9 is filled in red
    // below. At S0 the width is zero and only the background shows.
    painter.fillRect(
        QRect(bar.left(), bar.top(), std::min(levelAt, s9At) - bar.left(), bar.height()),
        QColor(60, 200, 90));
    if (levelAt > s9At) {
        painter.fillRect(QRect(s9At, bar.top(), levelAt - s9At, bar.height()), QColor(230, 70, 50));
    }
    painter.setPen(QColor(120, 120, 120));
    for (int unit = 1; unit <= 9; unit += 2) {  // S1, S3 .. S9
        // Unit 1 lies 8 S-units below S9 and unit 9 on it.
        const double at = Position(s9Dbm_ - (9 - unit) * dsp::kDbPerSUnit);
        const int x = bar.left() + static_cast<int>(at * bar.width());
        painter.drawLine(x, bar.bottom() - bar.height() / 3, x, bar.bottom());
    }
    // The held peak is placed against the current s9Dbm_, so a changed S9 reference moves its mark
    // as well.
    const int peakAt = bar.left() + static_cast<int>(Position(peak_.Peak()) * bar.width());
    painter.setPen(QPen(QColor(250, 220, 80), 2));
    painter.drawLine(peakAt, bar.top(), peakAt, bar.bottom());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(bar.right() + kTextGap, 0, width() - bar.right() - kTextGap, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text_);
}

}  // namespace quendal::band

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QLabel>
#include <QPolygonF>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <array>
#include <vector>

#include "band/FrequencyAxisPainter.hpp"
#include "dsp/Panorama.hpp"
#include "operating/BandPlan.hpp"
#include "receiver/PanoramaSweep.hpp"

namespace quendal::band {

// The stitched spectrum of a whole range above an MHz axis, the band plan's
// segments and a waterfall (a QImage ring, newest at the top). The trace fills
// in step by step as a sweep goes, over what the sweep before it measured, and
// the waterfall gets kRowsPerSweep rows a sweep as it goes, each the picture
// as it then stands, so that it fills within a few sweeps and openings and
// fades show over minutes. The dB labels stand where the trace leaves room for
// them. A click comes out as a frequency; the plot tunes nothing itself.
class PanoramaPlot : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowsPerSweep = 16;

    explicit PanoramaPlot(QWidget* parent = nullptr);

    // What the plot spans until a panorama arrives (a new range, a new sweep).
    void SetRange(double firstHz, double lastHz);
    double FirstHz() const { return firstHz_; }
    double LastHz() const { return lastHz_; }
    // A sweep's panorama: the trace, and the sweep's rows not yet added when it
    // is complete; one cut short fills in only what it measured.
    void AddPanorama(const dsp::Panorama& panorama, bool complete);
    // One step of the running sweep: its bins replace the trace's levels there,
    // and the rows due by how far the sweep has come go in.
    void AddStretch(const dsp::PanoramaStretch& stretch);
    // The newest panorama shown (empty before the first).
    const dsp::Panorama& Latest() const { return latest_; }
    void SetBandSegments(std::vector<operating::BandSegment> segments);
    void SetDial(double dialHz);

    QRect SpectrumArea() const;
    QRect AxisArea() const;
    QRect BandStripArea() const;
    QRect WaterfallArea() const;
    // Where the dB labels are painted, from the top down.
    std::vector<QRect> LevelLabelRects() const;
    double FrequencyAtX(double x) const;
    double XAtFrequency(double hz) const;
    int WaterfallRows() const { return rowsAdded_; }
    // The waterfall as the screen shows it, newest row at the top (for tests).
    QImage WaterfallSnapshot() const;

    QSize sizeHint() const override { return {900, 480}; }
    QSize minimumSizeHint() const override { return {240, 200}; }

signals:
    void FrequencyChosen(double hz);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Relayout();
    // A waterfall row of columns_ at the top.
    void AddRow();
    // The trace from columns_, and a repaint.
    void RetraceColumns();
    std::vector<AxisTick> Ticks() const;
    void PaintSpectrum(QPainter& painter, const QRect& area);
    void PaintAxis(QPainter& painter, const QRect& area);
    void PaintBandStrip(QPainter& painter, const QRect& area);
    QRgb Colour(float db) const;

    double firstHz_ = 1000.0 * dsp::kSweepLowestKilohertz;
    double lastHz_ = 1000.0 * dsp::kSweepHighestKilohertz;
    double dialHz_ = 0.0;
    float floorDb_ = -130.0F;
    float ceilingDb_ = -20.0F;
    std::array<QRgb, 256> palette_{};
    dsp::Panorama latest_;
    std::vector<float> columns_;  // the latest panorama per pixel column
    QPolygonF trace_;
    QImage waterfall_;
    int newestRow_ = 0;
    int rowsAdded_ = 0;
    int sweepRows_ = 0;          // the running sweep's rows so far
    std::size_t sweepBins_ = 0;  // how far the running sweep has come
    std::vector<operating::BandSegment> segments_;
};

// The band view's "Panorama" page: the range, settle time and averaging, a
// button that starts and stops the repeating sweeps, their progress, the plot
// and the way back to the band's view.
class PanoramaView : public QWidget {
    Q_OBJECT
public:
    explicit PanoramaView(QWidget* parent = nullptr);

    PanoramaPlot& Plot() { return *plot_; }
    void ApplySettings(const receiver::PanoramaSettings& settings);
    receiver::PanoramaSettings Settings() const;
    void SetRunning(bool running);
    void SetProgress(int done, int total);
    QProgressBar& ProgressBar() { return *progress_; }
    QLabel& StepCounter() { return *steps_; }
    QPushButton& SweepButton() { return *sweep_; }

signals:
    void StartRequested();
    void StopRequested();
    void SettingsEdited();
    void BackRequested();

private:
    PanoramaPlot* plot_;
    QSpinBox* start_;
    QSpinBox* stop_;
    QSpinBox* settle_;
    QSpinBox* averages_;
    QPushButton* sweep_;
    QProgressBar* progress_;
    QLabel* steps_;
    bool running_ = false;
};

}  // namespace quendal::band

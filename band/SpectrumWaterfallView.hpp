#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPolygonF>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "band/FrequencyAxis.hpp"

namespace quendal::band {

// A spectrum trace above a kHz axis above a waterfall. The waterfall is a ring
// of rows in one QImage: a new row is written in place at a moving index and the
// image is painted in two parts, so nothing is copied per row; on screen the
// waterfall scrolls by one row and only the new row and the trace are repainted.
// Beside it a ring of the same rows at a fixed resolution (4096 columns)
// keeps each column's palette level, so that a resize redraws the history as
// sharp as new rows instead of stretching the colours of an older width.
// Clicks, drags and the wheel come out as signals; the view tunes nothing itself.
// A click tunes wherever it lands; a drag tunes, unless it starts on one of the
// passband's edges: then it moves the edge. The sub-receiver ("B", in its own
// colour) is placed by a Ctrl+click or a middle click, and moved by dragging
// it (from its line, or with Ctrl or the middle button held from anywhere).
class SpectrumWaterfallView : public QWidget {
    Q_OBJECT
public:
    // A drag tunes at most this often, and once more where it ends.
    static constexpr int kDragIntervalMs = 100;

    explicit SpectrumWaterfallView(QWidget* parent = nullptr);

    void SetSpan(const FrequencySpan& span);
    const FrequencySpan& Span() const { return span_; }
    // The dial: where the receiver listens, with the passband's edges relative to it.
    void SetDial(double dialHz);
    double Dial() const { return dialHz_; }
    void SetPassband(double lowOffsetHz, double highOffsetHz);
    // The sub-receiver's marker: its frequency and passband edges from it; nothing hides it.
    void SetSubReceiver(std::optional<double> hz, double lowOffsetHz = 0, double highOffsetHz = 0);
    std::optional<double> SubReceiverHz() const { return subHz_; }
    void SetDbRange(float floorDb, float ceilingDb);

    // One spectrum, bin 0 at centre - rate/2: the trace and a new waterfall row.
    void AddSpectrum(std::span<const float> powerDb);

    // Room under the axis for strips of labels laid over the view (the
    // waterfall starts below them, so its scrolling never moves them).
    void SetRoomUnderAxis(int pixels);
    QRect RoomUnderAxis() const;

    // The spectrum is never shorter than this, so that its dB scale stays readable.
    int MinimumSpectrumHeight() const;
    QRect SpectrumArea() const;
    // Where the dB labels are painted, from the top down.
    std::vector<QRect> DbLabelRects() const;
    QRect AxisArea() const;
    QRect WaterfallArea() const;
    double FrequencyAtWidgetX(double x) const;
    double WidgetXAtFrequency(double hz) const;

    // The waterfall as the screen shows it, newest row at the top (for tests).
    QImage WaterfallSnapshot() const;

    QSize sizeHint() const override { return {900, 480}; }
    QSize minimumSizeHint() const override;

signals:
    // The operator chose this frequency (a click, a drag's end or a drag at a bounded rate).
    void FrequencyChosen(double hz);
    // The wheel: whole kHz steps, positive upwards.
    void TuningStepped(int deltaKHz);
    // A drag from a passband edge: the edges, from the dial, where the mouse
    // puts them (both, about the dial, where the passband is centred on it).
    void PassbandDragged(double lowOffsetHz, double highOffsetHz);
    // The operator put the sub-receiver here (a Ctrl+click, a middle click, a
    // drag of it at a bounded rate and where the drag ends).
    void SubReceiverChosen(double hz);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    enum class Edge { None, Low, High };

    // The passband's edge whose grab zone holds `x`.
    Edge EdgeAt(double x) const;
    void DragEdgeTo(Edge edge, double x);
    void Choose(double hz);
    // Whether a plain press at `x` grabs the sub-receiver's line.
    bool OnSubReceiver(double x) const;
    void PaintSubReceiverOverlay(QPainter& painter, const QRect& area, bool labelled);
    void SendPendingDrag();
    void LayoutPlot();
    void PaintSpectrum(QPainter& painter, const QRect& area);
    void PaintAxis(QPainter& painter, const QRect& area);
    void PaintWaterfall(QPainter& painter, const QRect& area, const QRect& dirty);
    void PaintDbLabels(QPainter& painter, const QRect& area);
    void PaintDialOverlay(QPainter& painter, const QRect& area);
    std::uint8_t PaletteLevel(float db) const;
    void ColourRow(const std::uint8_t* levels, QRgb* row) const;

    FrequencySpan span_;
    double dialHz_ = 0.0;
    double passbandLowHz_ = 0.0;
    double passbandHighHz_ = 0.0;
    float floorDb_ = -120.0F;
    float ceilingDb_ = -20.0F;
    int roomUnderAxis_ = 0;

    std::array<QRgb, 256> palette_{};
    QImage waterfall_;   // width = plot width, height = waterfall rows
    int newestRow_ = 0;  // the ring's newest row, shown at the top, in both rings
    // kHistoryColumns palette levels per row of the waterfall.
    std::vector<std::uint8_t> history_;
    std::size_t bins_ = 0;
    std::vector<BinRange> historyBins_;  // spectrum bins -> history columns
    std::vector<float> historyDb_;       // the latest spectrum per history column
    std::vector<BinRange> columnBins_;   // history columns -> pixel columns
    std::vector<float> columns_;         // the latest spectrum per pixel column
    bool haveTrace_ = false;
    QPolygonF trace_;

    std::optional<double> subHz_;
    double subLowHz_ = 0.0;
    double subHighHz_ = 0.0;

    bool pressed_ = false;
    // The press moves the sub-receiver, not the dial.
    bool movingSub_ = false;
    Qt::MouseButton pressedButton_ = Qt::NoButton;
    bool dragging_ = false;
    Edge grabbedEdge_ = Edge::None;
    QPointF pressPosition_;
    FrequencySpan pressedSpan_;
    std::optional<double> pendingDragHz_;
    std::optional<double> lastChosenHz_;
    QElapsedTimer sinceLastChoice_;
    QTimer dragTimer_;
    int wheelRemainder_ = 0;
};

}  // namespace quendal::band

/*
 * Draws a spectrum trace, a frequency axis and a scrolling waterfall, and turns mouse and wheel
 * input into signals. AddSpectrum reduces the bins first to kHistoryColumns columns, then to pixel
 * columns; the first go into history_ as palette levels, and their colours into waterfall_. Both
 * are rings of equal height that share newestRow_. LayoutPlot rebuilds the image from history_
 * when the size changes, and must have run before a spectrum is added. Input does not change the
 * dial, passband or sub-receiver here: the view emits what was asked for and draws what its
 * setters are given.
 */
#include "band/SpectrumWaterfallView.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "band/LevelAxis.hpp"

namespace quendal::band {
namespace {

// Qt gives wheel angles in eighths of a degree, so 120 is the usual step of 15 degrees.
constexpr int kWheelNotch = 120;
constexpr int kMinimumTickPixels = 70;
// Text lines of the spectrum's smallest height: a few dB labels with room for the trace.
constexpr int kMinimumSpectrumLines = 6;
constexpr int kMinimumWaterfallRows = 48;
// Finer than any screen shows a span: pixel columns are reduced from these.
constexpr int kHistoryColumns = 4096;
constexpr int kLabelPadding = 2;
// How near a passband edge a press grabs it, at most.
constexpr double kEdgeGrabPixels = 4.0;
const QColor kSpectrumBackground(14, 16, 24);
const QColor kAxisBackground(36, 38, 46);
const QColor kGrid(60, 64, 78);
const QColor kTrace(255, 214, 90);
const QColor kDial(255, 60, 60);
const QColor kLabelBacking(14, 16, 24, 200);
// The passband stands out over every colour of the palette, dark or bright:
// a light tint, a light line on each edge and a dark one just outside it.
const QColor kPassbandTint(255, 255, 255, 56);
const QColor kPassbandEdge(235, 235, 255);
const QColor kPassbandShadow(0, 0, 0);
// The sub-receiver's own colour, apart from the dial's red and the trace's yellow.
const QColor kSubReceiver(80, 255, 140);
const QColor kSubReceiverTint(80, 255, 140, 40);
// How near its line a plain press grabs the sub-receiver.
constexpr double kSubReceiverGrabPixels = 5.0;

// From the noise floor to the strongest signal: black, blue, cyan, yellow, red, white.
std::array<QRgb, 256> MakePalette() {
    struct Stop {
        double at;
        int red, green, blue;
    };
    constexpr Stop stops[] = {{0.0, 0, 0, 16},     {0.25, 0, 0, 170},  {0.45, 0, 190, 255},
                              {0.65, 255, 255, 0}, {0.85, 255, 40, 0}, {1.0, 255, 255, 255}};
    std::array<QRgb, 256> palette{};
    // Each entry is interpolated between the two stops around its level. Entry 128 has level
    // 0.502, between 0.45 and 0.65, so t is 0.26 and the colour (66, 207, 189).
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const double level = static_cast<double>(i) / (palette.size() - 1);
        std::size_t s = 1;
        // The bound on s keeps both stops[s - 1] and stops[s] inside the array, also for level
        // 1.0.
        while (s + 1 < std::size(stops) && stops[s].at < level) {
            ++s;
        }
        const Stop& a = stops[s - 1];
        const Stop& b = stops[s];
        const double t = (level - a.at) / (b.at - a.at);
        auto mix = [t](int from, int to) {
            return static_cast<int>(std::lround(from + t * (to - from)));
        };
        palette[i] = qRgb(mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue));
    }
    return palette;
}

QString DbLabel(double db) {
    return QStringLiteral("%1 dB").arg(db);
}

QString KHzLabel(double kHz, double stepKHz) {
    // Just enough decimals to tell neighbouring ticks apart: a step of 0.5 kHz gives one, a step
    // of 0.05 kHz two.
    const int decimals = stepKHz >= 1.0 ? 0 : (stepKHz >= 0.1 ? 1 : 2);
    return QString::number(kHz, 'f', decimals);
}

}  // namespace

SpectrumWaterfallView::SpectrumWaterfallView(QWidget* parent)
    : QWidget(parent), palette_(MakePalette()) {
    // Everything is painted here, so the waterfall can be scrolled on screen.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // For the cursor that shows where an edge can be grabbed.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    dragTimer_.setSingleShot(true);
    connect(&dragTimer_, &QTimer::timeout, this, [this] { SendPendingDrag(); });
    // Gives the ring its rows before any resize event, since AddSpectrum takes a remainder by the
    // waterfall's height.
    LayoutPlot();
}

void SpectrumWaterfallView::SetSpan(const FrequencySpan& span) {
    if (span.centreHz == span_.centreHz && span.sampleRateHz == span_.sampleRateHz) {
        return;
    }
    // Grid, axis and overlays follow the new span at the next paint; rows already in the ring keep
    // the columns they were stored in.
    span_ = span;
    update();
}

void SpectrumWaterfallView::SetDial(double dialHz) {
    if (dialHz != dialHz_) {
        dialHz_ = dialHz;
        update();
    }
}

void SpectrumWaterfallView::SetPassband(double lowOffsetHz, double highOffsetHz) {
    if (lowOffsetHz != passbandLowHz_ || highOffsetHz != passbandHighHz_) {
        passbandLowHz_ = lowOffsetHz;
        passbandHighHz_ = highOffsetHz;
        update();
    }
}

void SpectrumWaterfallView::SetSubReceiver(std::optional<double> hz, double lowOffsetHz,
                                           double highOffsetHz) {
    // An empty `hz` hides the sub-receiver's overlay and makes its line impossible to grab.
    if (hz != subHz_ || lowOffsetHz != subLowHz_ || highOffsetHz != subHighHz_) {
        subHz_ = hz;
        subLowHz_ = lowOffsetHz;
        subHighHz_ = highOffsetHz;
        update();
    }
}

void SpectrumWaterfallView::SetDbRange(float floorDb, float ceilingDb) {
    // Levels are divided by ceiling minus floor, so the ceiling is kept above the floor: -100 and
    // -100 become -100 and -99.
    if (ceilingDb <= floorDb) {
        ceilingDb = floorDb + 1.0F;
    }
    floorDb_ = floorDb;
    ceilingDb_ = ceilingDb;
    // Only the grid and labels change at once. The trace and the waterfall take the new range from
    // the next spectrum on, as history_ holds palette levels and not dB.
    update(SpectrumArea());
}

int SpectrumWaterfallView::MinimumSpectrumHeight() const {
    return kMinimumSpectrumLines * fontMetrics().height();
}

QSize SpectrumWaterfallView::minimumSizeHint() const {
    return {240,
            MinimumSpectrumHeight() + AxisArea().height() + roomUnderAxis_ + kMinimumWaterfallRows};
}

QRect SpectrumWaterfallView::SpectrumArea() const {
    // 35 percent of the widget's height, but no less than the minimum number of text lines: 480
    // pixels give 168 where the font allows it.
    const int height = std::max(MinimumSpectrumHeight(), this->height() * 35 / 100);
    return {0, 0, width(), height};
}

std::vector<QRect> SpectrumWaterfallView::DbLabelRects() const {
    const QRect area = SpectrumArea();
    const QFontMetrics metrics = fontMetrics();
    std::vector<QRect> rects;
    // One rectangle per level, in the order of DbLabelLevels; PaintDbLabels pairs the two lists by
    // index.
    for (const double db : DbLabelLevels(floorDb_, ceilingDb_, area.height(), metrics.height())) {
        const auto y =
            static_cast<int>(std::lround(YAtDb(db, floorDb_, ceilingDb_, area.height())));
        const int width = metrics.horizontalAdvance(DbLabel(db)) + 2 * kLabelPadding;
        // The label stands on its grid line: its rectangle ends just above the line's y.
        rects.emplace_back(area.left() + 3, area.top() + y - metrics.height(), width,
                           metrics.height());
    }
    return rects;
}

QRect SpectrumWaterfallView::AxisArea() const {
    return {0, SpectrumArea().bottom() + 1, width(), fontMetrics().height() + 8};
}

void SpectrumWaterfallView::SetRoomUnderAxis(int pixels) {
    roomUnderAxis_ = std::max(pixels, 0);
    // The room is part of minimumSizeHint, so the layout must be told. The waterfall's height
    // changes without a resize event, which is why LayoutPlot is called here too.
    updateGeometry();
    LayoutPlot();
    update();
}

QRect SpectrumWaterfallView::RoomUnderAxis() const {
    return {0, AxisArea().bottom() + 1, width(), roomUnderAxis_};
}

QRect SpectrumWaterfallView::WaterfallArea() const {
    const int top = AxisArea().bottom() + 1 + roomUnderAxis_;
    // At least one row even when the widget is too low, so that the image and the ring are not
    // empty.
    return {0, top, width(), std::max(1, height() - top)};
}

double SpectrumWaterfallView::FrequencyAtWidgetX(double x) const {
    return FrequencyAtX(span_, x, width());
}

double SpectrumWaterfallView::WidgetXAtFrequency(double hz) const {
    return XAtFrequency(span_, hz, width());
}

std::uint8_t SpectrumWaterfallView::PaletteLevel(float db) const {
    // Maps floor..ceiling to 0..255 and holds levels outside at the ends. With -120 and -20 dB, a
    // level of -70 dB is 0.5 and gives 127.
    const float level = (db - floorDb_) / (ceilingDb_ - floorDb_);
    if (!(level > 0.0F)) {  // also NaN
        return 0;
    }
    return static_cast<std::uint8_t>(std::min(level, 1.0F) * 255.0F);
}

// The palette rises with the level, so a pixel column's strongest history
// column is its brightest: carriers keep their width and colour at every size.
void SpectrumWaterfallView::ColourRow(const std::uint8_t* levels, QRgb* row) const {
    for (std::size_t x = 0; x < columnBins_.size(); ++x) {
        // Each range of columnBins_ must hold at least one history column, because the result of
        // max_element is dereferenced.
        row[x] = palette_[*std::max_element(levels + columnBins_[x].first,
                                            levels + columnBins_[x].last)];
    }
}

void SpectrumWaterfallView::LayoutPlot() {
    const QSize size(std::max(width(), 1), WaterfallArea().height());
    // Callers may come here without a change of size; the ring and the trace then stay as they
    // are.
    if (waterfall_.size() == size) {
        return;
    }
    // Once per resize: the newest rows that still fit, drawn again from their levels.
    const int oldRows = waterfall_.isNull() ? 0 : waterfall_.height();
    const int keptRows = std::min(oldRows, size.height());
    // Zero is the palette's darkest level, so rows without a spectrum yet look like the noise
    // floor.
    std::vector<std::uint8_t> history(static_cast<std::size_t>(size.height()) * kHistoryColumns, 0);
    for (int y = 0; y < keptRows; ++y) {
        // Unrolls the old ring so that the newest row lands at 0. With 100 old rows and newestRow_
        // at 98, the copy takes rows 98, 99, 0, 1 and so on; when the new height is smaller, the
        // oldest rows are dropped.
        const auto from = static_cast<std::size_t>((newestRow_ + y) % oldRows) * kHistoryColumns;
        std::copy_n(history_.begin() + static_cast<std::ptrdiff_t>(from), kHistoryColumns,
                    history.begin() + static_cast<std::ptrdiff_t>(y) * kHistoryColumns);
    }
    history_ = std::move(history);
    newestRow_ = 0;
    // Must come before the ColourRow calls below, which read the new pixel ranges and write one
    // pixel for each.
    ColumnBins(kHistoryColumns, size.width(), columnBins_);
    waterfall_ = QImage(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        ColourRow(&history_[static_cast<std::size_t>(y) * kHistoryColumns],
                  reinterpret_cast<QRgb*>(waterfall_.scanLine(y)));
    }
    columns_.assign(static_cast<std::size_t>(size.width()), floorDb_);
    historyDb_.assign(kHistoryColumns, floorDb_);
    // The history's width is fixed, but its bin ranges are set up here as well; the lower bound of
    // 1 covers the time before the first spectrum.
    ColumnBins(std::max<std::size_t>(bins_, 1), kHistoryColumns, historyBins_);
    trace_.resize(size.width());
    // The resized trace has no valid points for the new width, so it is not painted until
    // AddSpectrum has filled it.
    haveTrace_ = false;
}

void SpectrumWaterfallView::AddSpectrum(std::span<const float> powerDb) {
    if (powerDb.empty()) {
        return;
    }
    // The bin ranges depend only on the number of bins, so they are worked out again only when
    // that changes.
    if (powerDb.size() != bins_) {
        bins_ = powerDb.size();
        ColumnBins(bins_, kHistoryColumns, historyBins_);
    }
    // Two reductions, so that the history does not depend on the widget's width and can be drawn
    // again at another one. The trace and the waterfall row both come from the same history
    // columns.
    ReduceToColumns(powerDb.data(), historyBins_, historyDb_.data());
    ReduceToColumns(historyDb_.data(), columnBins_, columns_.data());

    // The ring fills backwards, which makes reading forwards from newestRow_ go from new to old.
    // Adding height - 1 instead of subtracting 1 avoids a negative remainder: with 100 rows, 0 is
    // followed by 99.
    newestRow_ = (newestRow_ + waterfall_.height() - 1) % waterfall_.height();
    std::uint8_t* levels = &history_[static_cast<std::size_t>(newestRow_) * kHistoryColumns];
    for (std::size_t c = 0; c < historyDb_.size(); ++c) {
        levels[c] = PaletteLevel(historyDb_[c]);
    }
    ColourRow(levels, reinterpret_cast<QRgb*>(waterfall_.scanLine(newestRow_)));
    const QRect spectrum = SpectrumArea();
    const double scale = spectrum.height() / static_cast<double>(ceilingDb_ - floorDb_);
    for (std::size_t x = 0; x < columns_.size(); ++x) {
        // An infinite or NaN level is drawn at the floor, so that no such coordinate gets into the
        // polyline.
        const double db = std::isfinite(columns_[x]) ? columns_[x] : floorDb_;
        // Levels outside the range run along the area's edge. In 200 pixels for 100 dB the scale
        // is 2 pixels per dB, so 30 dB below the ceiling is y = 60.
        const double y = std::clamp((ceilingDb_ - db) * scale, 0.0, spectrum.height() - 1.0);
        trace_[static_cast<qsizetype>(x)] =
            QPointF(static_cast<double>(x) + 0.5, spectrum.top() + y);
    }
    haveTrace_ = true;
    // A hidden widget has nothing to scroll; the row is in the ring already and is drawn by the
    // paint that follows showing. The solid dial and passband lines are vertical, so moving the
    // picture down a row leaves them right.
    if (isVisible()) {
        // The on-screen waterfall moves down a row; only the new top row is painted.
        scroll(0, 1, WaterfallArea());
        update(spectrum);
    }
}

QImage SpectrumWaterfallView::WaterfallSnapshot() const {
    QImage shown(waterfall_.size(), QImage::Format_RGB32);
    const int rows = waterfall_.height();
    // Reads the ring from newestRow_ on into plain top-down order; the dial and passband overlays
    // are not part of it.
    for (int y = 0; y < rows; ++y) {
        std::copy_n(
            reinterpret_cast<const QRgb*>(waterfall_.constScanLine((newestRow_ + y) % rows)),
            waterfall_.width(), reinterpret_cast<QRgb*>(shown.scanLine(y)));
    }
    return shown;
}

void SpectrumWaterfallView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutPlot();
}

void SpectrumWaterfallView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect();
    if (dirty.intersects(SpectrumArea())) {
        PaintSpectrum(painter, SpectrumArea());
    }
    if (dirty.intersects(AxisArea())) {
        PaintAxis(painter, AxisArea());
    }
    // The dirty rectangle is passed on because after a scroll it may be a single row, which saves
    // drawing the whole image again.
    if (dirty.intersects(WaterfallArea())) {
        PaintWaterfall(painter, WaterfallArea(), dirty);
    }
}

void SpectrumWaterfallView::PaintSpectrum(QPainter& painter, const QRect& area) {
    painter.save();
    painter.setClipRect(area);
    painter.fillRect(area, kSpectrumBackground);
    painter.setPen(kGrid);
    const double stepKHz = TickStepKHz(span_, width(), kMinimumTickPixels);
    for (const double kHz : TickFrequenciesKHz(span_, stepKHz)) {
        const double x = WidgetXAtFrequency(kHz * 1000.0) + 0.5;
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    for (const double db :
         DbLabelLevels(floorDb_, ceilingDb_, area.height(), fontMetrics().height())) {
        const double y = area.top() + YAtDb(db, floorDb_, ceilingDb_, area.height());
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    // The overlays go over the grid but under the trace, so the passband's tint does not wash out
    // the curve.
    PaintDialOverlay(painter, area);
    PaintSubReceiverOverlay(painter, area, true);
    if (haveTrace_) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(kTrace);
        painter.drawPolyline(trace_);
    }
    PaintDbLabels(painter, area);
    painter.restore();
}

// Over the trace, on a backing of their own, so that a strong signal never runs through them.
void SpectrumWaterfallView::PaintDbLabels(QPainter& painter, const QRect& area) {
    const std::vector<QRect> rects = DbLabelRects();
    // The same arguments as in DbLabelRects, so that levels[i] belongs to rects[i].
    const std::vector<double> levels =
        DbLabelLevels(floorDb_, ceilingDb_, area.height(), fontMetrics().height());
    painter.setPen(Qt::lightGray);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        painter.fillRect(rects[i], kLabelBacking);
        painter.drawText(rects[i], Qt::AlignCenter, DbLabel(levels[i]));
    }
}

void SpectrumWaterfallView::PaintAxis(QPainter& painter, const QRect& area) {
    painter.save();
    painter.setClipRect(area);
    painter.fillRect(area, kAxisBackground);
    // The same step as the grid in PaintSpectrum, so the axis ticks continue its lines.
    const double stepKHz = TickStepKHz(span_, width(), kMinimumTickPixels);
    const QFontMetrics metrics = fontMetrics();
    for (const double kHz : TickFrequenciesKHz(span_, stepKHz)) {
        const double x = WidgetXAtFrequency(kHz * 1000.0) + 0.5;
        painter.setPen(Qt::lightGray);
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.top() + 4));
        const QString label = KHzLabel(kHz, stepKHz);
        const int labelWidth = metrics.horizontalAdvance(label);
        const int left = static_cast<int>(std::lround(x)) - labelWidth / 2;
        // A label that would be cut off at either side is left out, while its tick stays.
        if (left >= area.left() && left + labelWidth <= area.right()) {
            painter.setPen(Qt::white);
            painter.drawText(QPoint(left, area.top() + 4 + metrics.ascent()), label);
        }
    }
    // A triangle 10 pixels wide and 7 high, pointing down from the axis's top edge at the dial. It
    // comes last and so covers any label beneath it.
    const double dialX = WidgetXAtFrequency(dialHz_) + 0.5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(kDial);
    const QPointF marker[] = {
        {dialX - 5, area.top() + 0.0}, {dialX + 5, area.top() + 0.0}, {dialX, area.top() + 7.0}};
    painter.drawPolygon(marker, 3);
    painter.restore();
}

void SpectrumWaterfallView::PaintWaterfall(QPainter& painter, const QRect& area,
                                           const QRect& dirty) {
    painter.save();
    painter.setClipRect(area.intersected(dirty));
    const int rows = waterfall_.height();
    // With 100 rows and newestRow_ at 30, rows 30 to 99 fill the top 70 lines and rows 0 to 29 the
    // 30 lines below.
    const int width = waterfall_.width();
    // The ring in two parts: from the newest row to the end, then the older start.
    const int topRows = rows - newestRow_;
    painter.drawImage(QRect(area.left(), area.top(), width, topRows), waterfall_,
                      QRect(0, newestRow_, width, topRows));
    if (newestRow_ > 0) {
        painter.drawImage(QRect(area.left(), area.top() + topRows, width, newestRow_), waterfall_,
                          QRect(0, 0, width, newestRow_));
    }
    PaintDialOverlay(painter, area);
    PaintSubReceiverOverlay(painter, area, false);
    painter.restore();
}

void SpectrumWaterfallView::PaintDialOverlay(QPainter& painter, const QRect& area) {
    const double low = WidgetXAtFrequency(dialHz_ + passbandLowHz_) + 0.5;
    const double high = WidgetXAtFrequency(dialHz_ + passbandHighHz_) + 0.5;
    // An empty passband gets neither tint nor edges, but a very narrow one is still at least a
    // pixel wide. The dial's line below is drawn either way.
    if (high > low) {
        painter.fillRect(QRectF(low, area.top(), std::max(high - low, 1.0), area.height()),
                         kPassbandTint);
        for (const auto& [x, outward] : {std::pair{low, -1.0}, std::pair{high, 1.0}}) {
            painter.setPen(kPassbandEdge);
            painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
            painter.setPen(kPassbandShadow);
            painter.drawLine(QPointF(x + outward, area.top()), QPointF(x + outward, area.bottom()));
        }
    }
    const double x = WidgetXAtFrequency(dialHz_) + 0.5;
    painter.setPen(kDial);
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
}

void SpectrumWaterfallView::PaintSubReceiverOverlay(QPainter& painter, const QRect& area,
                                                    bool labelled) {
    // Called after PaintDialOverlay, so its line lies over the dial's where the two meet. Only the
    // spectrum asks for the letter; the waterfall shows just line and tint.
    if (!subHz_) {
        return;
    }
    const double low = WidgetXAtFrequency(*subHz_ + subLowHz_) + 0.5;
    const double high = WidgetXAtFrequency(*subHz_ + subHighHz_) + 0.5;
    if (high > low) {
        painter.fillRect(QRectF(low, area.top(), std::max(high - low, 1.0), area.height()),
                         kSubReceiverTint);
    }
    const double x = WidgetXAtFrequency(*subHz_) + 0.5;
    painter.setPen(QPen(kSubReceiver, 1, Qt::DashLine));
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    if (labelled) {
        const QFontMetrics metrics = fontMetrics();
        const QRectF label(x + 3, area.top() + 2, metrics.horizontalAdvance(QLatin1Char('B')) + 4,
                           metrics.height());
        painter.fillRect(label, kLabelBacking);
        painter.setPen(kSubReceiver);
        painter.drawText(label, Qt::AlignCenter, QStringLiteral("B"));
    }
}

bool SpectrumWaterfallView::OnSubReceiver(double x) const {
    // The test of subHz_ comes first, since it is dereferenced only when set.
    return subHz_ && std::abs(x - WidgetXAtFrequency(*subHz_)) <= kSubReceiverGrabPixels;
}

void SpectrumWaterfallView::Choose(double hz) {
    // Notes what was sent and when: SendPendingDrag and the release compare against the value to
    // avoid repeats, and mouseMoveEvent spaces its signals by the time.
    lastChosenHz_ = hz;
    sinceLastChoice_.start();
    emit FrequencyChosen(hz);
}

void SpectrumWaterfallView::SendPendingDrag() {
    // Reached from mouseMoveEvent and from the timer. A position already sent is skipped, while an
    // empty lastChosenHz_, as after a fresh press, counts as different.
    if (pendingDragHz_ && pendingDragHz_ != lastChosenHz_) {
        if (movingSub_) {
            // The same bookkeeping as in Choose, but with the sub-receiver's signal, so the dial
            // is not tuned.
            lastChosenHz_ = *pendingDragHz_;
            sinceLastChoice_.start();
            emit SubReceiverChosen(*pendingDragHz_);
        } else {
            Choose(*pendingDragHz_);
        }
    }
}

// An edge is grabbed within kEdgeGrabPixels of it, but never nearer the dial
// than halfway and never on the dial's line: a click or a drag there tunes. An
// edge too near the dial to tell apart at this span is not grabbed at all.
SpectrumWaterfallView::Edge SpectrumWaterfallView::EdgeAt(double x) const {
    if (passbandHighHz_ <= passbandLowHz_) {
        return Edge::None;
    }
    const double dialX = WidgetXAtFrequency(dialHz_);
    Edge nearest = Edge::None;
    double nearestDistance = 0.0;
    for (const auto& [edge, offsetHz] :
         {std::pair{Edge::Low, passbandLowHz_}, std::pair{Edge::High, passbandHighHz_}}) {
        const double edgeX = WidgetXAtFrequency(dialHz_ + offsetHz);
        // With the edge 20 pixels from the dial the reach is the full 4 pixels; at 6 pixels it is
        // 6 / 2 - 1 = 2; at 2 pixels it is 0, which the test below refuses.
        const double reach = std::min(kEdgeGrabPixels, std::abs(edgeX - dialX) / 2.0 - 1.0);
        const double distance = std::abs(x - edgeX);
        // Where both edges are in reach the nearer one wins, and the low edge on a tie.
        if (reach >= 0.5 && distance <= reach &&
            (nearest == Edge::None || distance < nearestDistance)) {
            nearest = edge;
            nearestDistance = distance;
        }
    }
    return nearest;
}

void SpectrumWaterfallView::DragEdgeTo(Edge edge, double x) {
    const double offsetHz = FrequencyAtX(pressedSpan_, x, width()) - dialHz_;
    double low = passbandLowHz_;
    double high = passbandHighHz_;
    // A passband centred on the dial stays centred: from -3000..3000 Hz, dragging either edge to
    // an offset of 2500 gives -2500..2500. The tolerance allows for rounding in the offsets.
    if (std::abs(low + high) < 1e-6) {
        high = std::abs(offsetHz);
        low = -high;
    } else if (edge == Edge::Low) {
        low = offsetHz;
    } else {
        high = offsetHz;
    }
    // An edge pulled past the other still gives an ordered pair: with 300..2700, the low edge at
    // 3000 emits 2700, 3000.
    emit PassbandDragged(std::min(low, high), std::max(low, high));
}

void SpectrumWaterfallView::mousePressEvent(QMouseEvent* event) {
    // The middle button, or the left one with Ctrl, puts the sub-receiver where the press is.
    const bool placesSub =
        event->button() == Qt::MiddleButton ||
        (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier));
    // Only one button at a time drives a gesture; a second one pressed meanwhile goes to the base
    // class and leaves the state alone.
    if (pressed_ || (event->button() != Qt::LeftButton && !placesSub)) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressPosition_ = event->position();
    pressedButton_ = event->button();
    // While the button is down, positions mean what they meant in the picture
    // it went down on, though the view follows each tuning the drag makes.
    pressedSpan_ = span_;
    dragging_ = false;
    pressed_ = true;
    // Edges cannot be grabbed on the axis, nor by a press that places the sub-receiver.
    grabbedEdge_ = AxisArea().contains(event->position().toPoint()) || placesSub
                       ? Edge::None
                       : EdgeAt(event->position().x());
    // A passband edge takes precedence over the sub-receiver's line where both are in reach.
    movingSub_ = placesSub || (grabbedEdge_ == Edge::None && OnSubReceiver(event->position().x()));
    // Forgets the last gesture's frequency, so that the same one can be chosen again.
    lastChosenHz_.reset();
    if (placesSub) {
        const double hz = FrequencyAtX(pressedSpan_, event->position().x(), width());
        // Sent on the press itself and recorded, so a release without a drag does not send it a
        // second time.
        lastChosenHz_ = hz;
        sinceLastChoice_.start();
        emit SubReceiverChosen(hz);
    }
    event->accept();
}

void SpectrumWaterfallView::mouseMoveEvent(QMouseEvent* event) {
    // With no button down, moving only changes the cursor, using the same hit tests as a press.
    if (!pressed_) {
        const bool onEdge =
            !AxisArea().contains(event->position().toPoint()) &&
            (EdgeAt(event->position().x()) != Edge::None || OnSubReceiver(event->position().x()));
        setCursor(onEdge ? Qt::SizeHorCursor : Qt::CrossCursor);
        return;
    }
    // Shorter movements still count as a click. Once the distance is passed dragging_ stays set,
    // even if the pointer comes back to where it started.
    if (!dragging_ && (event->position() - pressPosition_).manhattanLength() <
                          QApplication::startDragDistance()) {
        return;
    }
    dragging_ = true;
    event->accept();
    // Edge drags are emitted on every move; only tuning and sub-receiver drags are spaced out by
    // the timer below.
    if (grabbedEdge_ != Edge::None) {
        DragEdgeTo(grabbedEdge_, event->position().x());
        return;
    }
    pendingDragHz_ = FrequencyAtX(pressedSpan_, event->position().x(), width());
    // Before the first choice of all the clock is not running, so the interval counts as over and
    // the drag is sent at once.
    const qint64 since = sinceLastChoice_.isValid() ? sinceLastChoice_.elapsed() : kDragIntervalMs;
    if (since >= kDragIntervalMs) {
        dragTimer_.stop();
        // Within the interval, moves only overwrite pendingDragHz_, and a single timer runs for
        // the time that remains. If 30 ms of a 50 ms interval had passed, it would fire after 20
        // ms and send the latest position, not the one that started it.
        SendPendingDrag();
    } else if (!dragTimer_.isActive()) {
        dragTimer_.start(static_cast<int>(kDragIntervalMs - since));
    }
}

void SpectrumWaterfallView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != pressedButton_ || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    // A late timer must not send a position after the button is up; the release sends the final
    // one itself.
    dragTimer_.stop();
    event->accept();
    // The gesture's state is read and cleared before any signal goes out, so slots run with the
    // gesture already over.
    const Edge grabbed = std::exchange(grabbedEdge_, Edge::None);
    const bool dragged = std::exchange(dragging_, false);
    pendingDragHz_.reset();
    if (std::exchange(movingSub_, false)) {
        // A press on its line that did not move leaves it where it is.
        const double hz = FrequencyAtX(pressedSpan_, event->position().x(), width());
        // Sends the end of the drag unless the last spaced-out signal already carried exactly that
        // frequency.
        if (dragged && lastChosenHz_ != hz) {
            emit SubReceiverChosen(hz);
        }
        return;
    }
    if (grabbed != Edge::None && dragged) {
        DragEdgeTo(grabbed, event->position().x());
        return;
    }
    // A press on an edge that did not move is a click like any other.
    const double hz = FrequencyAtX(pressedSpan_, event->position().x(), width());
    // A click tunes in any case; a drag only if its end has not been sent yet.
    if (!(dragged && lastChosenHz_ == hz)) {
        Choose(hz);
    }
}

void SpectrumWaterfallView::wheelEvent(QWheelEvent* event) {
    // Fine-grained wheels send less than a notch at a time, so the rest is carried over: three
    // deltas of 50 give 0, 0 and 1 step and leave 30. Division rounds towards zero, so turning the
    // other way works alike, with a negative rest.
    wheelRemainder_ += event->angleDelta().y();
    const int steps = wheelRemainder_ / kWheelNotch;
    wheelRemainder_ -= steps * kWheelNotch;
    if (steps != 0) {
        emit TuningStepped(steps);
    }
    event->accept();
}

}  // namespace quendal::band

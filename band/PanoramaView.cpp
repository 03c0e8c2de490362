// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/PanoramaView.hpp"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "band/FrequencyAxis.hpp"
#include "band/FrequencyAxisPainter.hpp"

namespace quendal::band {
namespace {

// Passed to AxisTicks as the least spacing, so a narrow plot gets fewer ticks instead of
// overlapping labels.
constexpr int kMinimumTickPixels = 80;
constexpr double kKHzPerMHz = 1000.0;
// The settle spin box's lowest value stands for the source's own default.
constexpr int kSettleFromSource = -1;
const QColor kBackground(14, 16, 24);
const QColor kAxisBackground(36, 38, 46);
const QColor kGrid(60, 64, 78);
const QColor kTrace(120, 230, 140);
const QColor kDial(255, 60, 60);

// There is no default case, so a compiler can warn when a new kind has no colour; a value outside
// the enumeration falls through to gray.
QColor SegmentColour(operating::SegmentKind kind) {
    switch (kind) {
        case operating::SegmentKind::Amateur:
            return {70, 130, 220};
        case operating::SegmentKind::Broadcast:
            return {200, 120, 40};
        case operating::SegmentKind::TimeSignal:
            return {200, 60, 200};
    }
    return Qt::gray;
}

// The plot as a FrequencySpan, for the axis's tick arithmetic.
FrequencySpan SpanOf(double firstHz, double lastHz) {
    // 7,000,000 to 7,200,000 Hz gives a centre of 7,100,000 and a width of 200,000.
    return {(firstHz + lastHz) / 2.0, lastHz - firstHz};
}

}  // namespace

PanoramaPlot::PanoramaPlot(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background before a paint, so paintEvent has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    // Dark blue through green and yellow to white: the noise stays dark, stations stand out.
    for (std::size_t i = 0; i < palette_.size(); ++i) {
        // Level runs from 0 to 1. Halfway up, hue is 0.33 (green), saturation 0.825 and brightness
        // 0.75; brightness reaches its limit of 1 at a level of about 0.71.
        const double level = static_cast<double>(i) / (palette_.size() - 1);
        palette_[i] = QColor::fromHsvF(static_cast<float>(0.66 * (1.0 - level)),
                                       static_cast<float>(1.0 - 0.7 * level * level),
                                       static_cast<float>(std::min(1.0, 0.15 + 1.2 * level)))
                          .rgb();
    }
    // Gives the waterfall an image of at least one pixel at once; AddRow divides by its height.
    Relayout();
}

void PanoramaPlot::SetRange(double firstHz, double lastHz) {
    // Each stretch and panorama passes its range through here, so an unchanged one must return
    // early or every step would wipe the waterfall. The comparison is exact: callers have to
    // compute the same range in the same way.
    if (firstHz == firstHz_ && lastHz == lastHz_) {
        return;
    }
    firstHz_ = firstHz;
    // At least 1 Hz wide, so that mapping between pixels and hertz does not divide by zero.
    lastHz_ = std::max(lastHz, firstHz + 1.0);
    // Rows of another range would not line up with the axis.
    waterfall_.fill(palette_.front());
    rowsAdded_ = 0;
    sweepRows_ = 0;
    sweepBins_ = 0;
    trace_.clear();
    // With no bins left, the next stretch or panorama counts as a new grid and rebuilds columns_,
    // which is why columns_ is not cleared here. newestRow_ can also stay, as all rows now look
    // alike.
    latest_ = dsp::Panorama{};
    update();
}

// Takes a whole sweep, or with complete false as much of one as there is. A partial panorama
// updates the trace but adds no waterfall rows.
void PanoramaPlot::AddPanorama(const dsp::Panorama& panorama, bool complete) {
    if (panorama.Size() == 0) {
        return;
    }
    // Comes before the grid comparison: a new range empties latest_, which makes sameGrid false
    // and so prevents mixing levels of two ranges.
    SetRange(panorama.firstHz, panorama.FrequencyOf(panorama.Size() - 1));
    const bool sameGrid = latest_.Size() == panorama.Size() && latest_.binHz == panorama.binHz;
    if (complete || !sameGrid) {
        latest_ = panorama;
    } else {
        // A sweep cut short: what it measured, and the last sweep's levels where it did not get.
        for (std::size_t k = 0; k < panorama.Size(); ++k) {
            // NaN marks a bin that was not measured. New levels of -90 and NaN over old ones of
            // -95 and -100 leave -90 and -100.
            if (!std::isnan(panorama.levelDb[k])) {
                latest_.levelDb[k] = panorama.levelDb[k];
            }
        }
    }
    columns_ = dsp::PeakColumns(latest_, static_cast<std::size_t>(waterfall_.width()));
    // If the steps already drew some of the sweep's rows, the loop adds the remainder, so a
    // complete sweep takes up kRowsPerSweep rows either way. The counters then start afresh for
    // the next sweep.
    if (complete) {
        // A sweep whose steps were not shown puts its rows in all at once.
        for (; sweepRows_ < kRowsPerSweep; ++sweepRows_) {
            AddRow();
        }
        sweepRows_ = 0;
        sweepBins_ = 0;
    }
    RetraceColumns();
}

void PanoramaPlot::AddRow() {
    // The image is a ring written upwards, so adding a row moves no pixels: in 200 rows, row 0 is
    // followed by 199, then 198, each replacing the oldest. Adding the height first keeps the
    // value from going negative.
    newestRow_ = (newestRow_ + waterfall_.height() - 1) % waterfall_.height();
    // The cast relies on Format_RGB32, with one QRgb per pixel, which Relayout ensures.
    auto* row = reinterpret_cast<QRgb*>(waterfall_.scanLine(newestRow_));
    for (int x = 0; x < waterfall_.width(); ++x) {
        const auto column = static_cast<std::size_t>(x);
        // Pixels beyond the computed columns get the background instead of reading past the end.
        row[x] = column < columns_.size() ? Colour(columns_[column]) : palette_.front();
    }
    ++rowsAdded_;
}

// Shows a sweep while it runs: the stretch is laid over the last sweep's levels, then trace and
// waterfall advance by what it covers.
void PanoramaPlot::AddStretch(const dsp::PanoramaStretch& stretch) {
    // Checked before anything changes, since the loop below writes at firstBin + i without a
    // further check; it also keeps the division by bins from meeting zero.
    if (stretch.bins == 0 || stretch.firstBin + stretch.levelDb.size() > stretch.bins) {
        return;
    }
    // The range ends at the last bin's own frequency, hence bins - 1: 100 bins of 10 Hz from 1000
    // Hz end at 1990. It has to equal the end AddPanorama passes, or SetRange would clear the plot
    // when the sweep completes.
    SetRange(stretch.firstHz,
             stretch.firstHz + stretch.binHz * static_cast<double>(stretch.bins - 1));
    if (latest_.Size() != stretch.bins || latest_.binHz != stretch.binHz ||
        latest_.firstHz != stretch.firstHz) {
        // The first sweep of a range: nothing measured before it.
        latest_.firstHz = stretch.firstHz;
        latest_.binHz = stretch.binHz;
        // NaN rather than a low level, so that bins still to be measured can be told from quiet
        // ones; Colour paints them as background.
        latest_.levelDb.assign(stretch.bins, std::numeric_limits<float>::quiet_NaN());
        columns_ = dsp::PeakColumns(latest_, static_cast<std::size_t>(waterfall_.width()));
    }
    // A bin this sweep has not measured yet (a capture's centre) keeps the last sweep's level.
    for (std::size_t i = 0; i < stretch.levelDb.size(); ++i) {
        if (!std::isnan(stretch.levelDb[i])) {
            latest_.levelDb[stretch.firstBin + i] = stretch.levelDb[i];
        }
    }
    const std::size_t end = stretch.firstBin + stretch.levelDb.size();
    // Limited to the bins just written, which avoids going through the whole grid at each step. It
    // needs columns_ to match latest_ beforehand, as the branch above sees to for a new grid.
    dsp::UpdatePeakColumns(latest_, stretch.firstBin, end, columns_);
    // The steps go up the range: one that ends lower begins another sweep (after a stop).
    if (end <= sweepBins_) {
        sweepRows_ = 0;
    }
    sweepBins_ = end;
    // Rows fall due in proportion to the range covered, rounded up: if a sweep had 4 rows, half
    // the range would make 2 due and slightly more than half 3.
    const auto due = static_cast<int>(
        std::ceil(kRowsPerSweep * static_cast<double>(end) / static_cast<double>(stretch.bins)));
    // sweepRows_ carries over between steps, so the loop adds just the rows not yet drawn. Each
    // shows the columns as they stand now: new levels up to this step, the last sweep's above it.
    for (; sweepRows_ < std::clamp(due, 1, kRowsPerSweep); ++sweepRows_) {
        AddRow();
    }
    RetraceColumns();
}

void PanoramaPlot::RetraceColumns() {
    // The trace is kept in pixels, so it has to be made again whenever the columns, or the size of
    // the spectrum area, change.
    TraceColumns(columns_, floorDb_, ceilingDb_, SpectrumArea(), trace_);
    update();
}

void PanoramaPlot::SetBandSegments(std::vector<operating::BandSegment> segments) {
    segments_ = std::move(segments);
    // Nothing outside the strip depends on the segments, so the rest need not be painted again.
    update(BandStripArea());
}

void PanoramaPlot::SetDial(double dialHz) {
    if (dialHz != dialHz_) {
        dialHz_ = dialHz;
        // The dial's line crosses the full height, so the whole widget is repainted.
        update();
    }
}

QRect PanoramaPlot::SpectrumArea() const {
    // 35 percent of the height but at least 40 pixels: 400 gives 140, while 100 would give 35 and
    // gets 40.
    return {0, 0, width(), std::max(40, height() * 35 / 100)};
}

QRect PanoramaPlot::AxisArea() const {
    // QRect's bottom() is the last row inside the rectangle, so the next area starts one below it.
    // The areas thus meet without a gap, which the opaque painting needs.
    return {0, SpectrumArea().bottom() + 1, width(), fontMetrics().height() + 8};
}

QRect PanoramaPlot::BandStripArea() const {
    return {0, AxisArea().bottom() + 1, width(), fontMetrics().height() + 6};
}

std::vector<QRect> PanoramaPlot::LevelLabelRects() const {
    // The band:: prefix is needed: inside the class the plain name finds this method and hides the
    // free function. The same goes for FrequencyAtX and XAtFrequency below.
    return band::LevelLabelRects(SpectrumArea(), floorDb_, ceilingDb_, fontMetrics(), trace_);
}

QRect PanoramaPlot::WaterfallArea() const {
    const int top = BandStripArea().bottom() + 1;
    // Never less than one row, even in a widget too low for the areas above, because the waterfall
    // image takes its height from here.
    return {0, top, width(), std::max(1, height() - top)};
}

double PanoramaPlot::FrequencyAtX(double x) const {
    return band::FrequencyAtX(SpanOf(firstHz_, lastHz_), x, width());
}

double PanoramaPlot::XAtFrequency(double hz) const {
    return band::XAtFrequency(SpanOf(firstHz_, lastHz_), hz, width());
}

QRgb PanoramaPlot::Colour(float db) const {
    // With a floor of -120 and a ceiling of -20, a level of -70 comes to 0.5 and palette entry
    // 127.
    const float level = (db - floorDb_) / (ceilingDb_ - floorDb_);
    if (!(level > 0.0F)) {  // also NaN: not measured
        return palette_.front();
    }
    // Levels above the ceiling take the last colour. The factor 255 is tied to the palette's size:
    // the highest index used is 255, so it needs 256 entries.
    return palette_[static_cast<std::size_t>(std::min(level, 1.0F) * 255.0F)];
}

// Fits the waterfall image to the widget, keeping its history by scaling it. Runs from the
// constructor, when there is no image yet, and after each resize.
void PanoramaPlot::Relayout() {
    const QSize size(std::max(width(), 1), WaterfallArea().height());
    if (waterfall_.size() == size) {
        return;
    }
    // The snapshot puts the rows in display order before scaling; scaling the ring itself would
    // leave its seam at a row that newestRow_ no longer points to. The fast transformation does
    // not blend neighbouring pixels, so the palette's colours survive.
    QImage resized = waterfall_.isNull() ? QImage()
                                         : WaterfallSnapshot().scaled(size, Qt::IgnoreAspectRatio,
                                                                      Qt::FastTransformation);
    if (resized.isNull()) {
        resized = QImage(size, QImage::Format_RGB32);
        resized.fill(palette_.front());
    }
    // Scaling need not keep the format, and AddRow writes the pixels as QRgb.
    waterfall_ = resized.convertToFormat(QImage::Format_RGB32);
    // The scaled copy has its newest row at the top.
    newestRow_ = 0;
    if (latest_.Size() > 0) {
        // Columns and trace were made for the old width, so the panorama goes through AddPanorama
        // again, as incomplete so that no row is added. It is moved out first because AddPanorama
        // writes latest_ while reading its argument; the emptied latest_ then receives all of it
        // back.
        const dsp::Panorama latest = std::move(latest_);
        AddPanorama(latest, false);
    }
}

// Unrolls the ring into an image with the newest row on top: with 200 rows and the newest at 198,
// the order is 198, 199, 0, 1 and so on.
QImage PanoramaPlot::WaterfallSnapshot() const {
    QImage shown(waterfall_.size(), QImage::Format_RGB32);
    const int rows = waterfall_.height();
    for (int y = 0; y < rows; ++y) {
        std::copy_n(
            reinterpret_cast<const QRgb*>(waterfall_.constScanLine((newestRow_ + y) % rows)),
            waterfall_.width(), reinterpret_cast<QRgb*>(shown.scanLine(y)));
    }
    return shown;
}

void PanoramaPlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}

void PanoramaPlot::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    PaintSpectrum(painter, SpectrumArea());
    PaintAxis(painter, AxisArea());
    PaintBandStrip(painter, BandStripArea());
    const QRect area = WaterfallArea();
    const int rows = waterfall_.height();
    // The ring is drawn in two pieces without copying it: with 200 rows and the newest at 150,
    // rows 150 to 199 fill the top 50 lines and rows 0 to 149 go below them.
    const int topRows = rows - newestRow_;
    painter.drawImage(QRect(area.left(), area.top(), waterfall_.width(), topRows), waterfall_,
                      QRect(0, newestRow_, waterfall_.width(), topRows));
    // With the newest row at 0 the first piece already holds the whole image.
    if (newestRow_ > 0) {
        painter.drawImage(QRect(area.left(), area.top() + topRows, waterfall_.width(), newestRow_),
                          waterfall_, QRect(0, 0, waterfall_.width(), newestRow_));
    }
    // Half a pixel further puts the line in the middle of its column. It is drawn last to lie over
    // all the areas; a dial outside the range falls outside the widget and is clipped.
    const double dialX = XAtFrequency(dialHz_) + 0.5;
    painter.setPen(kDial);
    painter.drawLine(QPointF(dialX, 0), QPointF(dialX, height()));
}

std::vector<AxisTick> PanoramaPlot::Ticks() const {
    // Grid lines and axis labels both take their ticks from here, which keeps them aligned.
    return AxisTicks(SpanOf(firstHz_, lastHz_), width(), kMinimumTickPixels, kKHzPerMHz,
                     [this](double hz) { return XAtFrequency(hz); });
}

void PanoramaPlot::PaintSpectrum(QPainter& painter, const QRect& area) {
    painter.fillRect(area, kBackground);
    PaintTickGrid(painter, area, Ticks(), kGrid);
    PaintLevelGrid(painter, area, floorDb_, ceilingDb_, kGrid, trace_);
    if (!trace_.isEmpty()) {
        painter.setPen(kTrace);
        painter.drawPolyline(trace_);
    }
}

void PanoramaPlot::PaintAxis(QPainter& painter, const QRect& area) {
    painter.fillRect(area, kAxisBackground);
    PaintTickLabels(painter, area, Ticks(), fontMetrics());
    painter.setPen(Qt::lightGray);
    painter.drawText(area.adjusted(0, 4, -4, 0), Qt::AlignRight | Qt::AlignTop,
                     QStringLiteral("MHz"));
}

void PanoramaPlot::PaintBandStrip(QPainter& painter, const QRect& area) {
    painter.fillRect(area, kBackground);
    const QFontMetrics metrics = fontMetrics();
    for (const operating::BandSegment& segment : segments_) {
        // Segments that overlap the range in part stay in, and the painter clips what reaches past
        // the widget.
        if (segment.highHz < firstHz_ || segment.lowHz > lastHz_) {
            continue;
        }
        const double left = XAtFrequency(static_cast<double>(segment.lowHz));
        const double right = XAtFrequency(static_cast<double>(segment.highHz)) + 1.0;
        // The right edge includes the pixel of the highest frequency, and the width is at least 2
        // pixels, so that a segment of a single frequency can still be seen.
        const QRectF box(left, area.top() + 1, std::max(right - left, 2.0), area.height() - 2);
        painter.fillRect(box, SegmentColour(segment.kind));
        const QString name = QString::fromStdString(segment.name);
        // Names need 4 pixels to spare: one of 40 pixels is drawn in a box of 44 or more and left
        // out of a narrower one.
        if (metrics.horizontalAdvance(name) + 4 <= box.width()) {
            painter.setPen(Qt::white);
            painter.drawText(box, Qt::AlignCenter, name);
        }
    }
}

void PanoramaPlot::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Sends the frequency under the pointer as it is; moving it to a carrier is left to the
    // receiver of the signal.
    emit FrequencyChosen(FrequencyAtX(event->position().x()));
    event->accept();
}

PanoramaView::PanoramaView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("panorama"));
    plot_ = new PanoramaPlot(this);
    plot_->setObjectName(QStringLiteral("panoramaPlot"));
    start_ = new QSpinBox(this);
    start_->setObjectName(QStringLiteral("panoramaStart"));
    stop_ = new QSpinBox(this);
    stop_->setObjectName(QStringLiteral("panoramaStop"));
    for (QSpinBox* box : {start_, stop_}) {
        box->setRange(dsp::kSweepLowestKilohertz, dsp::kSweepHighestKilohertz);
        box->setSuffix(QStringLiteral(" kHz"));
        box->setSingleStep(100);
    }
    settle_ = new QSpinBox(this);
    settle_->setObjectName(QStringLiteral("panoramaSettle"));
    // The lowest value, -1, is the one Qt shows as the special text, which leaves 0 as a real
    // setting of no wait.
    settle_->setRange(kSettleFromSource, receiver::kMostPanoramaSettleMilliseconds);
    settle_->setSuffix(QStringLiteral(" ms"));
    settle_->setSpecialValueText(QStringLiteral("as the source"));
    settle_->setToolTip(QStringLiteral("How long to wait after each pass before capturing"));
    averages_ = new QSpinBox(this);
    averages_->setObjectName(QStringLiteral("panoramaAverages"));
    averages_->setRange(1, receiver::kMostPanoramaAverages);
    averages_->setSuffix(QStringLiteral(" spectra"));
    averages_->setToolTip(QStringLiteral("Spectra averaged at each step"));
    sweep_ = new QPushButton(QStringLiteral("Sweep"), this);
    sweep_->setObjectName(QStringLiteral("panoramaSweep"));
    // A thin bar for how far the sweep has come, and its steps as plain text.
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("panoramaProgress"));
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(fontMetrics().height() / 2);
    // A range of 0 to 0 would make Qt show a busy animation, so an idle bar gets 0 to 1.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    steps_ = new QLabel(this);
    steps_->setObjectName(QStringLiteral("panoramaSteps"));
    auto* back = new QPushButton(QStringLiteral("Band view"), this);
    back->setObjectName(QStringLiteral("panoramaBack"));

    // Two short rows, so that the page fits beside the controls: the range, then the sweep.
    auto* range = new QHBoxLayout;
    range->addWidget(new QLabel(QStringLiteral("From"), this));
    range->addWidget(start_);
    range->addWidget(new QLabel(QStringLiteral("to"), this));
    range->addWidget(stop_);
    range->addWidget(new QLabel(QStringLiteral("Settle"), this));
    range->addWidget(settle_);
    range->addStretch();
    auto* sweeping = new QHBoxLayout;
    sweeping->addWidget(new QLabel(QStringLiteral("Average"), this));
    sweeping->addWidget(averages_);
    sweeping->addWidget(sweep_);
    sweeping->addWidget(steps_);
    sweeping->addWidget(progress_, 1);
    sweeping->addWidget(back);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch factor gives the plot the spare height, while the two rows of controls keep
    // theirs.
    layout->addWidget(plot_, 1);
    layout->addLayout(range);
    layout->addLayout(sweeping);

    for (QSpinBox* box : {start_, stop_, settle_, averages_}) {
        connect(box, &QSpinBox::valueChanged, this, [this] { emit SettingsEdited(); });
    }
    // The button just asks. Its state changes in SetRunning, when the sweep reports it, so a start
    // that is refused leaves it reading "Sweep".
    connect(sweep_, &QPushButton::clicked, this, [this] {
        if (running_) {
            emit StopRequested();
        } else {
            emit StartRequested();
        }
    });
    connect(back, &QPushButton::clicked, this, [this] { emit BackRequested(); });
}

void PanoramaView::ApplySettings(const receiver::PanoramaSettings& settings) {
    // The blockers hold until the function returns. Without them each setValue could emit
    // SettingsEdited, and a listener would read a mixture of old and new settings.
    const QSignalBlocker blockers[] = {QSignalBlocker(start_), QSignalBlocker(stop_),
                                       QSignalBlocker(settle_), QSignalBlocker(averages_)};
    start_->setValue(settings.startKilohertz);
    stop_->setValue(settings.stopKilohertz);
    // No value means the source's default and becomes -1 in the box; Settings() turns it back, so
    // a wait of 0 and no choice stay distinct.
    settle_->setValue(settings.settleMilliseconds.value_or(kSettleFromSource));
    averages_->setValue(settings.averages);
}

receiver::PanoramaSettings PanoramaView::Settings() const {
    receiver::PanoramaSettings settings;
    settings.startKilohertz = start_->value();
    settings.stopKilohertz = stop_->value();
    // The -1 must not leave the view as a wait in milliseconds; the field stays empty instead.
    if (settle_->value() != kSettleFromSource) {
        settings.settleMilliseconds = settle_->value();
    }
    settings.averages = averages_->value();
    return settings;
}

void PanoramaView::SetRunning(bool running) {
    running_ = running;
    sweep_->setText(running ? QStringLiteral("Stop") : QStringLiteral("Sweep"));
    // Locked while a sweep runs, because it was handed its settings at the start and edits would
    // not match what is being measured.
    for (QSpinBox* box : {start_, stop_, settle_, averages_}) {
        box->setEnabled(!running);
    }
}

void PanoramaView::SetProgress(int done, int total) {
    // A total of 0 is raised to 1 for the bar, again to avoid the busy animation; the text still
    // shows the numbers as given.
    progress_->setRange(0, std::max(total, 1));
    progress_->setValue(done);
    steps_->setText(QStringLiteral("Step %1 of %2").arg(done).arg(total));
}

}  // namespace quendal::band

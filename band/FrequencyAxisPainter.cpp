// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/FrequencyAxisPainter.hpp"

#include <algorithm>
#include <cmath>

#include "band/LevelAxis.hpp"

namespace quendal::band {

// Works out where ticks, dB labels and the trace fall on a plot over a frequency axis, and draws
// the grid and labels with a QPainter. One list from AxisTicks feeds both the vertical grid lines
// and the tick labels, so the two agree. TraceColumns builds the curve's points, and the level
// grid reads them to move its labels out of the curve's way, so the trace has to be filled before
// that grid is drawn. Nothing is kept between calls.
std::vector<AxisTick> AxisTicks(const FrequencySpan& span, int width, int minimumPixels,
                                double unitKHz, const XAtHertz& xAt) {
    const double stepKHz = TickStepKHz(span, width, minimumPixels);
    // The step is in kHz but the label may not be, so the decimals come from the step in label
    // units: 5 kHz on a MHz axis is 0.005, which needs three decimals, and 7100 kHz reads "7.100".
    const int decimals = TickLabelDecimals(stepKHz / unitKHz);
    std::vector<AxisTick> ticks;
    for (const double kHz : TickFrequenciesKHz(span, stepKHz)) {
        ticks.push_back({xAt(kHz * 1000.0) + 0.5, QString::number(kHz / unitKHz, 'f', decimals)});
    }
    return ticks;
}

void PaintTickGrid(QPainter& painter, const QRect& area, const std::vector<AxisTick>& ticks,
                   const QColor& grid) {
    painter.setPen(grid);
    for (const AxisTick& tick : ticks) {
        painter.drawLine(QPointF(tick.x, area.top()), QPointF(tick.x, area.bottom()));
    }
}

namespace {

// Keeps the labels' text a little off the plot's sides.
constexpr int kLabelInset = 3;
// Along a grid line, the places tried for its label when both sides are taken.
constexpr int kLabelSearchStep = 8;

QString LevelLabel(double db) {
    return QStringLiteral("%1 dB").arg(db);
}

// How far the trace reaches up into `rect`, in pixels; 0 or less where it stays under it.
double ReachInto(const QRect& rect, const QPolygonF& trace) {
    // The binary search needs the points in ascending x, as TraceColumns lays them. The pixel of
    // margin on either side also counts points just outside the label.
    const auto first =
        std::lower_bound(trace.begin(), trace.end(), rect.left() - 1.0,
                         [](const QPointF& point, double x) { return point.x() < x; });
    // QRect::bottom() is the last row inside, so one more is the first row below. With no point in
    // range the reach stays 0, which counts as free. For rows 20 to 31 the start is 32: a point at
    // y 25 reaches in by 7, one at y 40 by 0.
    double highest = rect.bottom() + 1.0;
    for (auto point = first; point != trace.end() && point->x() <= rect.right() + 1.0; ++point) {
        highest = std::min(highest, point->y());
    }
    return rect.bottom() + 1.0 - highest;
}

}  // namespace

std::vector<QRect> LevelLabelRects(const QRect& area, double floorDb, double ceilingDb,
                                   const QFontMetrics& metrics, const QPolygonF& trace) {
    std::vector<QRect> rects;
    for (const double db : DbLabelLevels(floorDb, ceilingDb, area.height(), metrics.height())) {
        const auto y = static_cast<int>(
            std::lround(area.top() + LevelToY(db, floorDb, ceilingDb, area.height())));
        const int width = metrics.horizontalAdvance(LevelLabel(db));
        const auto at = [&](int left) {
            return QRect(left, y - metrics.height(), width, metrics.height());
        };
        const int leftmost = area.left() + kLabelInset;
        // With an area 800 wide from x 0 and a label 40 wide, the places are 3, then 757, then 11,
        // 19 and so on up to 755.
        const int rightmost = area.right() + 1 - kLabelInset - width;
        std::vector<int> places{leftmost, rightmost};
        for (int left = leftmost + kLabelSearchStep; left < rightmost; left += kLabelSearchStep) {
            places.push_back(left);
        }
        QRect best = at(leftmost);
        double bestReach = ReachInto(best, trace);
        for (const int left : places) {
            const QRect rect = at(left);
            const double reach = ReachInto(rect, trace);
            if (reach <= 0.0) {
                best = rect;
                break;
            }
            // Strictly less, so that among equally covered places the one tried first stays.
            if (reach < bestReach) {
                best = rect;
                bestReach = reach;
            }
        }
        rects.push_back(best);
    }
    return rects;
}

void PaintLevelGrid(QPainter& painter, const QRect& area, double floorDb, double ceilingDb,
                    const QColor& grid, const QPolygonF& trace) {
    const QFontMetrics metrics = painter.fontMetrics();
    // The same arguments as in LevelLabelRects, so that levels[i] and labels[i] belong to the same
    // line.
    const std::vector<double> levels =
        DbLabelLevels(floorDb, ceilingDb, area.height(), metrics.height());
    const std::vector<QRect> labels = LevelLabelRects(area, floorDb, ceilingDb, metrics, trace);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const double y = area.top() + LevelToY(levels[i], floorDb, ceilingDb, area.height());
        painter.setPen(grid);
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(Qt::lightGray);
        painter.drawText(labels[i], Qt::AlignLeft | Qt::AlignBottom, LevelLabel(levels[i]));
    }
}

void PaintTickLabels(QPainter& painter, const QRect& area, const std::vector<AxisTick>& ticks,
                     const QFontMetrics& metrics) {
    for (const AxisTick& tick : ticks) {
        painter.setPen(Qt::lightGray);
        painter.drawLine(QPointF(tick.x, area.top()), QPointF(tick.x, area.top() + 4));
        const int labelWidth = metrics.horizontalAdvance(tick.label);
        const int left = static_cast<int>(std::lround(tick.x)) - labelWidth / 2;
        // A label that would cross a side is left out whole; its tick mark is still drawn.
        if (left >= area.left() && left + labelWidth <= area.right()) {
            painter.setPen(Qt::white);
            // drawText takes the baseline at a point, so the ascent is added to put the text's top
            // just under the 4 pixel mark.
            painter.drawText(QPoint(left, area.top() + 4 + metrics.ascent()), tick.label);
        }
    }
}

void TraceColumns(const std::vector<float>& columnsDb, double floorDb, double ceilingDb,
                  const QRect& area, QPolygonF& trace) {
    trace.resize(static_cast<qsizetype>(columnsDb.size()));
    for (std::size_t x = 0; x < columnsDb.size(); ++x) {
        // The half pixel puts the point at its column's centre, as AxisTicks does for ticks.
        trace[static_cast<qsizetype>(x)] =
            QPointF(static_cast<double>(x) + 0.5,
                    area.top() + LevelToY(columnsDb[x], floorDb, ceilingDb, area.height()));
    }
}

}  // namespace quendal::band

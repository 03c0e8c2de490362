// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/FrequencyAxisPainter.hpp"

#include <algorithm>
#include <cmath>

#include "band/LevelAxis.hpp"

namespace quendal::band {

std::vector<AxisTick> AxisTicks(const FrequencySpan& span, int width, int minimumPixels,
                                double unitKHz, const XAtHertz& xAt) {
    const double stepKHz = TickStepKHz(span, width, minimumPixels);
    // The decimals follow the step in the label's unit: 5 kHz labelled in MHz is 0.005, which
    // needs three.
    const int decimals = TickLabelDecimals(stepKHz / unitKHz);
    std::vector<AxisTick> ticks;
    for (const double kHz : TickFrequenciesKHz(span, stepKHz)) {
        // XAtFrequency counts a column's centre as a whole number, while the painter has it at
        // half a pixel; the 0.5 bridges the two for a mapping of that kind.
        ticks.push_back({xAt(kHz * 1000.0) + 0.5, QString::number(kHz / unitKHz, 'f', decimals)});
    }
    return ticks;
}

void PaintTickGrid(QPainter& painter, const QRect& area, const std::vector<AxisTick>& ticks,
                   const QColor& grid) {
    painter.setPen(grid);
    for (const AxisTick& tick : ticks) {
        // tick.x goes to the painter as it stands; `area` sets only the height of the line, and
        // its left edge is not added.
        painter.drawLine(QPointF(tick.x, area.top()), QPointF(tick.x, area.bottom()));
    }
}

void PaintLevelGrid(QPainter& painter, const QRect& area, double floorDb, double ceilingDb,
                    const QColor& grid) {
    // Taken from the painter's present font, so the font must be set before this call; it decides
    // how many levels get a label.
    const int labelHeight = painter.fontMetrics().height();
    for (const double db : DbLabelLevels(floorDb, ceilingDb, area.height(), labelHeight)) {
        const double y = area.top() + LevelToY(db, floorDb, ceilingDb, area.height());
        // Set anew for each level, because the label below changes the pen.
        painter.setPen(grid);
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(Qt::lightGray);
        // The y given is the text's baseline, so the label stands just above its line.
        painter.drawText(QPointF(area.left() + 3, y - 2), QStringLiteral("%1 dB").arg(db));
    }
}

void PaintTickLabels(QPainter& painter, const QRect& area, const std::vector<AxisTick>& ticks,
                     const QFontMetrics& metrics) {
    for (const AxisTick& tick : ticks) {
        painter.setPen(Qt::lightGray);
        painter.drawLine(QPointF(tick.x, area.top()), QPointF(tick.x, area.top() + 4));
        const int labelWidth = metrics.horizontalAdvance(tick.label);
        const int left = static_cast<int>(std::lround(tick.x)) - labelWidth / 2;
        // A label is dropped whole, never cut, and its mark stays: a tick at 10 with a 30 pixel
        // label would start at -5, outside an area that begins at 0.
        if (left >= area.left() && left + labelWidth <= area.right()) {
            painter.setPen(Qt::white);
            painter.drawText(QPoint(left, area.top() + 4 + metrics.ascent()), tick.label);
        }
    }
}

void TraceColumns(const std::vector<float>& columnsDb, double floorDb, double ceilingDb,
                  const QRect& area, QPolygonF& trace) {
    trace.resize(static_cast<qsizetype>(columnsDb.size()));
    for (std::size_t x = 0; x < columnsDb.size(); ++x) {
        // The index is the x position, so the trace starts at the widget's left edge whatever
        // area.left() is; only the vertical place comes from `area`. LevelToY keeps each point
        // inside the plot.
        trace[static_cast<qsizetype>(x)] =
            QPointF(static_cast<double>(x) + 0.5,
                    area.top() + LevelToY(columnsDb[x], floorDb, ceilingDb, area.height()));
    }
}

}  // namespace quendal::band

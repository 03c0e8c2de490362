// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

#include "band/FrequencyAxis.hpp"

// The drawing that every plot over a frequency axis shares: tick grid, level
// grid, tick labels and the trace, each from the plot's own frequency-to-x mapping.
namespace quendal::band {

struct AxisTick {
    double x = 0.0;  // the pixel column's centre
    QString label;
};

// Where a frequency in Hz lands on the plot, in pixels from its left edge.
using XAtHertz = std::function<double(double hz)>;

// The ticks of `span` on a plot `width` wide, at least `minimumPixels` apart,
// labelled in units of `unitKHz` (1: kHz, 1000: MHz) with the decimals the step needs.
std::vector<AxisTick> AxisTicks(const FrequencySpan& span, int width, int minimumPixels,
                                double unitKHz, const XAtHertz& xAt);

// Vertical grid lines at the ticks, over `area`.
void PaintTickGrid(QPainter& painter, const QRect& area, const std::vector<AxisTick>& ticks,
                   const QColor& grid);
// Where the "N dB" labels of the level grid go, from the top down: each just
// above its line, at the left of `area` where `trace` keeps below it there,
// else at the right, else at the first place along the line that the trace
// leaves free, else where the trace reaches least into it.
std::vector<QRect> LevelLabelRects(const QRect& area, double floorDb, double ceilingDb,
                                   const QFontMetrics& metrics, const QPolygonF& trace = {});
// Horizontal grid lines with their labels (placed as LevelLabelRects places
// them), floorDb at the bottom of `area`.
void PaintLevelGrid(QPainter& painter, const QRect& area, double floorDb, double ceilingDb,
                    const QColor& grid, const QPolygonF& trace = {});
// Tick marks hanging from the top of `area`, and the labels that fit inside it.
void PaintTickLabels(QPainter& painter, const QRect& area, const std::vector<AxisTick>& ticks,
                     const QFontMetrics& metrics);

// One point per pixel column of levels in dB, floorDb at the bottom of `area`
// (also where a column holds no level); into `trace`, keeping its storage.
void TraceColumns(const std::vector<float>& columnsDb, double floorDb, double ceilingDb,
                  const QRect& area, QPolygonF& trace);

}  // namespace quendal::band

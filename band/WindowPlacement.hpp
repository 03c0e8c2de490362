// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

class QWidget;

namespace quendal::band {

// Where a window of `wanted` size goes beside `panel` on `screen`, touching neither: the first
// side (right, below, left, above) where it fits whole; else the side with the most room, the
// window made smaller to fit but not below `minimum`. Without a window manager nobody else
// places it, and at 0,0 it would cover the panel.
QRect BesidePanel(const QRect& panel, QSize wanted, QSize minimum, const QRect& screen);

// `saved` moved, and made smaller if it must, so that it lies wholly on `screen`: a window
// remembered on a larger screen, or on one that is gone, comes back where it can be reached.
QRect OnScreen(const QRect& saved, QSize minimum, const QRect& screen);

// Before the window is first shown: where the operator last put it, brought on screen; without
// that, beside the panel (if there is one).
void PlaceWindow(QWidget& window, const QWidget* panel, std::optional<QPoint> saved);
// The decoration around a shown window (none before it is shown, or without a window manager).
QMargins FrameOf(const QWidget& window);

// The same on a screen whose free area is `available`, beside a panel whose frame is `panel`,
// the window's own frame taken as `frame` (as the panel's: the window manager's decoration).
void PlaceWindowOn(QWidget& window, std::optional<QRect> panel, std::optional<QPoint> saved,
                   const QRect& available, const QMargins& frame = {});

}  // namespace quendal::band

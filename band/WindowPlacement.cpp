// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/WindowPlacement.hpp"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <array>

namespace quendal::band {
namespace {

// Between the panel and the window, so that their edges do not touch.
constexpr int kGap = 8;

}  // namespace

QRect BesidePanel(const QRect& panel, QSize wanted, QSize minimum, const QRect& screen) {
    // The free band on each side of the panel.
    const std::array<QRect, 4> sides = {
        QRect(QPoint(panel.right() + 1 + kGap, screen.top()), screen.bottomRight()),
        QRect(QPoint(screen.left(), panel.bottom() + 1 + kGap), screen.bottomRight()),
        QRect(screen.topLeft(), QPoint(panel.left() - 1 - kGap, screen.bottom())),
        QRect(screen.topLeft(), QPoint(screen.right(), panel.top() - 1 - kGap)),
    };
    QRect best;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const QRect& side = sides[i];
        if (side.width() < minimum.width() || side.height() < minimum.height()) {
            continue;
        }
        const QSize size = wanted.boundedTo(side.size());
        // Next to the panel along the side: level with it, or as near as the screen allows.
        const bool horizontal = i == 0 || i == 2;
        const int x = horizontal
                          ? (i == 0 ? side.left() : side.right() + 1 - size.width())
                          : std::clamp(panel.left(), side.left(), side.right() + 1 - size.width());
        const int y = horizontal
                          ? std::clamp(panel.top(), side.top(), side.bottom() + 1 - size.height())
                          : (i == 1 ? side.top() : side.bottom() + 1 - size.height());
        const QRect placed(QPoint(x, y), size);
        if (size == wanted) {
            return placed;
        }
        if (best.isNull() || size.width() * size.height() > best.width() * best.height()) {
            best = placed;
        }
    }
    // No side has room even for the smallest window: on screen, over the panel if it must be.
    return best.isNull() ? OnScreen(QRect(panel.topLeft(), wanted), minimum, screen) : best;
}

QRect OnScreen(const QRect& saved, QSize minimum, const QRect& screen) {
    const QSize size = saved.size().boundedTo(screen.size()).expandedTo(minimum);
    const int x = std::clamp(saved.left(), screen.left(),
                             std::max(screen.left(), screen.right() + 1 - size.width()));
    const int y = std::clamp(saved.top(), screen.top(),
                             std::max(screen.top(), screen.bottom() + 1 - size.height()));
    return {QPoint(x, y), size};
}

void PlaceWindow(QWidget& window, const QWidget* panel, std::optional<QPoint> saved) {
    const QScreen* screen = panel ? panel->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    // Until it is first shown, the window's frame is unknown: the panel's tells.
    PlaceWindowOn(window, panel ? std::optional<QRect>(panel->frameGeometry()) : std::nullopt,
                  saved, screen->availableGeometry(), panel ? FrameOf(*panel) : QMargins());
}

QMargins FrameOf(const QWidget& window) {
    const QRect inside = window.geometry();
    const QRect outside = window.frameGeometry();
    return {inside.left() - outside.left(), inside.top() - outside.top(),
            outside.right() - inside.right(), outside.bottom() - inside.bottom()};
}

void PlaceWindowOn(QWidget& window, std::optional<QRect> panel, std::optional<QPoint> saved,
                   const QRect& available, const QMargins& frame) {
    if (window.layout() != nullptr) {
        window.layout()->activate();
    }
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize minimum = window.minimumSizeHint().expandedTo(window.minimumSize()) + frameSize;
    const QSize wanted = window.size() + frameSize;
    QRect placed;
    if (saved) {
        placed = OnScreen(QRect(*saved, wanted), minimum, available);
    } else if (panel) {
        placed = BesidePanel(*panel, wanted, minimum, available);
    } else {
        return;
    }
    window.resize(placed.size() - frameSize);
    // The layout may insist on more than its hint said: keep what it took on screen.
    window.move(
        OnScreen(QRect(placed.topLeft(), window.size() + frameSize), minimum, available).topLeft());
}

}  // namespace quendal::band

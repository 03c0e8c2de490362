// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/FrequencyLabelStrip.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quendal::band {
namespace {

constexpr int kPadding = 3;
const QColor kStripBackground(28, 30, 38);

}  // namespace

FrequencyLabelStrip::FrequencyLabelStrip(QWidget* parent) : QWidget(parent) {
    // Takes whatever width the layout offers, while the height stays at that of sizeHint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize FrequencyLabelStrip::sizeHint() const {
    return {200, fontMetrics().height() + 2 * kPadding};
}

void FrequencyLabelStrip::SetSpan(const FrequencySpan& span) {
    // An unchanged span causes no repaint, so callers may pass it as often as they like.
    if (span.centreHz != span_.centreHz || span.sampleRateHz != span_.sampleRateHz) {
        span_ = span;
        update();
    }
}

void FrequencyLabelStrip::SetLabels(std::vector<FrequencyLabel> labels) {
    // Indices from PlacedLabels, LabelAt and LabelClicked point into this vector, so those
    // obtained earlier no longer hold.
    labels_ = std::move(labels);
    update();
}

// Works the layout out afresh from the span, labels, font and size on each call. Painting and hit
// testing both use it, so a click meets the rectangles that were drawn.
std::vector<FrequencyLabelStrip::Placed> FrequencyLabelStrip::PlacedLabels() const {
    std::vector<Placed> placed;
    const QFontMetrics metrics = fontMetrics();
    int freeFrom = 0;  // labels never overlap: a later one that would is left out
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        const FrequencyLabel& label = labels_[i];
        // Clamped so that a stretch beginning left of the view shows its name at the visible edge.
        const double low = std::max(XAtFrequency(span_, label.lowHz, width()), 0.0);
        const double high =
            std::min(XAtFrequency(span_, label.highHz, width()), static_cast<double>(width()));
        // Each end is clamped on one side only, so a label wholly outside still shows up here.
        if (high < 0.0 || low > width()) {
            continue;
        }
        const int textWidth = metrics.horizontalAdvance(label.text) + 2 * kPadding;
        // A stretch holds its name at its left; a frequency is centred on it.
        int left = static_cast<int>(
            std::lround(label.lowHz == label.highHz ? low - textWidth / 2.0 : low));
        // A stretch narrower than its name is widened to hold it: 100 to 120 with a 50 pixel name
        // ends at 150.
        const int right = std::max(left + textWidth, static_cast<int>(std::lround(high)));
        // A label that would start on the previous name is moved right to the first free pixel;
        // earlier labels in the list therefore have precedence.
        left = std::max(left, freeFrom);
        // Up to half of the name may hang over the right edge: in a strip of 200, a 50 pixel name
        // may start as far as 175.
        if (left + textWidth > width() + textWidth / 2) {
            continue;
        }
        placed.push_back({QRect(left, 0, std::max(right - left, textWidth), height()), i});
        // Counted from the end of the name, not of the stretch, so a later label may lie on the
        // rest of a long stretch.
        freeFrom = left + textWidth + 1;
    }
    return placed;
}

std::optional<std::size_t> FrequencyLabelStrip::LabelAt(QPoint position) const {
    // Where rectangles overlap, the label earlier in the list is the one found.
    for (const Placed& placed : PlacedLabels()) {
        if (placed.rect.contains(position)) {
            return placed.index;
        }
    }
    return std::nullopt;
}

void FrequencyLabelStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kStripBackground);
    const QFontMetrics metrics = fontMetrics();
    for (const Placed& placed : PlacedLabels()) {
        const FrequencyLabel& label = labels_[placed.index];
        QColor fill = label.colour;
        fill.setAlpha(90);
        painter.fillRect(placed.rect.adjusted(0, 1, 0, -1), fill);
        painter.setPen(label.colour.lighter(160));
        painter.drawText(placed.rect.left() + kPadding, kPadding + metrics.ascent(), label.text);
    }
}

void FrequencyLabelStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Acts on release, wherever the button went down; a release beside the labels emits
        // nothing.
        if (const auto index = LabelAt(event->position().toPoint())) {
            emit LabelClicked(*index);
        }
    }
    // Accepted for every button, so the release does not travel on to the parent widget.
    event->accept();
}

}  // namespace quendal::band

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "band/FrequencyAxis.hpp"

namespace quendal::band {

// A labelled stretch of spectrum (or one frequency: lowHz == highHz) and
// where a click on its label tunes.
struct FrequencyLabel {
    double lowHz = 0.0;
    double highHz = 0.0;
    double tuneHz = 0.0;
    QString text;
    QColor colour;
    std::uint64_t key = 0;  // the owner's handle, e.g. a memory's id
};

// A thin strip of labels over the same frequencies as the band view above it:
// the memories in view, or the band plan. A click on a label asks to tune there.
class FrequencyLabelStrip : public QWidget {
    Q_OBJECT
public:
    explicit FrequencyLabelStrip(QWidget* parent = nullptr);

    void SetSpan(const FrequencySpan& span);
    void SetLabels(std::vector<FrequencyLabel> labels);
    const std::vector<FrequencyLabel>& Labels() const { return labels_; }
    // The labels drawn now (in the span, wide enough), with their rectangles.
    struct Placed {
        QRect rect;
        std::size_t index;
    };
    std::vector<Placed> PlacedLabels() const;
    // The label under `position`, as an index into Labels().
    std::optional<std::size_t> LabelAt(QPoint position) const;

    QSize sizeHint() const override;

signals:
    void LabelClicked(std::size_t index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    FrequencySpan span_;
    std::vector<FrequencyLabel> labels_;
};

}  // namespace quendal::band

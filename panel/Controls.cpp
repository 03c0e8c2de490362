/*
 * Setters that store a new value, tell the views about it and, for the scroll bar and the edit,
 * run OnChange afterwards. A value equal to the present one, after any clamping, notifies nobody,
 * which also ends loops between handlers that set each other's controls.
 */
#include "panel/Controls.hpp"

#include <algorithm>

namespace quendal::ui {

void ScrollBar::SetParams(std::int32_t min, std::int32_t max, std::int32_t position) {
    if (min > max) {
        throw RangeError();
    }
    const std::int32_t clamped = std::clamp(position, min, max);
    const bool rangeChanged = min != min_ || max != max_;
    const bool positionChanged = clamped != position_;
    // All three are stored before anyone is told, so listeners never see a position outside its
    // range. With 0..100 at 80, a new maximum of 50 moves the position to 50 and runs OnChange.
    min_ = min;
    max_ = max;
    position_ = clamped;
    if (rangeChanged || positionChanged) {
        NotifyView();
    }
    // Runs nested inside the setter, so a caller sees its effect (and its
    // errors) before the setter returns.
    if (positionChanged && OnChange) {
        OnChange();
    }
}

void Edit::SetText(const std::string& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    NotifyView();
    if (OnChange) {
        OnChange();
    }
}

void Label::SetCaption(const std::string& caption) {
    if (caption == caption_) {
        return;
    }
    caption_ = caption;
    NotifyView();
}

void ProgressBar::SetPosition(std::int32_t position) {
    const std::int32_t clamped = std::clamp(position, min_, max_);
    if (clamped == position_) {
        return;
    }
    position_ = clamped;
    NotifyView();
}

}  // namespace quendal::ui

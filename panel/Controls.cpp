/*
 * Carries out changes to the panel's controls: a setter stores the new value first, then tells the
 * views, and only then runs OnChange where there is one. A handler therefore finds views that have
 * already been told.
 */
#include "panel/Controls.hpp"

#include <algorithm>

namespace quendal::ui {

void ScrollBar::SetParams(std::int32_t min, std::int32_t max, std::int32_t position) {
    const tuning::RangeChange change = store_->Change({min, max, position});
    if (change.refused) {
        throw RangeError();
    }
    if (change.rangeChanged || change.positionChanged) {
        NotifyView();
    }
    // Runs nested inside the setter, so a caller sees its effect (and its
    // errors) before the setter returns.
    if (change.positionChanged && OnChange) {
        OnChange();
    }
}

void Edit::SetText(const std::string& text) {
    if (text == text_) {
        return;
    }
    // Stored before OnChange runs, so a handler that sets the same text again stops at the check
    // above.
    text_ = text;
    NotifyView();
    if (OnChange) {
        OnChange();
    }
}

void Edit::ShowText(const std::string& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    NotifyView();
}

void Label::SetCaption(const std::string& caption) {
    if (caption == caption_) {
        return;
    }
    caption_ = caption;
    NotifyView();
}

void ProgressBar::SetPosition(std::int32_t position) {
    // With bounds 0 and 100, 130 becomes 100.
    const std::int32_t clamped = std::clamp(position, min_, max_);
    if (clamped == position_) {
        return;
    }
    position_ = clamped;
    NotifyView();
}

}  // namespace quendal::ui

#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "panel/Listeners.hpp"
#include "tuning/Board.hpp"

namespace quendal::ui {

// The toolkit's own text for a scroll bar asked for a minimum above its maximum.
inline constexpr const char* kRangeErrorText =
    "Eigenschaft Scrollbar au\xdf"
    "erhalb des zul\xe4ssigen Bereichs";  // 8-bit text, as every text of the panel

class RangeError : public std::runtime_error {
public:
    RangeError() : std::runtime_error(kRangeErrorText) {}
};

// Base of every control: views (the widget, a band view, a network client)
// subscribe to follow the model. A view listener only mirrors state; it must
// never run a handler.
class Control {
public:
    [[nodiscard]] Subscription Subscribe(ListenerList::Listener listener) {
        return viewListeners_.Subscribe(std::move(listener));
    }

protected:
    void NotifyView() const { viewListeners_.Notify(); }

private:
    ListenerList viewListeners_;
};

// Where a bar keeps its minimum, maximum and position: in the bar itself, or
// in the object it shows (the board's tuning, offset and trim).
class ScrollStore {
public:
    virtual ~ScrollStore() = default;
    virtual tuning::ScrollRange Range() const = 0;
    // Applies the range rule (tuning::ChangeRange) to `wanted`.
    virtual tuning::RangeChange Change(const tuning::ScrollRange& wanted) = 0;
};

// Signed 32-bit minimum, maximum and position. Every change goes through one
// rule: a minimum above the maximum is refused with RangeError; the position is
// clamped; OnChange runs once, synchronously, only when the position really changed.
class ScrollBar : public Control {
public:
    ScrollBar(std::int32_t min, std::int32_t max, std::int32_t position)
        : own_(min, max, position), store_(&own_) {}
    // A bar over values kept elsewhere, which only ever change through it or
    // are shown again with ShowChange.
    explicit ScrollBar(ScrollStore& store) : own_(0, 0, 0), store_(&store) {}
    ScrollBar(const ScrollBar&) = delete;
    ScrollBar& operator=(const ScrollBar&) = delete;

    std::int32_t Min() const { return store_->Range().min; }
    std::int32_t Max() const { return store_->Range().max; }
    std::int32_t Position() const { return store_->Range().position; }

    void SetMin(std::int32_t min) { SetParams(min, Max(), Position()); }
    void SetMax(std::int32_t max) { SetParams(Min(), max, Position()); }
    void SetPosition(std::int32_t position) { SetParams(Min(), Max(), position); }
    void SetParams(std::int32_t min, std::int32_t max, std::int32_t position);
    // The kept values changed without the bar: its views follow; no handler runs.
    void ShowChange() const { NotifyView(); }

    std::function<void()> OnChange;

private:
    class OwnStore : public ScrollStore {
    public:
        OwnStore(std::int32_t min, std::int32_t max, std::int32_t position)
            : range_{min, max, position} {}
        tuning::ScrollRange Range() const override { return range_; }
        tuning::RangeChange Change(const tuning::ScrollRange& wanted) override {
            return tuning::ChangeRange(range_, wanted);
        }

    private:
        tuning::ScrollRange range_;
    };

    OwnStore own_;
    ScrollStore* store_;
};

// A single-line edit holding 8-bit text. OnChange runs on every change of the
// text, by the operator or the program; setting the same text runs nothing.
class Edit : public Control {
public:
    explicit Edit(std::string text) : text_(std::move(text)) {}
    const std::string& Text() const { return text_; }
    void SetText(const std::string& text);
    // Shows a text that the program, not the operator, gives it: no handler runs.
    void ShowText(const std::string& text);

    std::function<void()> OnChange;

private:
    std::string text_;
};

// Set only by the program; raises no event.
class Label : public Control {
public:
    explicit Label(std::string caption) : caption_(std::move(caption)) {}
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

private:
    std::string caption_;
};

class ProgressBar : public Control {
public:
    ProgressBar(std::int32_t min, std::int32_t max, std::int32_t position)
        : min_(min), max_(max), position_(position) {}
    std::int32_t Min() const { return min_; }
    std::int32_t Max() const { return max_; }
    std::int32_t Position() const { return position_; }
    void SetPosition(std::int32_t position);

private:
    std::int32_t min_;
    std::int32_t max_;
    std::int32_t position_;
};

// The open-file dialog: modal; keeps its file name between uses.
class OpenFileDialog {
public:
    virtual ~OpenFileDialog() = default;
    virtual void SetFileName(const std::string& name) = 0;
    virtual std::string FileName() const = 0;
    // Shows the dialog; true when the operator confirmed a file.
    virtual bool Execute() = 0;
};

}  // namespace quendal::ui

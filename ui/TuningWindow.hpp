#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>
#include <vector>

#include "panel/PanelModel.hpp"

namespace quendal::ui {

inline constexpr const char* kWindowTitle = "Quendal SDR Tuning  30 kHz ... 30000 kHz, 1 kHz steps";

// A horizontal scroll bar that steps the way the operator expects of one:
// Right, Down and PageDown increase, Left, Up and PageUp decrease, whatever the
// toolkit's inverted-controls default does to the keys.
class PanelScrollBar : public QScrollBar {
public:
    explicit PanelScrollBar(QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The tuning window: a view of PanelModel. Operator actions go to the model through
// PanelModel::Dispatch; the model's changes come back through the controls' view
// listeners and update the widgets with their signals blocked, so nothing feeds
// back into a handler.
class TuningWindow : public QWidget {
public:
    explicit TuningWindow(PanelModel& form, QWidget* parent = nullptr);
    TuningWindow(const TuningWindow&) = delete;
    TuningWindow& operator=(const TuningWindow&) = delete;

private:
    QLabel* MakeLabel(const char* name, Label* model, int left, int top, int width, int height);
    QPushButton* MakeButton(const char* name, const char* caption, void (PanelModel::*handler)(),
                            int left, int top, int width, int height);
    PanelScrollBar* MakeScrollBar(const char* name, ScrollBar& model, int left, int top, int width,
                                  int height);
    QLineEdit* MakeEdit(const char* name, Edit& model, int left, int top, int width, int height);
    QProgressBar* MakeProgressBar(const char* name, ProgressBar& model, int left, int top,
                                  int width, int height);
    // The input and attenuator buttons show the active choice pressed.
    void FollowSelection();

    PanelModel& form_;
    // The model may outlive the widgets: these end with the window.
    std::vector<Subscription> subscriptions_;
};

}  // namespace quendal::ui

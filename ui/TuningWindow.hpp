#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>
#include <vector>

#include <string_view>

#include "panel/PanelDesign.hpp"
#include "panel/PanelModel.hpp"

namespace quendal::ui {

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
    QWidget* MakeControl(const panel_design::DesignedControl& control);
    QLabel* MakeLabel(std::string_view name, Label* model, PanelPlace place);
    QPushButton* MakeButton(std::string_view name, const char* caption,
                            void (PanelModel::*handler)(), PanelPlace place);
    PanelScrollBar* MakeScrollBar(std::string_view name, ScrollBar& model, PanelPlace place);
    QLineEdit* MakeEdit(std::string_view name, Edit& model, PanelPlace place);
    QProgressBar* MakeProgressBar(std::string_view name, ProgressBar& model, PanelPlace place);
    // The input and attenuator buttons show the active choice pressed.
    void FollowSelection();

    PanelModel& form_;
    // The model may outlive the widgets: these end with the window.
    std::vector<Subscription> subscriptions_;
};

}  // namespace quendal::ui

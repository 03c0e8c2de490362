// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "panel/PanelModel.hpp"
#include "win32/PanelControls.hpp"

namespace quendal::win32 {

// The tuning window in Win32 controls: a view of ui::PanelModel, as the Qt
// window is on Linux. Operator actions go to the model through its dispatch
// point; the model's changes come back through the controls' view listeners
// and are shown without any notification going back to a handler.
class TuningWindow {
public:
    // Creates the window hidden, with its controls at their designed places.
    explicit TuningWindow(ui::PanelModel& form, HINSTANCE instance = GetModuleHandleW(nullptr));
    ~TuningWindow();
    TuningWindow(const TuningWindow&) = delete;
    TuningWindow& operator=(const TuningWindow&) = delete;

    HWND Handle() const { return window_; }
    HWND Control(ControlId id) const { return GetDlgItem(window_, id); }
    void Show();

    // The program's event loop: dispatches messages until the window is
    // closed; the keys move the focus through the tab order as in a dialog.
    int Run();

private:
    using Handler = void (ui::PanelModel::*)();

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Command(int id, int notification);
    void Scroll(HWND bar, int request);

    void MakeControl(ControlId id, const ui::panel_design::DesignedControl& control);
    HWND MakeWindowControl(const wchar_t* windowClass, ControlId id, DWORD style,
                           DWORD extendedStyle, const ui::PanelPlace& place);
    void MakeLabel(ControlId id, ui::Label* model, HFONT font, const ui::PanelPlace& place);
    void MakeButton(ControlId id, const char* caption, Handler handler, const ui::PanelPlace& place,
                    bool showsSelection);
    void MakeScrollBar(ControlId id, ui::ScrollBar& model, const ui::PanelPlace& place);
    void MakeEdit(ControlId id, ui::Edit& model, const ui::PanelPlace& place);
    void MakeProgressBar(ControlId id, ui::ProgressBar& model, const ui::PanelPlace& place);
    void FollowBar(HWND bar, const ui::ScrollBar& model);
    void FollowEdit(HWND edit, const ui::Edit& model);
    void FollowSelection();

    ui::PanelModel& form_;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    HFONT dialFont_ = nullptr;
    std::map<int, Handler> buttons_;
    std::map<HWND, ui::ScrollBar*> bars_;
    std::map<int, ui::Edit*> edits_;
    // While the view itself sets an edit's text: the notice it raises is no operator's.
    bool showingText_ = false;
    bool endsProgram_ = false;
    // The thumb being dragged: the position it stood for when taken, and
    // whether it has left it.
    std::optional<std::int32_t> thumbTakenAt_;
    bool thumbMoved_ = false;
    std::vector<HWND> named_;
    std::vector<ui::Subscription> subscriptions_;
};

}  // namespace quendal::win32

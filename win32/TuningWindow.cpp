// SPDX-License-Identifier: GPL-3.0-or-later
#include "win32/TuningWindow.hpp"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "win32/Latin1Text.hpp"

namespace quendal::win32 {
namespace {

using ui::panel_design::kClientHeight;
using ui::panel_design::kClientWidth;
using ui::panel_design::kControls;
using ui::panel_design::kDialFontPixels;
using ui::panel_design::kFontFace;
using ui::panel_design::kFontPixels;
using ui::panel_design::kWindowLeft;
using ui::panel_design::kWindowTop;

template <std::size_t Count>
consteval std::array<ControlId, Count> IdsNamed(const std::array<std::string_view, Count>& names) {
    std::array<ControlId, Count> ids{};
    for (std::size_t i = 0; i < Count; ++i) {
        ids[i] = ControlIdNamed(names[i]);
    }
    return ids;
}
// The input and attenuator buttons by the index the model selects them by.
constexpr auto kInputIds = IdsNamed(ui::panel_design::kInputButtons);
constexpr auto kAttenuatorIds = IdsNamed(ui::panel_design::kAttenuatorButtons);

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
// The dialog frame has no icon in its caption bar; the tab keys walk the controls.
constexpr DWORD kWindowExtendedStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

HFONT PanelFont(int pixels) {
    return CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, FromLatin1(kFontFace).c_str());
}

void RegisterWindowClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = kWindowClass;
    // A second window in one process (a test's restart) finds the class registered.
    RegisterClassExW(&windowClass);
}

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The name automation finds a control by: a global atom, which any process can read.
void NameControl(HWND control, ControlId id) {
    for (const NamedControl& named : kControlNames) {
        if (named.id == id && !named.name.empty()) {
            const std::wstring name = FromLatin1(std::string(named.name));
            SetPropW(control, kNameProperty,
                     reinterpret_cast<HANDLE>(static_cast<INT_PTR>(GlobalAddAtomW(name.c_str()))));
        }
    }
}

void ForgetName(HWND control) {
    if (const auto atom =
            static_cast<ATOM>(reinterpret_cast<INT_PTR>(RemovePropW(control, kNameProperty)))) {
        GlobalDeleteAtom(atom);
    }
}

}  // namespace

TuningWindow::TuningWindow(ui::PanelModel& form, HINSTANCE instance)
    : form_(form), font_(PanelFont(kFontPixels)), dialFont_(PanelFont(kDialFontPixels)) {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    RegisterWindowClass(instance, WindowProcedure);
    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExtendedStyle);
    window_ = CreateWindowExW(kWindowExtendedStyle, kWindowClass, FromLatin1(kWindowTitle).c_str(),
                              kWindowStyle, kWindowLeft, kWindowTop, frame.right - frame.left,
                              frame.bottom - frame.top, nullptr, nullptr, instance, this);

    // The tab keys follow the order the controls are made in.
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        MakeControl(ControlIdAt(i), kControls[i]);
    }
    FollowSelection();
}

TuningWindow::~TuningWindow() {
    subscriptions_.clear();
    if (window_ != nullptr) {
        DestroyWindow(window_);
    }
    DeleteObject(font_);
    DeleteObject(dialFont_);
}

void TuningWindow::Show() {
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    SetFocus(Control(kFlashBin));
}

int TuningWindow::Run() {
    endsProgram_ = true;
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (window_ == nullptr || !IsDialogMessageW(window_, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}

LRESULT CALLBACK TuningWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* created = static_cast<TuningWindow*>(creation->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        // Its messages come before CreateWindowExW returns the handle.
        created->window_ = window;
    }
    auto* self = reinterpret_cast<TuningWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // The model's dispatch point catches whatever a handler raises; only the
    // view's own allocations could fail here, and no exception may unwind
    // through the system's frames.
    try {
        return self->OnMessage(message, wParam, lParam);
    } catch (...) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT TuningWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            Command(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_HSCROLL:
            Scroll(reinterpret_cast<HWND>(lParam), LOWORD(wParam));
            return 0;
        case WM_CLOSE:
            // Closing sends nothing and saves nothing.
            DestroyWindow(window_);
            return 0;
        case WM_DESTROY:
            for (const HWND control : named_) {
                ForgetName(control);
            }
            named_.clear();
            return 0;
        case WM_NCDESTROY: {
            const HWND closed = window_;
            window_ = nullptr;
            if (endsProgram_) {
                PostQuitMessage(0);
            }
            return DefWindowProcW(closed, message, wParam, lParam);
        }
        default:
            return DefWindowProcW(window_, message, wParam, lParam);
    }
}

void TuningWindow::Command(int id, int notification) {
    if (const auto button = buttons_.find(id);
        button != buttons_.end() && notification == BN_CLICKED) {
        const Handler handler = button->second;
        form_.Dispatch([this, handler] { (form_.*handler)(); });
        return;
    }
    const auto edit = edits_.find(id);
    if (edit == edits_.end() || notification != EN_CHANGE || showingText_) {
        return;
    }
    // Each keystroke, deletion or paste that changed the text is one operator change.
    ui::Edit& model = *edit->second;
    const HWND control = Control(static_cast<ControlId>(id));
    const std::optional<std::string> text = ToLatin1(WindowText(control));
    if (!text) {
        // What has no 8-bit form is refused, not turned into another character.
        MessageBeep(MB_OK);
    } else {
        form_.Dispatch([&model, &text] { model.SetText(*text); });
    }
    FollowEdit(control, model);
}

void TuningWindow::Scroll(HWND bar, int request) {
    const auto found = bars_.find(bar);
    if (found == bars_.end()) {
        return;
    }
    ui::ScrollBar& model = *found->second;
    std::int64_t wanted = model.Position();
    switch (request) {
        // A line and a page are both one step.
        case SB_LINELEFT:
        case SB_PAGELEFT:
            --wanted;
            break;
        case SB_LINERIGHT:
        case SB_PAGERIGHT:
            ++wanted;
            break;
        case SB_LEFT:
            wanted = model.Min();
            break;
        case SB_RIGHT:
            wanted = model.Max();
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
            // The 32-bit place of the thumb; the message itself has only 16 bits.
            SCROLLINFO info{};
            info.cbSize = sizeof(info);
            info.fMask = SIF_TRACKPOS;
            GetScrollInfo(bar, SB_CTL, &info);
            // The thumb stands on whole pixels: where it was taken, its place is
            // the position that pixel stands for, not the position the bar holds.
            // Only where the operator has moved it is a new position.
            if (!thumbTakenAt_) {
                thumbTakenAt_ = info.nTrackPos;
            }
            if (!thumbMoved_ && info.nTrackPos == *thumbTakenAt_) {
                return;
            }
            thumbMoved_ = true;
            wanted = info.nTrackPos;
            break;
        }
        case SB_ENDSCROLL:
            thumbTakenAt_.reset();
            thumbMoved_ = false;
            return;
        default:
            return;
    }
    const auto position =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(wanted, model.Min(), model.Max()));
    form_.Dispatch([&model, position] { model.SetPosition(position); });
    FollowBar(bar, model);
}

void TuningWindow::MakeControl(ControlId id, const ui::panel_design::DesignedControl& control) {
    using enum ui::panel_design::ControlKind;
    const ui::PanelPlace& place = control.place;
    switch (control.kind) {
        case kLabel:
            MakeLabel(id, control.label == nullptr ? nullptr : &(form_.*control.label), font_,
                      place);
            return;
        case kDialLabel:
            MakeLabel(id, &(form_.*control.label), dialFont_, place);
            return;
        case kButton:
            MakeButton(id, control.caption, control.handler, place, false);
            return;
        case kToggleButton:
            MakeButton(id, control.caption, control.handler, place, true);
            return;
        case kScrollBar:
            MakeScrollBar(id, form_.*control.scrollBar, place);
            return;
        case kEdit:
            MakeEdit(id, form_.*control.edit, place);
            return;
        case kProgressBar:
            MakeProgressBar(id, form_.*control.progressBar, place);
            return;
    }
}

HWND TuningWindow::MakeWindowControl(const wchar_t* windowClass, ControlId id, DWORD style,
                                     DWORD extendedStyle, const ui::PanelPlace& place) {
    const HWND control = CreateWindowExW(
        extendedStyle, windowClass, L"", WS_CHILD | WS_VISIBLE | style, place.left, place.top,
        place.width, place.height, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE)), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    NameControl(control, id);
    named_.push_back(control);
    return control;
}

void TuningWindow::MakeLabel(ControlId id, ui::Label* model, HFONT font,
                             const ui::PanelPlace& place) {
    const HWND label = MakeWindowControl(L"STATIC", id, SS_LEFT | SS_NOPREFIX, 0, place);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (model == nullptr) {
        return;
    }
    // A label sizes itself to its caption and keeps its top-left corner.
    auto follow = [model, label, font] {
        const std::wstring caption = FromLatin1(model->Caption());
        SetWindowTextW(label, caption.c_str());
        RECT extent{0, 0, 0, 0};
        const HDC context = GetDC(label);
        const HGDIOBJ previous = SelectObject(context, font);
        DrawTextW(context, caption.c_str(), static_cast<int>(caption.size()), &extent,
                  DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(context, previous);
        ReleaseDC(label, context);
        SetWindowPos(label, nullptr, 0, 0, extent.right, extent.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    follow();
    subscriptions_.push_back(model->Subscribe(follow));
}

void TuningWindow::MakeButton(ControlId id, const char* caption, Handler handler,
                              const ui::PanelPlace& place, bool showsSelection) {
    // The input and attenuator buttons show the active choice pressed in.
    const DWORD kind = showsSelection ? BS_PUSHLIKE | BS_CHECKBOX : BS_PUSHBUTTON;
    const HWND button = MakeWindowControl(L"BUTTON", id, kind | WS_TABSTOP, 0, place);
    SetWindowTextW(button, FromLatin1(caption).c_str());
    buttons_[id] = handler;
}

void TuningWindow::MakeScrollBar(ControlId id, ui::ScrollBar& model, const ui::PanelPlace& place) {
    const HWND bar = MakeWindowControl(L"SCROLLBAR", id, SBS_HORZ | WS_TABSTOP, 0, place);
    bars_[bar] = &model;
    FollowBar(bar, model);
    subscriptions_.push_back(model.Subscribe([this, bar, &model] { FollowBar(bar, model); }));
}

void TuningWindow::MakeEdit(ControlId id, ui::Edit& model, const ui::PanelPlace& place) {
    const HWND edit =
        MakeWindowControl(L"EDIT", id, ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, place);
    // The setup file may hold a text of any length.
    SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
    edits_[id] = &model;
    FollowEdit(edit, model);
    subscriptions_.push_back(model.Subscribe([this, edit, &model] { FollowEdit(edit, model); }));
}

void TuningWindow::MakeProgressBar(ControlId id, ui::ProgressBar& model,
                                   const ui::PanelPlace& place) {
    const HWND bar = MakeWindowControl(PROGRESS_CLASSW, id, 0, 0, place);
    SendMessageW(bar, PBM_SETRANGE32, static_cast<WPARAM>(model.Min()),
                 static_cast<LPARAM>(model.Max()));
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(model.Position()), 0);
    // An upload holds the thread through its pauses and takes no messages:
    // paint at once, or the operator would never see a page's progress. The
    // whole window, since the file dialog has just left a hole in it.
    subscriptions_.push_back(model.Subscribe([this, bar, &model] {
        SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(model.Position()), 0);
        RedrawWindow(window_, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }));
}

void TuningWindow::FollowBar(HWND bar, const ui::ScrollBar& model) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
    info.nMin = model.Min();
    info.nMax = model.Max();
    info.nPage = 0;
    info.nPos = model.Position();
    SetScrollInfo(bar, SB_CTL, &info, TRUE);
}

void TuningWindow::FollowEdit(HWND edit, const ui::Edit& model) {
    const std::wstring text = FromLatin1(model.Text());
    if (WindowText(edit) != text) {
        showingText_ = true;
        SetWindowTextW(edit, text.c_str());
        showingText_ = false;
    }
}

void TuningWindow::FollowSelection() {
    auto follow = [this] {
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(kInputIds.size()); ++i) {
            SendMessageW(Control(kInputIds[i]), BM_SETCHECK,
                         i == form_.SelectedInput() ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(kAttenuatorIds.size()); ++i) {
            SendMessageW(Control(kAttenuatorIds[i]), BM_SETCHECK,
                         i == form_.SelectedAttenuator() ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    };
    follow();
    subscriptions_.push_back(form_.SubscribeHandlerEnd(follow));
}

}  // namespace quendal::win32

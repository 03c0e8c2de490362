// SPDX-License-Identifier: GPL-3.0-or-later
#include "win32/TuningWindow.hpp"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "win32/Latin1Text.hpp"

namespace quendal::win32 {
namespace {

constexpr int kClientWidth = 495;
constexpr int kClientHeight = 332;
constexpr int kWindowLeft = 192;
constexpr int kWindowTop = 124;
constexpr int kFontPixels = 11;
constexpr int kDialFontPixels = 19;
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
// The dialog frame has no icon in its caption bar; the tab keys walk the controls.
constexpr DWORD kWindowExtendedStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

HFONT PanelFont(int pixels) {
    return CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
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

    MakeLabel(kFreq, &form.Freq, dialFont_, 184, 96, 67, 24);
    MakeLabel(kBlankLabel, nullptr, font_, 152, 136, 3, 13);
    MakeLabel(kOffset, &form.Offset, font_, 312, 192, 12, 13);
    MakeLabel(kLabel7, &form.OffsetTitle, font_, 80, 192, 28, 13);
    MakeLabel(kXtal, &form.Xtal, font_, 80, 224, 18, 13);
    // The tab keys follow the order the controls are made in.
    MakeButton(kFlashBin, "upload EEPROM", &ui::PanelModel::UploadEepromClick, 16, 8, 113, 25);
    MakeScrollBar(kScrollBar1, form.TuningBar, 16, 72, 465, 17);
    MakeButton(kRAMbin, "upload RAM", &ui::PanelModel::UploadRamClick, 160, 8, 105, 25);
    MakeProgressBar(kProgressBar1, form.UploadProgressBar, 16, 40, 425, 17);
    MakeButton(kCMD1_4, "F1", &ui::PanelModel::Preset1Click, 16, 152, 73, 25);
    MakeButton(kCMD2_8, "F2", &ui::PanelModel::Preset2Click, 120, 152, 73, 25);
    MakeButton(kCmd4_16, "F3", &ui::PanelModel::Preset3Click, 216, 152, 73, 25);
    MakeButton(kCmd10_40, "F4", &ui::PanelModel::Preset4Click, 312, 152, 73, 25);
    MakeButton(kCmd25_100, "F5", &ui::PanelModel::Preset5Click, 408, 152, 73, 25);
    MakeScrollBar(kScrollBar2, form.OffsetBar, 128, 192, 169, 17);
    MakeButton(kMux0, "In1", &ui::PanelModel::Input1Click, 24, 264, 41, 25, true);
    MakeButton(kMux1, "In2", &ui::PanelModel::Input2Click, 80, 264, 41, 25, true);
    MakeButton(kMux2, "In3", &ui::PanelModel::Input3Click, 136, 264, 33, 25, true);
    MakeButton(kDb10, "-10 dB", &ui::PanelModel::Attenuator10dBClick, 336, 296, 41, 25, true);
    MakeButton(kDb20, "-20 dB", &ui::PanelModel::Attenuator20dBClick, 384, 296, 41, 25, true);
    MakeButton(kDb0, "0 dB", &ui::PanelModel::Attenuator0dBClick, 288, 296, 33, 25, true);
    MakeButton(kMux3, "In4", &ui::PanelModel::Input4Click, 184, 264, 33, 25, true);
    MakeScrollBar(kScrollBar3, form.TrimBar, 128, 224, 169, 17);
    MakeButton(kMux4, "In5", &ui::PanelModel::Input5Click, 24, 296, 41, 25, true);
    MakeButton(kMux5, "In6", &ui::PanelModel::Input6Click, 80, 296, 41, 25, true);
    MakeButton(kMux6, "In7", &ui::PanelModel::Input7Click, 136, 296, 33, 25, true);
    MakeButton(kMux7, "In8", &ui::PanelModel::Input8Click, 184, 296, 33, 25, true);
    MakeEdit(kEdit1, form.Preset1Edit, 16, 128, 73, 21);
    MakeEdit(kEdit2, form.Preset2Edit, 120, 128, 73, 21);
    MakeEdit(kEdit3, form.Preset3Edit, 216, 128, 73, 21);
    MakeEdit(kEdit4, form.Preset4Edit, 312, 128, 73, 21);
    MakeEdit(kEdit5, form.Preset5Edit, 408, 128, 73, 21);
    MakeEdit(kEdit6, form.LowerLimitEdit, 16, 96, 41, 21);
    MakeEdit(kEdit7, form.UpperLimitEdit, 440, 96, 41, 21);
    MakeButton(kSaveSetup, "Save Setup", &ui::PanelModel::SaveSetupClick, 368, 208, 73, 33);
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

HWND TuningWindow::MakeControl(const wchar_t* windowClass, ControlId id, DWORD style,
                               DWORD extendedStyle, int left, int top, int width, int height) {
    const HWND control = CreateWindowExW(
        extendedStyle, windowClass, L"", WS_CHILD | WS_VISIBLE | style, left, top, width, height,
        window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE)), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    NameControl(control, id);
    named_.push_back(control);
    return control;
}

void TuningWindow::MakeLabel(ControlId id, ui::Label* model, HFONT font, int left, int top,
                             int width, int height) {
    const HWND label =
        MakeControl(L"STATIC", id, SS_LEFT | SS_NOPREFIX, 0, left, top, width, height);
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

void TuningWindow::MakeButton(ControlId id, const char* caption, Handler handler, int left, int top,
                              int width, int height, bool showsSelection) {
    // The input and attenuator buttons show the active choice pressed in.
    const DWORD kind = showsSelection ? BS_PUSHLIKE | BS_CHECKBOX : BS_PUSHBUTTON;
    const HWND button = MakeControl(L"BUTTON", id, kind | WS_TABSTOP, 0, left, top, width, height);
    SetWindowTextW(button, FromLatin1(caption).c_str());
    buttons_[id] = handler;
}

void TuningWindow::MakeScrollBar(ControlId id, ui::ScrollBar& model, int left, int top, int width,
                                 int height) {
    const HWND bar =
        MakeControl(L"SCROLLBAR", id, SBS_HORZ | WS_TABSTOP, 0, left, top, width, height);
    bars_[bar] = &model;
    FollowBar(bar, model);
    subscriptions_.push_back(model.Subscribe([this, bar, &model] { FollowBar(bar, model); }));
}

void TuningWindow::MakeEdit(ControlId id, ui::Edit& model, int left, int top, int width,
                            int height) {
    const HWND edit = MakeControl(L"EDIT", id, ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, left,
                                  top, width, height);
    // The setup file may hold a text of any length.
    SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
    edits_[id] = &model;
    FollowEdit(edit, model);
    subscriptions_.push_back(model.Subscribe([this, edit, &model] { FollowEdit(edit, model); }));
}

void TuningWindow::MakeProgressBar(ControlId id, ui::ProgressBar& model, int left, int top,
                                   int width, int height) {
    const HWND bar = MakeControl(PROGRESS_CLASSW, id, 0, 0, left, top, width, height);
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
        const ControlId inputs[] = {kMux0, kMux1, kMux2, kMux3, kMux4, kMux5, kMux6, kMux7};
        const ControlId attenuators[] = {kDb0, kDb10, kDb20};
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(inputs)); ++i) {
            SendMessageW(Control(inputs[i]), BM_SETCHECK,
                         i == form_.SelectedInput() ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(attenuators)); ++i) {
            SendMessageW(Control(attenuators[i]), BM_SETCHECK,
                         i == form_.SelectedAttenuator() ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    };
    follow();
    subscriptions_.push_back(form_.SubscribeHandlerEnd(follow));
}

}  // namespace quendal::win32

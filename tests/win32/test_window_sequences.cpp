// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows window driven through its controls as the operator drives it:
// the messages of clicks, keys, scroll-bar arrows, trough and thumb, and of
// keystrokes into the edits, with the error boxes and the open-file dialog
// answered. The sequences are those the Linux window is driven by: each must
// reach the adapter byte for byte as the Linux window's committed trace, and
// as the same actions on the panel's model do, with the same error boxes and
// progress, and the window must show what the model holds.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ActionSequences.hpp"
#include "DialogAnswerer.hpp"
#include "PanelTesting.hpp"
#include "device/TraceDriver.hpp"
#include "device/sim/SimDriver.hpp"
#include "win32/Latin1Text.hpp"
#include "win32/MessageErrorBox.hpp"
#include "win32/OpenImageDialog.hpp"
#include "win32/TuningWindow.hpp"

namespace quendal::win32 {
namespace {

using quendal::testing::OperatorAction;
using ui::PanelModel;
using ui::panel_testing::FakeOpenDialog;
using ui::panel_testing::ReadBytes;
using ui::panel_testing::TempFolder;
using ui::panel_testing::WriteBytes;

// The sequence files are read from the `sequences` folder under this one, and the same folder is
// handed to SequenceTraceFile to find the committed trace of a sequence.
const std::filesystem::path kSequencesFolder =
    quendal::testing::SourceTreePath(QUENDAL_WINDOW_SEQUENCES);

// Both runs use the same file names, so each run needs a folder of its own; that also lets the
// test compare the two traces by the same name.
constexpr const char* kTraceName = "trace.txt";
constexpr const char* kImageName = "image.bin";

// One run of the program in a folder: the traced simulated board below the
// panel's model, with the Windows window over it or without any window.
struct Session {
    // The pause callback captures `this`, so a Session has to stay where it was built; the runs
    // hold it through a unique_ptr. The body starts once all the members exist, so a pause during
    // form.Create() can already use `window` and the two lists.
    Session(const std::filesystem::path& folder, device::ErrorBox& box, ui::OpenFileDialog& dialog,
            bool withWindow)
        : driver(std::make_unique<device::sim::SimDriver>(), (folder / kTraceName).string()),
          link(driver, box),
          form(
              link.tuning, link.errors, dialog, [this](int milliseconds) { Paused(milliseconds); },
              (folder / ui::kSetupFileName).string()) {
        // The window is built before Create so that it is there for whatever the start does: a
        // pause during the start then reads the real progress bar. Without a window the same model
        // code runs alone.
        if (withWindow) {
            window = std::make_unique<TuningWindow>(form);
        }
        form.Create();
        if (window) {
            window->Show();
            // Buttons take clicks only in the active window, which a desktop
            // without a user need not make it.
            SetForegroundWindow(window->Handle());
            SetActiveWindow(window->Handle());
        }
    }

    // The progress bar as the window shows it, or as the model holds it.
    void Paused(int milliseconds) {
        // Both lists grow by one at each pause, so entry i of `progress` is the bar's position at
        // pause i. Reading the control instead of the model makes the later comparison fail if the
        // window lags behind its model.
        pauses.push_back(milliseconds);
        progress.push_back(window ? static_cast<int>(SendMessageW(window->Control(kProgressBar1),
                                                                  PBM_GETPOS, 0, 0))
                                  : form.UploadProgressBar.Position());
    }

    // The order of these members matters: the link is built on the driver, the form on the link
    // and the window on the form. They are destroyed in reverse, so the window goes before the
    // model it shows and the driver goes last.
    device::TraceDriver driver;
    tuning::ReceiverLink link;
    PanelModel form;
    std::unique_ptr<TuningWindow> window;
    std::vector<int> pauses;
    std::vector<int> progress;
};

// Declared ahead because Step's functions take a PanelRun by reference, which needs no full
// definition yet.
struct PanelRun;

// What the operator does, to the window and, for the expected trace, to the model.
struct Step {
    // Used in the failure message that tells after which step the traces parted.
    std::string what;
    std::function<void(PanelRun&)> onWindow;
    std::function<void(PanelRun&)> onModel;
};

// One side of the comparison, across restarts. `start` must be set before the first session is
// made and before any Restart, which calls it again. `pauses` and `progress` collect what the
// ended sessions recorded.
struct PanelRun {
    std::filesystem::path folder;
    std::function<std::unique_ptr<Session>()> start;
    std::unique_ptr<Session> session;
    std::vector<int> pauses;
    std::vector<int> progress;

    PanelModel& Form() { return session->form; }
    HWND Control(ControlId id) { return session->window->Control(id); }
    void Restart() {
        // The order is needed: Keep copies the lists that die with the session, and the reset ends
        // the old session before the new one opens the same trace and setup files. Assigning
        // start() directly would have both alive at once.
        Keep();
        session.reset();
        session = start();
    }
    // Appends, so it must run once for each session: Restart does it for the sessions it ends, the
    // test for the last one. A second call on the same session would record its pauses twice.
    void Keep() {
        pauses.insert(pauses.end(), session->pauses.begin(), session->pauses.end());
        progress.insert(progress.end(), session->progress.begin(), session->progress.end());
    }
};

using Handler = void (PanelModel::*)();
using EditOf = ui::Edit PanelModel::*;
using BarOf = ui::ScrollBar PanelModel::*;

// Puts the bar where the operator's request would leave it, held within its range: on a bar from 0
// to 10, a wanted 11 becomes 10. `wanted` is 64 bits wide so that one step beyond a 32-bit limit
// does not overflow before the clamp. The change goes through Dispatch, as the model side of the
// other control steps does.
void MoveBar(PanelModel& form, ui::ScrollBar& bar, std::int64_t wanted) {
    const auto position =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(wanted, bar.Min(), bar.Max()));
    form.Dispatch([&bar, position] { bar.SetPosition(position); });
}

Step Click(ControlId id, Handler handler) {
    // SendMessageW returns only after the button has handled the click, so the trace can be
    // compared straight after the step. The model side calls the handler through its member
    // pointer, inside Dispatch.
    return {"click " + std::to_string(id),
            [id](PanelRun& run) { SendMessageW(run.Control(id), BM_CLICK, 0, 0); },
            [handler](PanelRun& run) {
                run.Form().Dispatch([&run, handler] { (run.Form().*handler)(); });
            }};
}

// Selects the edit's whole text and types `keys` over it, key by key; '\b' is Backspace.
Step TypeOver(ControlId id, EditOf edit, std::string keys) {
    return {"type " + keys + " into " + std::to_string(id),
            [id, keys](PanelRun& run) {
                const HWND control = run.Control(id);
                SetFocus(control);
                // From 0 to -1 selects the whole text, so the first key replaces it.
                SendMessageW(control, EM_SETSEL, 0, -1);
                for (const char key : keys) {
                    // The cast keeps a character above 127 from being sign-extended: the byte E4
                    // must arrive as the code E4, which is the same character in Latin-1 and in
                    // UTF-16.
                    SendMessageW(control, WM_CHAR, static_cast<unsigned char>(key), 1);
                }
            },
            [edit, keys](PanelRun& run) {
                // Replays the edit's own behaviour on a local copy of the text. With \"6075\" in
                // the edit, the keys 1, 2, Backspace give \"1\", \"12\" and \"1\" in turn.
                ui::Edit& model = run.Form().*edit;
                std::string text = model.Text();
                bool selected = true;
                for (const char key : keys) {
                    if (key == '\b') {
                        // With the whole text still selected, Backspace deletes all of it; later
                        // it takes one character, and on an empty text it takes nothing.
                        if (selected) {
                            text.clear();
                        } else if (!text.empty()) {
                            text.pop_back();
                        }
                    } else {
                        text = selected ? std::string(1, key) : text + key;
                    }
                    // The first key, whichever it is, uses up the selection; from then on keys are
                    // added at the end.
                    selected = false;
                    // One Dispatch for each key, not one for the finished text: the window's edit
                    // changes with each keystroke too, so the model has to pass through the same
                    // intermediate texts.
                    run.Form().Dispatch([&model, &text] { model.SetText(text); });
                }
            }};
}

// A key on the focused bar; the bar turns it into its scroll request.
Step Key(ControlId id, BarOf bar, WPARAM key) {
    return {"key " + std::to_string(key) + " on " + std::to_string(id),
            [id, key](PanelRun& run) {
                const HWND control = run.Control(id);
                SetFocus(control);
                // The last argument of the key-down message is a repeat count of one. The key-up
                // message adds the two top bits, which mark a key that was down and is now being
                // released.
                SendMessageW(control, WM_KEYDOWN, key, 1);
                SendMessageW(control, WM_KEYUP, key, 0xC0000001);
            },
            [bar, key](PanelRun& run) {
                ui::ScrollBar& model = run.Form().*bar;
                // The model's answer to the key: arrows and page keys alike move by one, Home and
                // End go to the limits. At the maximum, Right asks for one more and MoveBar holds
                // it at the maximum.
                std::int64_t wanted = model.Position();
                switch (key) {
                    case VK_LEFT:
                    case VK_UP:
                    case VK_PRIOR:
                        --wanted;
                        break;
                    case VK_RIGHT:
                    case VK_DOWN:
                    case VK_NEXT:
                        ++wanted;
                        break;
                    case VK_HOME:
                        wanted = model.Min();
                        break;
                    case VK_END:
                        wanted = model.Max();
                        break;
                    default:
                        break;
                }
                MoveBar(run.Form(), model, wanted);
            }};
}

// The left button pressed at each of `points` in turn (the first press, the
// moves while held) and released at the last, on the bar's own coordinates:
// the bar tracks the mouse in a loop of its own until the release.
// A queued mouse message carries the cursor's place at the time it was posted,
// which the bar's loop may read instead of the message's own coordinates.
void PostMouse(HWND bar, UINT message, WPARAM buttons, POINT point) {
    POINT onScreen = point;
    // SetCursorPos wants screen coordinates while the message carries the bar's own, so the point
    // is needed in both forms.
    ClientToScreen(bar, &onScreen);
    SetCursorPos(onScreen.x, onScreen.y);
    // Posted, not sent: the message has to wait in the queue until the bar's tracking loop fetches
    // it.
    PostMessageW(bar, message, buttons, MAKELPARAM(point.x, point.y));
}

// `points` must hold at least one point. The moves and the release are queued first and the press
// is sent last, because sending the press does not return until the bar's loop has seen the
// release; a release posted after it would come too late. A single point gives a plain click: no
// moves, and the release where the press was.
void Mouse(HWND bar, const std::vector<POINT>& points) {
    for (std::size_t i = 1; i < points.size(); ++i) {
        PostMouse(bar, WM_MOUSEMOVE, MK_LBUTTON, points[i]);
    }
    PostMouse(bar, WM_LBUTTONUP, 0, points.back());
    // Queueing the moves left the cursor at the last point, so it goes back to the first before
    // the press.
    POINT onScreen = points.front();
    ClientToScreen(bar, &onScreen);
    SetCursorPos(onScreen.x, onScreen.y);
    SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(points.front().x, points.front().y));
}

RECT ClientOf(HWND control) {
    RECT client{};
    GetClientRect(control, &client);
    return client;
}

// One step of the arrow at either end: a click on it.
Step Arrow(ControlId id, BarOf bar, bool right) {
    return {std::string(right ? "right" : "left") + " arrow of " + std::to_string(id),
            [id, right](PanelRun& run) {
                const HWND control = run.Control(id);
                const RECT client = ClientOf(control);
                const LONG middle = client.bottom / 2;
                // Three pixels in from the edge is well inside the arrow. On a bar 465 pixels wide
                // and 17 high, the right arrow is pressed at (462, 8) and the left one at (3, 8).
                Mouse(control, {{right ? client.right - 3 : 3, middle}});
            },
            [bar, right](PanelRun& run) {
                ui::ScrollBar& model = run.Form().*bar;
                // The position is widened to 64 bits before the step is added; MoveBar then clamps
                // it, so an arrow at its own end of the bar leaves the position at the limit.
                MoveBar(run.Form(), model, std::int64_t{model.Position()} + (right ? 1 : -1));
            }};
}

// A click into the trough between the thumb and the right arrow: one page.
Step TroughRight(ControlId id, BarOf bar) {
    return {
        "trough of " + std::to_string(id),
        [id](PanelRun& run) {
            const HWND control = run.Control(id);
            SCROLLBARINFO info{};
            info.cbSize = sizeof(info);
            // OBJID_CLIENT asks about the control itself, as opposed to a window's standard scroll
            // bars. The call needs cbSize filled in.
            GetScrollBarInfo(control, OBJID_CLIENT, &info);
            const RECT client = ClientOf(control);
            const LONG arrow = client.bottom;  // the arrows are square
            // Aims halfway between the thumb's right edge and the start of the right arrow. With
            // the thumb ending at 40 on a bar 465 by 17, that is (40 + 465 - 17) / 2 = 244. The
            // step needs some trough to the right of the thumb, so a sequence should use it with
            // the bar short of its maximum.
            Mouse(control, {{(info.xyThumbBottom + client.right - arrow) / 2, client.bottom / 2}});
        },
        [bar](PanelRun& run) {
            ui::ScrollBar& model = run.Form().*bar;
            // A page is one position on these bars, the same as an arrow's step.
            MoveBar(run.Form(), model, std::int64_t{model.Position()} + 1);
        }};
}

// The thumb dragged to the right end, then to the left end, and released there.
Step ThumbToBothEnds(ControlId id, BarOf bar) {
    return {"thumb of " + std::to_string(id),
            [id](PanelRun& run) {
                const HWND control = run.Control(id);
                SCROLLBARINFO info{};
                info.cbSize = sizeof(info);
                GetScrollBarInfo(control, OBJID_CLIENT, &info);
                const RECT client = ClientOf(control);
                const LONG middle = client.bottom / 2;
                // Press on the middle of the thumb, then one move to each end, with the release at
                // the left. The cursor jumps between the ends without points in between, which is
                // why the model side makes just two moves, to the maximum and to the minimum.
                Mouse(control, {{(info.xyThumbTop + info.xyThumbBottom) / 2, middle},
                                {client.right - 1, middle},
                                {0, middle}});
            },
            [bar](PanelRun& run) {
                ui::ScrollBar& model = run.Form().*bar;
                MoveBar(run.Form(), model, model.Max());
                MoveBar(run.Form(), model, model.Min());
            }};
}

// Both sides do the same here; what differs is the `start` each run was given, which builds a
// session with or without the window.
Step Restart() {
    return {"restart", [](PanelRun& run) { run.Restart(); }, [](PanelRun& run) { run.Restart(); }};
}

// A name missing from the table throws, so a misspelt control in a sequence fails the test instead
// of being skipped.
ControlId IdOf(const std::string& name) {
    for (const NamedControl& named : kControlNames) {
        if (named.name == name) {
            return named.id;
        }
    }
    throw std::runtime_error("no control " + name);
}

// The model's side of each control the sequences name.
const std::map<std::string, Handler> kClickHandlers{
    {"CMD1_4", &PanelModel::Preset1Click},        {"CMD2_8", &PanelModel::Preset2Click},
    {"Cmd4_16", &PanelModel::Preset3Click},       {"Cmd10_40", &PanelModel::Preset4Click},
    {"Cmd25_100", &PanelModel::Preset5Click},     {"Mux0", &PanelModel::Input1Click},
    {"Mux1", &PanelModel::Input2Click},           {"Mux2", &PanelModel::Input3Click},
    {"Mux3", &PanelModel::Input4Click},           {"Mux4", &PanelModel::Input5Click},
    {"Mux5", &PanelModel::Input6Click},           {"Mux6", &PanelModel::Input7Click},
    {"Mux7", &PanelModel::Input8Click},           {"db0", &PanelModel::Attenuator0dBClick},
    {"db10", &PanelModel::Attenuator10dBClick},   {"db20", &PanelModel::Attenuator20dBClick},
    {"FlashBin", &PanelModel::UploadEepromClick}, {"RAMbin", &PanelModel::UploadRamClick},
    {"SaveSetup", &PanelModel::SaveSetupClick}};
// The names map to member pointers, not to objects, so one table serves each new model that a
// restart makes.
const std::map<std::string, EditOf> kEdits{
    {"Edit1", &PanelModel::Preset1Edit},   {"Edit2", &PanelModel::Preset2Edit},
    {"Edit3", &PanelModel::Preset3Edit},   {"Edit4", &PanelModel::Preset4Edit},
    {"Edit5", &PanelModel::Preset5Edit},   {"Edit6", &PanelModel::LowerLimitEdit},
    {"Edit7", &PanelModel::UpperLimitEdit}};
const std::map<std::string, BarOf> kBars{{"ScrollBar1", &PanelModel::TuningBar},
                                         {"ScrollBar2", &PanelModel::OffsetBar},
                                         {"ScrollBar3", &PanelModel::TrimBar}};
// These are the keys that Key's switch knows; a key added here needs a case there, or the model
// would stay put while the window's bar may move.
const std::map<std::string, WPARAM> kKeys{
    {"Left", VK_LEFT},    {"Right", VK_RIGHT},   {"Up", VK_UP},     {"Down", VK_DOWN},
    {"PageUp", VK_PRIOR}, {"PageDown", VK_NEXT}, {"Home", VK_HOME}, {"End", VK_END}};

// Turns a line of a sequence into its two sides. The control's name is looked up once for the
// window's id and once for the model's member; `at` throws when the name does not fit the action,
// such as a click on a scroll bar. `argument` holds the keys to type, the key's name or the
// arrow's side, depending on the kind.
Step StepOf(const OperatorAction& action) {
    using Kind = OperatorAction::Kind;
    switch (action.kind) {
        case Kind::Click:
            return Click(IdOf(action.control), kClickHandlers.at(action.control));
        case Kind::Type:
            return TypeOver(IdOf(action.control), kEdits.at(action.control), action.argument);
        case Kind::Key:
            return Key(IdOf(action.control), kBars.at(action.control), kKeys.at(action.argument));
        case Kind::Arrow:
            return Arrow(IdOf(action.control), kBars.at(action.control),
                         action.argument == "right");
        // Any argument other than \"right\" means the left arrow.
        case Kind::Trough:
            return TroughRight(IdOf(action.control), kBars.at(action.control));
        case Kind::Thumb:
            return ThumbToBothEnds(IdOf(action.control), kBars.at(action.control));
        case Kind::Restart:
            return Restart();
    }
    throw std::logic_error("unknown action");
}

std::string WindowText(HWND window) {
    // The extra character is room for the terminating null that GetWindowTextW writes. For \"F1\"
    // the buffer holds three characters, two are reported as copied, and the resize drops the
    // rest; an empty text ends as an empty string.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    // A text outside Latin-1 becomes a marker that shows up in the failed comparison, instead of
    // an exception.
    return ToLatin1(text).value_or("(not 8-bit)");
}

// What the window shows must be what the model holds.
void ExpectWindowShows(PanelRun& run) {
    // This is the model under the window itself, not the one of the run without a window, so the
    // check covers just the step from model to screen.
    PanelModel& form = run.Form();
    EXPECT_EQ(WindowText(run.Control(kFreq)), form.Freq.Caption());
    EXPECT_EQ(WindowText(run.Control(kOffset)), form.Offset.Caption());
    const std::pair<ControlId, ui::Edit*> edits[] = {
        {kEdit1, &form.Preset1Edit},   {kEdit2, &form.Preset2Edit}, {kEdit3, &form.Preset3Edit},
        {kEdit4, &form.Preset4Edit},   {kEdit5, &form.Preset5Edit}, {kEdit6, &form.LowerLimitEdit},
        {kEdit7, &form.UpperLimitEdit}};
    for (const auto& [id, edit] : edits) {
        EXPECT_EQ(WindowText(run.Control(id)), edit->Text()) << "edit " << id;
    }
    const std::pair<ControlId, ui::ScrollBar*> bars[] = {{kScrollBar1, &form.TuningBar},
                                                         {kScrollBar2, &form.OffsetBar},
                                                         {kScrollBar3, &form.TrimBar}};
    for (const auto& [id, bar] : bars) {
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        // SIF_ALL also fetches the page size and the track position, which are not compared.
        info.fMask = SIF_ALL;
        GetScrollInfo(run.Control(id), SB_CTL, &info);
        EXPECT_EQ(info.nMin, bar->Min()) << "bar " << id;
        EXPECT_EQ(info.nMax, bar->Max()) << "bar " << id;
        EXPECT_EQ(info.nPos, bar->Position()) << "bar " << id;
    }
    EXPECT_EQ(SendMessageW(run.Control(kProgressBar1), PBM_GETPOS, 0, 0),
              form.UploadProgressBar.Position());
    const ControlId inputs[] = {kMux0, kMux1, kMux2, kMux3, kMux4, kMux5, kMux6, kMux7};
    // Each button is checked against the selected index, so the chosen one must be the only one
    // checked; if the model's index matches none of them, all must be clear. The message counts
    // from one: index 0 is reported as In1.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(SendMessageW(run.Control(inputs[i]), BM_GETCHECK, 0, 0) == BST_CHECKED,
                  i == form.SelectedInput())
            << "In" << i + 1;
    }
    // Listed by the model's index, 0 dB first, which is not the tab order in which kDesign has
    // them.
    const ControlId attenuators[] = {kDb0, kDb10, kDb20};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(SendMessageW(run.Control(attenuators[i]), BM_GETCHECK, 0, 0) == BST_CHECKED,
                  i == form.SelectedAttenuator())
            << "attenuator " << i;
    }
}

// Each test gets a fresh pair of folders, as both runs write files of the same names and the test
// compares them at the end.
class WindowSequence : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        // The window's own folder: it finds init.txt there, as the program does.
        std::filesystem::current_path(windowFolder_.path);
    }
    // Runs before the members are destroyed, so the process has left the window's folder by then;
    // Windows does not remove a folder that is a process's current one.
    void TearDown() override { std::filesystem::current_path(previous_); }

    TempFolder windowFolder_;
    TempFolder modelFolder_;
    std::filesystem::path previous_;
};

TEST_P(WindowSequence, ReachesTheBoardAsTheLinuxWindowAndThePanelModelDo) {
    const std::string name = GetParam();
    const auto sequence =
        quendal::testing::ReadActionSequence(kSequencesFolder / "sequences" / (name + ".txt"));
    for (const auto* folder : {&windowFolder_, &modelFolder_}) {
        // A size of zero means that the sequence uploads nothing, so no image is written.
        // Otherwise both folders get the same bytes.
        if (sequence.imageSize != 0) {
            WriteBytes(folder->path / kImageName,
                       quendal::testing::SequenceImage(sequence.imageSize));
        }
    }

    // Must exist before the first session starts: a message box or file dialog holds up the thread
    // that opened it, and the start itself can already raise one.
    testing::DialogAnswerer answerer;
    answerer.ChooseFile((windowFolder_.path / kImageName).wstring());
    MessageErrorBox box;
    OpenImageDialog dialog;
    PanelRun onWindow{windowFolder_.path, nullptr, nullptr, {}, {}};
    // Called for the first start and again by each restart. The owner is set each time because a
    // restart makes a new window, and the old handle is dead by then. The lambda holds references,
    // so the box and the dialog must outlive the run.
    onWindow.start = [&] {
        auto session = std::make_unique<Session>(windowFolder_.path, box, dialog, true);
        dialog.SetOwner(session->window->Handle());
        return session;
    };
    onWindow.session = onWindow.start();

    ui::panel_testing::RecordingErrorBox modelBox;
    FakeOpenDialog modelDialog;
    // The model's run picks the copy of the image in its own folder, without any dialog on the
    // screen.
    modelDialog.choice = (modelFolder_.path / kImageName).string();
    PanelRun onModel{modelFolder_.path, nullptr, nullptr, {}, {}};
    onModel.start = [&] {
        return std::make_unique<Session>(modelFolder_.path, modelBox, modelDialog, false);
    };
    onModel.session = onModel.start();

    // Each action goes to the window, then to the model, and the traces are compared at once. The
    // ASSERT stops at the first step that differs, as all later comparisons would repeat the same
    // difference.
    for (const OperatorAction& action : sequence.actions) {
        const Step step = StepOf(action);
        step.onWindow(onWindow);
        step.onModel(onModel);
        ExpectWindowShows(onWindow);
        ASSERT_EQ(ReadBytes(windowFolder_.path / kTraceName),
                  ReadBytes(modelFolder_.path / kTraceName))
            << "after " << step.what;
    }
    // The last sessions have not been through Restart, so their lists are taken here, before the
    // reset destroys them. Ending the sessions before the files are read also puts anything
    // written on closing into the comparison below.
    onWindow.Keep();
    onModel.Keep();
    onWindow.session.reset();
    onModel.session.reset();
    const std::filesystem::path committed =
        quendal::testing::SequenceTraceFile(kSequencesFolder, name);
    ASSERT_TRUE(std::filesystem::exists(committed)) << committed;
    // The committed trace has Linux line ends, so the window's is converted first. The comparison
    // with the model's trace above needs no such step, since both were written on Windows.
    EXPECT_EQ(quendal::testing::TraceDifference(
                  quendal::testing::WithLinuxLineEnds(ReadBytes(windowFolder_.path / kTraceName)),
                  ReadBytes(committed)),
              "")
        << committed;
    // Equal lists mean the same number of pauses, of the same lengths and in the same order, with
    // the progress bar at the same position at each.
    EXPECT_EQ(onWindow.pauses, onModel.pauses);
    EXPECT_EQ(onWindow.progress, onModel.progress);
    EXPECT_EQ(ReadBytes(windowFolder_.path / ui::kSetupFileName),
              ReadBytes(modelFolder_.path / ui::kSetupFileName));
    // The model's messages are 8-bit and the answerer's are wide, so they are widened before
    // comparing. Number and order count too.
    std::vector<std::wstring> expectedBoxes;
    for (const std::string& message : modelBox.messages) {
        expectedBoxes.push_back(FromLatin1(message));
    }
    EXPECT_EQ(answerer.ErrorMessages(), expectedBoxes);
}

struct DesignedPlace {
    ControlId id;
    const char* text;  // the caption; nothing for bars and edits
    // For a label, right and bottom are 0, which tells the test to check only its left and top.
    RECT place;        // left, top, right, bottom in client pixels
};

// The controls with their designed captions and places, in the tab order
// (after the labels, which sit outside it and size themselves to their text).
const DesignedPlace kDesign[] = {
    {kFreq, "6075 kHz", {184, 96, 0, 0}},
    {kOffset, "12", {312, 192, 0, 0}},
    {kLabel7, "Offset", {80, 192, 0, 0}},
    {kXtal, "Xtal", {80, 224, 0, 0}},
    {kFlashBin, "upload EEPROM", {16, 8, 129, 33}},
    {kScrollBar1, nullptr, {16, 72, 481, 89}},
    {kRAMbin, "upload RAM", {160, 8, 265, 33}},
    {kProgressBar1, nullptr, {16, 40, 441, 57}},
    {kCMD1_4, "F1", {16, 152, 89, 177}},
    {kCMD2_8, "F2", {120, 152, 193, 177}},
    {kCmd4_16, "F3", {216, 152, 289, 177}},
    {kCmd10_40, "F4", {312, 152, 385, 177}},
    {kCmd25_100, "F5", {408, 152, 481, 177}},
    {kScrollBar2, nullptr, {128, 192, 297, 209}},
    {kMux0, "In1", {24, 264, 65, 289}},
    {kMux1, "In2", {80, 264, 121, 289}},
    {kMux2, "In3", {136, 264, 169, 289}},
    {kDb10, "-10 dB", {336, 296, 377, 321}},
    {kDb20, "-20 dB", {384, 296, 425, 321}},
    {kDb0, "0 dB", {288, 296, 321, 321}},
    {kMux3, "In4", {184, 264, 217, 289}},
    {kScrollBar3, nullptr, {128, 224, 297, 241}},
    {kMux4, "In5", {24, 296, 65, 321}},
    {kMux5, "In6", {80, 296, 121, 321}},
    {kMux6, "In7", {136, 296, 169, 321}},
    {kMux7, "In8", {184, 296, 217, 321}},
    {kEdit1, nullptr, {16, 128, 89, 149}},
    {kEdit2, nullptr, {120, 128, 193, 149}},
    {kEdit3, nullptr, {216, 128, 289, 149}},
    {kEdit4, nullptr, {312, 128, 385, 149}},
    {kEdit5, nullptr, {408, 128, 481, 149}},
    {kEdit6, nullptr, {16, 96, 57, 117}},
    {kEdit7, nullptr, {440, 96, 481, 117}},
    {kSaveSetup, "Save Setup", {368, 208, 441, 241}},
};

std::string DesignedName(ControlId id) {
    for (const NamedControl& named : kControlNames) {
        if (named.id == id) {
            return std::string(named.name);
        }
    }
    return {};
}

std::string NameProperty(HWND control) {
    // The property holds an atom, not a pointer, so the handle is narrowed through an integer. A
    // control without the property gives a null handle, atom 0 and an empty name.
    const auto atom =
        static_cast<ATOM>(reinterpret_cast<INT_PTR>(GetPropW(control, kNameProperty)));
    wchar_t name[64] = {};
    // The buffer takes names of up to 63 characters and the terminating null. A name outside
    // Latin-1 makes value() throw.
    return atom == 0 ? std::string()
                     : ToLatin1(std::wstring(name, GlobalGetAtomNameW(atom, name, 64))).value();
}

TEST(WindowDesign, ControlsAtTheirPlacesWithTheirNamesAndTabOrder) {
    TempFolder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The window looks for its setup file in the current folder, so an empty one makes it start
    // from its defaults. The inner block closes the window before the old folder is restored.
    std::filesystem::current_path(folder.path);
    {
        MessageErrorBox box;
        OpenImageDialog dialog;
        const Session session(folder.path, box, dialog, true);
        const HWND window = session.window->Handle();
        EXPECT_EQ(WindowText(window), kWindowTitle);
        RECT client{};
        GetClientRect(window, &client);
        // The client area is checked apart from the frame below: its size does not depend on how
        // wide the desktop draws borders and title bar.
        EXPECT_EQ(client.right, 495);
        EXPECT_EQ(client.bottom, 332);
        RECT frame{};
        GetWindowRect(window, &frame);
        EXPECT_EQ(frame.left, 192);
        EXPECT_EQ(frame.top, 124);
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
        EXPECT_TRUE(style & WS_SYSMENU);
        // Passes only if none of the three bits is set: no minimize box, no maximize box and no
        // border to resize by.
        EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));

        // The last control seen that takes the focus; null until the first one, which has no
        // predecessor to check.
        HWND tabbed = nullptr;
        for (const DesignedPlace& design : kDesign) {
            const HWND control = session.window->Control(design.id);
            ASSERT_NE(control, nullptr) << DesignedName(design.id);
            EXPECT_EQ(NameProperty(control), DesignedName(design.id));
            if (design.text != nullptr) {
                EXPECT_EQ(WindowText(control), design.text) << DesignedName(design.id);
            }
            RECT place{};
            GetWindowRect(control, &place);
            // GetWindowRect answers in screen coordinates. The rectangle is passed as two points,
            // top left and bottom right, and comes back relative to the window's client area, as
            // the design gives it.
            MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
            EXPECT_EQ(place.left, design.place.left) << DesignedName(design.id);
            EXPECT_EQ(place.top, design.place.top) << DesignedName(design.id);
            if (design.place.right != 0) {
                EXPECT_EQ(place.right, design.place.right) << DesignedName(design.id);
                EXPECT_EQ(place.bottom, design.place.bottom) << DesignedName(design.id);
            }
            // Tab walks the controls that take the focus in the designed order.
            const bool takesFocus = (GetWindowLongPtrW(control, GWL_STYLE) & WS_TABSTOP) != 0;
            if (takesFocus) {
                // Asks which control Tab reaches from the previous one, so the order of kDesign is
                // part of the test: moving a row there changes what is expected. Controls without
                // WS_TABSTOP are passed over.
                if (tabbed != nullptr) {
                    EXPECT_EQ(GetNextDlgTabItem(window, tabbed, FALSE), control)
                        << "after " << NameProperty(tabbed);
                }
                tabbed = control;
            }
        }
        // A newly opened window has the focus on the first control of the tab order.
        EXPECT_EQ(GetFocus(), session.window->Control(kFlashBin));
    }
    std::filesystem::current_path(previous);
}

INSTANTIATE_TEST_SUITE_P(Operator, WindowSequence,
                         ::testing::ValuesIn(quendal::testing::kActionSequenceNames),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The sequence's name becomes the test's name, so it must be unique
                             // and made of characters that GoogleTest accepts there; the same name
                             // also finds the sequence file and its committed trace.
                             return std::string(info.param);
                         });

}  // namespace
}  // namespace quendal::win32

// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt window, offscreen, driven through its widgets by the action sequences
// and started with each setup file of the starts' table: its traces must be
// the committed ones, which the Windows window is held to as well. With
// QUENDAL_WRITE_WINDOW_TRACES set (the window-traces target) it writes them
// instead, for when the panel's behaviour is changed on purpose.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "ActionSequences.hpp"
#include "PanelTesting.hpp"
#include "ScrollBarParts.hpp"
#include "SetupFileStarts.hpp"
#include "device/TraceDriver.hpp"
#include "device/sim/SimDriver.hpp"
#include "ui/TuningPanel.hpp"

namespace quendal::ui {
namespace {

using panel_testing::FakeOpenDialog;
using panel_testing::ReadBytes;
using panel_testing::RecordingErrorBox;
using panel_testing::TempFolder;
using panel_testing::WriteBytes;
using quendal::testing::OperatorAction;

// Replays scripted operator actions, or a plain start from a setup file, against a real panel and
// checks the trace its driver leaves behind. Each test enters a temporary working folder, puts its
// input files there, and lets TracedProgram run the panel on a TraceDriver wrapped round the
// simulated board. Perform turns each scripted action into Qt input events on widgets found by
// name. Trace then ends the program and reads the file, and ExpectCommittedTrace compares or
// stores the result. The order matters: input files before Start, Start before any action, Trace
// last.
const std::filesystem::path kSequencesFolder =
    quendal::testing::SourceTreePath(QUENDAL_WINDOW_SEQUENCES);
constexpr const char* kTraceName = "trace.txt";
constexpr const char* kImageName = "image.bin";

// Compares `trace` with the committed file, or writes it there when asked to.
void ExpectCommittedTrace(const std::filesystem::path& committed, const std::string& trace) {
    // The presence of the variable is what counts, not its value. In this mode nothing is
    // compared, so a passing run says nothing about the panel's behaviour.
    if (std::getenv("QUENDAL_WRITE_WINDOW_TRACES") != nullptr) {
        WriteBytes(committed, trace);
        return;
    }
    // A missing file ends this helper here with its path in the message, instead of being reported
    // as a difference. ASSERT leaves just the helper, so the calling test still goes on to restore
    // its working folder.
    ASSERT_TRUE(std::filesystem::exists(committed)) << committed;
    EXPECT_EQ(quendal::testing::TraceDifference(trace, ReadBytes(committed)), "") << committed;
}

// The program in a folder on the traced simulated board, started and ended as often as asked.
class TracedProgram {
public:
    // The dialog's answer is fixed here, before a panel exists, and stays the same through
    // restarts. The path is set even when the sequence has no image and the file is therefore
    // absent.
    explicit TracedProgram(const std::filesystem::path& folder) : folder_(folder) {
        dialog.choice = (folder / kImageName).string();
    }

    // Serves both the first start and a restart. The old panel must go first, because it was built
    // on a reference to the driver that the next statement replaces.
    void Start() {
        panel_.reset();
        driver_ = std::make_unique<device::TraceDriver>(std::make_unique<device::sim::SimDriver>(),
                                                        (folder_ / kTraceName).string());
        panel_ = std::make_unique<TuningPanel>(*driver_, box, dialog, [](int) {});
        panel_->Start();
        // Mouse and key events need a window that is really up, so Start does not return
        // successfully until it is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel_->window));
    }

    // Ends the program before reading, panel first and then the driver it uses, so what they write
    // while closing is part of the result. No widget can be looked up afterwards until Start is
    // called again.
    std::string Trace() {
        panel_.reset();
        driver_.reset();
        return ReadBytes(folder_ / kTraceName);
    }

    template <typename T>
    T* Widget(const std::string& name) {
        T* widget = panel_->window.findChild<T*>(QString::fromStdString(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    RecordingErrorBox box;
    FakeOpenDialog dialog;

private:
    std::filesystem::path folder_;
    // Declared before panel_ because members are destroyed in reverse order: the panel goes while
    // its driver, box and dialog still exist.
    std::unique_ptr<device::TraceDriver> driver_;
    std::unique_ptr<TuningPanel> panel_;
};

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at) {
    // Qt's convention: a move is caused by no button, though the left one is still listed as held.
    // For a release it is the reverse: the left button is the cause and is no longer among those
    // held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held,
                      Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so an event on the stack will do.
    QApplication::sendEvent(widget, &event);
}

// The left button pressed at the first point, moved through the others and released at the last.
void Drag(QWidget* widget, const std::vector<QPoint>& points) {
    SendMouse(widget, QEvent::MouseButtonPress, points.front());
    for (std::size_t i = 1; i < points.size(); ++i) {
        SendMouse(widget, QEvent::MouseMove, points[i]);
    }
    SendMouse(widget, QEvent::MouseButtonRelease, points.back());
}

void Perform(TracedProgram& program, const OperatorAction& action) {
    using Kind = OperatorAction::Kind;
    switch (action.kind) {
        case Kind::Click:
            QTest::mouseClick(program.Widget<QPushButton>(action.control), Qt::LeftButton);
            break;
        case Kind::Type: {
            QLineEdit* edit = program.Widget<QLineEdit>(action.control);
            edit->setFocus();
            // With the old text selected, the first key replaces all of it. For "\b12" the
            // backspace empties the field and the digits then give "12"; an empty argument leaves
            // the text as it was.
            edit->selectAll();
            for (const char key : action.argument) {
                if (key == '\b') {
                    QTest::keyClick(edit, Qt::Key_Backspace);
                } else {
                    QTest::keyClicks(edit, QString(QChar::fromLatin1(key)));
                }
            }
            break;
        }
        case Kind::Key: {
            static const std::map<std::string, Qt::Key> keys{
                {"Left", Qt::Key_Left}, {"Right", Qt::Key_Right},   {"Up", Qt::Key_Up},
                {"Down", Qt::Key_Down}, {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown},
                {"Home", Qt::Key_Home}, {"End", Qt::Key_End}};
            QScrollBar* bar = program.Widget<QScrollBar>(action.control);
            bar->setFocus();
            // at() throws for a key name that is not in the table, so a misspelt sequence fails
            // instead of pressing something else.
            QTest::keyClick(bar, keys.at(action.argument));
            break;
        }
        case Kind::Arrow: {
            QScrollBar* bar = program.Widget<QScrollBar>(action.control);
            // Anything other than "right" is taken as the left arrow.
            const auto arrow = action.argument == "right" ? QStyle::SC_ScrollBarAddLine
                                                          : QStyle::SC_ScrollBarSubLine;
            Drag(bar, {testing::ScrollBarPart(bar, arrow).center()});
            break;
        }
        case Kind::Trough: {
            QScrollBar* bar = program.Widget<QScrollBar>(action.control);
            // Presses in the middle of the stretch between the slider and the far arrow, the page
            // step towards the maximum.
            Drag(bar, {testing::ScrollBarPart(bar, QStyle::SC_ScrollBarAddPage).center()});
            break;
        }
        case Kind::Thumb: {
            QScrollBar* bar = program.Widget<QScrollBar>(action.control);
            const int middle = bar->height() / 2;
            // Takes the slider to the right end and then back to the left, where it is released.
            // On a bar 200 pixels wide the pointer goes from the slider's centre to x = 199 and
            // then x = 0, at mid height.
            Drag(bar, {testing::ScrollBarPart(bar, QStyle::SC_ScrollBarSlider).center(),
                       {bar->width() - 1, middle},
                       {0, middle}});
            break;
        }
        case Kind::Restart:
            program.Start();
            break;
    }
}

class WindowSequenceTrace : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowSequenceTrace, IsTheCommittedTrace) {
    const std::string name = GetParam();
    const auto sequence =
        quendal::testing::ReadActionSequence(kSequencesFolder / "sequences" / (name + ".txt"));
    TempFolder folder;
    // The working folder belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow, while the temporary folder still exists.
    const std::filesystem::path previous = std::filesystem::current_path();
    // The window finds init.txt in the working folder.
    std::filesystem::current_path(folder.path);
    // A size of zero means the sequence needs no image, and no file is created.
    if (sequence.imageSize != 0) {
        WriteBytes(folder.path / kImageName, quendal::testing::SequenceImage(sequence.imageSize));
    }
    {
        TracedProgram program(folder.path);
        program.Start();
        for (const OperatorAction& action : sequence.actions) {
            Perform(program, action);
        }
        ExpectCommittedTrace(quendal::testing::SequenceTraceFile(kSequencesFolder, name),
                             program.Trace());
    }
    std::filesystem::current_path(previous);
}

INSTANTIATE_TEST_SUITE_P(Operator, WindowSequenceTrace,
                         ::testing::ValuesIn(quendal::testing::kActionSequenceNames),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

class WindowStartTrace : public ::testing::TestWithParam<quendal::testing::SetupFileStart> {};

TEST_P(WindowStartTrace, IsTheCommittedTrace) {
    const auto& start = GetParam();
    TempFolder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path);
    // When this is unset nothing is written, and the window starts in a folder without a setup
    // file.
    if (start.setupFile) {
        WriteBytes(folder.path / kSetupFileName, *start.setupFile);
    }
    {
        TracedProgram program(folder.path);
        program.Start();
        ExpectCommittedTrace(quendal::testing::StartTraceFile(kSequencesFolder, start.name),
                             program.Trace());
    }
    std::filesystem::current_path(previous);
}

INSTANTIATE_TEST_SUITE_P(
    SetupFiles, WindowStartTrace, ::testing::ValuesIn(quendal::testing::kSetupFileStarts),
    [](const ::testing::TestParamInfo<quendal::testing::SetupFileStart>& info) {
        return info.param.name;
    });

}  // namespace
}  // namespace quendal::ui

// SPDX-License-Identifier: GPL-3.0-or-later
// The tuning window driven through its real widgets, offscreen: what the
// operator does to a widget must reach the adapter, the captions and the setup
// file exactly as the panel's model decides.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Recorders.hpp"
#include "ScrollBarParts.hpp"
#include "device/sim/I2cDecoder.hpp"
#include "tuning/TuningControl.hpp"
#include "ui/FileDialog.hpp"
#include "ui/MessageErrorBox.hpp"
#include "ui/TuningPanel.hpp"

namespace quendal::ui {
namespace {

using testing::Call;
using testing::RecordingDriver;

// Chooses the file the test names, or cancels when there is none.
class FakeFileDialog : public OpenFileDialog {
public:
    // Keeps the name as the current one and also in a history, so a test can tell what the panel
    // preset even after a confirmed choice has replaced it.
    void SetFileName(const std::string& name) override {
        fileName = name;
        presetNames.push_back(name);
    }
    std::string FileName() const override { return fileName; }
    bool Execute() override {
        // An empty choice stands for Cancel: the preset name stays in place, which is what
        // CancelledUploadSendsNothing reads back as "*.bin".
        if (chosen.empty()) {
            return false;
        }
        fileName = chosen;
        return true;
    }

    // Set by the test before it clicks. It is not cleared by Execute(), so a second upload in the
    // same test gets the same file again.
    std::string chosen;
    std::string fileName;
    std::vector<std::string> presetNames;
};

// Records each message and whether the window was already on screen then.
class ObservingErrorBox : public device::ErrorBox {
public:
    void Show(const std::string& message) override {
        messages.push_back(message);
        // Visibility is sampled at the moment of the call, because by the time the test looks at
        // the record the window is up. While no window is set yet the answer is false.
        windowVisible.push_back(window != nullptr && window->isVisible());
    }
    // Not owned. TuningWindowTest::Start() sets it between building the panel and starting it, so
    // messages from the start passes are already judged against the real window.
    const QWidget* window = nullptr;
    std::vector<std::string> messages;
    // Runs parallel to messages: entry i tells whether the window was visible when message i came.
    std::vector<bool> windowVisible;
};

// The two settings read back from the pins: input is 0 to 7, attenuator 0 to 3.
struct PinState {
    int input;
    int attenuator;
};

// Reads both settings from the first byte of a stream: bits 2 to 4 hold the input, bits 5 and 6
// the attenuator. For example 0x5C gives (0x5C >> 2) & 7 = 7 and (0x5C >> 5) & 3 = 2, the state
// {7, 2}. An empty stream makes at() throw, which fails the test instead of reading past the end.
PinState PinsOf(const std::vector<std::uint8_t>& stream) {
    return {(stream.at(0) >> 2) & 7, (stream.at(0) >> 5) & 3};
}

// The bus bytes a stream carries.
std::vector<std::uint8_t> BusBytes(const std::vector<std::uint8_t>& stream) {
    // A fresh decoder for every stream, so no bus state is carried from one write into the next.
    device::sim::I2cDecoder decoder;
    std::vector<device::sim::I2cEvent> events;
    for (const std::uint8_t pins : stream) {
        decoder.Feed(pins, events);
    }
    // Finish() adds to the same list, so whatever it reports at the end of the stream is filtered
    // together with the rest.
    decoder.Finish(events);
    std::vector<std::uint8_t> bytes;
    for (const auto& event : events) {
        // Events of other kinds are dropped, which leaves the bytes in bus order and lets the
        // tests index them directly.
        if (event.kind == device::sim::I2cEvent::Kind::Byte) {
            bytes.push_back(event.value);
        }
    }
    return bytes;
}

// Runs each test in a temporary current folder of its own, because init.txt and the image file are
// named without a path. Start() is separate from SetUp() so that a test can first write a setup
// file, choose an upload file or make a driver call fail. The panel talks to the recorders held
// here, and the tests compare three views of one action: the widgets, the panel's form and the
// recorded writes.
class TuningWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        // Must be read before the folder is changed, since TearDown() returns to it.
        previousFolder_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder_.path()));
    }

    void TearDown() override {
        // The panel goes first, while the recorders and the temporary folder still exist: folder_
        // is declared after panel, so without this line it would be destroyed, and the folder
        // removed, before the panel.
        panel.reset();
        // Leaves the temporary folder before its destructor deletes it, as some platforms refuse
        // to remove a current folder.
        QDir::setCurrent(previousFolder_);
    }

    // Builds, starts and shows the panel. The order matters: errors.window has to be set before
    // panel->Start(), because the start passes can already report errors. A failed ASSERT here
    // ends this helper, not the calling test.
    void Start() {
        panel = std::make_unique<TuningPanel>(driver, errors, dialog, [this](int milliseconds) {
            // Takes the place of the real wait: the length is noted and the call returns at once,
            // so uploads run without delay. It reads the progress bar through panel, so it can run
            // only after the constructor has returned and panel is assigned.
            pauses.push_back(milliseconds);
            progressDuringPause.push_back(Widget<QProgressBar>("ProgressBar1")->value());
        });
        errors.window = &panel->window;
        panel->Start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel->window));
    }

    template <typename T>
    T* Widget(const char* name) {
        // Searches the whole widget tree by object name and type; with T = QWidget a control of
        // any class matches. A miss is recorded as a failure and null is returned, so a caller
        // that wants to stop there asserts on the result.
        T* widget = panel->window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QString Caption(const char* label) { return Widget<QLabel>(label)->text(); }

    // Counts recorded driver writes. A tuning pass is one write and so is an uploaded page; after
    // an ordinary Start() the count is 2, which is why absolute counts below begin there.
    std::size_t Passes() { return driver.Writes().size(); }
    // Returns a copy, so it stays valid after further writes. At least one write must have been
    // made, since back() on an empty list is undefined.
    std::vector<std::uint8_t> LastStream() { return driver.Writes().back(); }

    // Selecting everything first makes the first key replace the old text. The keys arrive one by
    // one, so the panel sees every intermediate text: "5000" is handled as "5", "50", "500" and
    // "5000".
    void TypeInto(const char* name, const QString& keys) {
        QLineEdit* edit = Widget<QLineEdit>(name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, keys);
    }

    static void WriteFile(const QString& name, const QByteArray& bytes) {
        // Opened without the Text flag, so the "\r\n" in a setup file reaches the disk unchanged
        // on every platform. The file is closed when this function returns, before the panel reads
        // it.
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // The panel is built on these three recorders, so they are declared before it and outlive it.
    RecordingDriver driver;
    ObservingErrorBox errors;
    FakeFileDialog dialog;
    // Filled together with progressDuringPause, one entry in each per pause, so equal indexes
    // belong to the same page.
    std::vector<int> pauses;
    std::vector<int> progressDuringPause;
    std::unique_ptr<TuningPanel> panel;

private:
    QTemporaryDir folder_;
    QString previousFolder_;
};

TEST_F(TuningWindowTest, StartsWithTwoPassesAndTheDesignedWindow) {
    Start();
    EXPECT_EQ(Passes(), 2u);
    EXPECT_TRUE(errors.messages.empty());

    QWidget& window = panel->window;
    EXPECT_EQ(window.windowTitle(),
              QStringLiteral("Quendal SDR Tuning  30 kHz ... 30000 kHz, 1 kHz steps"));
    // Size, minimum and maximum are all the same, so the operator cannot resize the window.
    EXPECT_EQ(window.size(), QSize(495, 332));
    EXPECT_EQ(window.minimumSize(), QSize(495, 332));
    EXPECT_EQ(window.maximumSize(), QSize(495, 332));
    EXPECT_EQ(window.pos(), QPoint(192, 124));
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window.backgroundRole(), QPalette::Button);
    // family() returns the requested name, not the font the platform puts in its place, so this
    // holds on machines without that font.
    EXPECT_EQ(window.font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(window.font().pixelSize(), 11);
    EXPECT_EQ(Widget<QLabel>("Freq")->font().pixelSize(), 19);

    EXPECT_EQ(Caption("Freq"), QStringLiteral("6075 kHz"));
    EXPECT_EQ(Caption("Offset"), QStringLiteral("12"));
    QScrollBar* tuning = Widget<QScrollBar>("ScrollBar1");
    EXPECT_EQ(tuning->minimum(), 30);
    EXPECT_EQ(tuning->maximum(), 30000);
    // The bar holds the dial frequency less the offset: 6075 - 12 = 6063. The same sum explains
    // the positions expected in the other tests.
    EXPECT_EQ(tuning->value(), 6063);
    EXPECT_EQ(Widget<QScrollBar>("ScrollBar2")->value(), 12);
    EXPECT_EQ(Widget<QScrollBar>("ScrollBar3")->value(), 127);
    // Both start passes must already carry the first input and no attenuation, not just the last
    // one.
    for (const auto& pins : {PinsOf(driver.Writes()[0]), PinsOf(driver.Writes()[1])}) {
        EXPECT_EQ(pins.input, 0);
        EXPECT_EQ(pins.attenuator, 0);
    }
}

TEST_F(TuningWindowTest, ControlsSitWhereDesignedInTabOrder) {
    // Caption is compared for buttons and edits; bars leave it empty and have their geometry
    // checked alone. Geometry is x, y, width, height.
    struct Designed {
        const char* name;
        QString caption;
        QRect geometry;
    };
    // In tab order.
    const Designed controls[] = {
        {"FlashBin", "upload EEPROM", {16, 8, 113, 25}},
        {"ScrollBar1", "", {16, 72, 465, 17}},
        {"RAMbin", "upload RAM", {160, 8, 105, 25}},
        {"ProgressBar1", "", {16, 40, 425, 17}},
        {"CMD1_4", "F1", {16, 152, 73, 25}},
        {"CMD2_8", "F2", {120, 152, 73, 25}},
        {"Cmd4_16", "F3", {216, 152, 73, 25}},
        {"Cmd10_40", "F4", {312, 152, 73, 25}},
        {"Cmd25_100", "F5", {408, 152, 73, 25}},
        {"ScrollBar2", "", {128, 192, 169, 17}},
        {"Mux0", "In1", {24, 264, 41, 25}},
        {"Mux1", "In2", {80, 264, 41, 25}},
        {"Mux2", "In3", {136, 264, 33, 25}},
        {"db10", "-10 dB", {336, 296, 41, 25}},
        {"db20", "-20 dB", {384, 296, 41, 25}},
        {"db0", "0 dB", {288, 296, 33, 25}},
        {"Mux3", "In4", {184, 264, 33, 25}},
        {"ScrollBar3", "", {128, 224, 169, 17}},
        {"Mux4", "In5", {24, 296, 41, 25}},
        {"Mux5", "In6", {80, 296, 41, 25}},
        {"Mux6", "In7", {136, 296, 33, 25}},
        {"Mux7", "In8", {184, 296, 33, 25}},
        {"Edit1", "549", {16, 128, 73, 21}},
        {"Edit2", "3995", {120, 128, 73, 21}},
        {"Edit3", "6075", {216, 128, 73, 21}},
        {"Edit4", "6095", {312, 128, 73, 21}},
        {"Edit5", "15440", {408, 128, 73, 21}},
        {"Edit6", "30", {16, 96, 41, 21}},
        {"Edit7", "30000", {440, 96, 41, 21}},
        {"SaveSetup", "Save Setup", {368, 208, 73, 33}},
    };
    Start();
    QStringList designedOrder;
    for (const Designed& control : controls) {
        designedOrder << QString::fromLatin1(control.name);
        QWidget* widget = Widget<QWidget>(control.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), control.geometry) << control.name;
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(button->text(), control.caption) << control.name;
            // Qt can turn on autoDefault for buttons inside a dialog, and Enter in an edit would
            // then press one of them.
            EXPECT_FALSE(button->isDefault()) << control.name;
            EXPECT_FALSE(button->autoDefault()) << control.name;
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            EXPECT_EQ(edit->text(), control.caption) << control.name;
        }
    }

    // The focus chain, from the first control, visits the controls in the designed order.
    QStringList chain;
    // Qt's focus chain is a ring that also holds widgets outside the table, such as the labels, so
    // names not in the table are skipped. The walk ends on coming back to the first control; the
    // do-while is needed because it also starts there.
    QWidget* widget = Widget<QWidget>("FlashBin");
    do {
        if (designedOrder.contains(widget->objectName())) {
            chain << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    } while (widget != Widget<QWidget>("FlashBin"));
    EXPECT_EQ(chain, designedOrder);

    // The labels keep their designed corner and size themselves to their
    // captions, whatever font stands in for the designed one.
    const std::pair<const char*, QPoint> labels[] = {
        {"Freq", {184, 96}}, {"Offset", {312, 192}}, {"Label7", {80, 192}}, {"Xtal", {80, 224}}};
    for (const auto& [name, corner] : labels) {
        const QLabel* label = Widget<QLabel>(name);
        EXPECT_EQ(label->pos(), corner) << name;
        // A lower bound instead of a fixed width, because the width depends on the font that is
        // installed.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << name;
    }
    EXPECT_EQ(Caption("Label7"), QStringLiteral("Offset"));
    EXPECT_EQ(Caption("Xtal"), QStringLiteral("Xtal"));
    // The unnamed label shows nothing.
    QList<QLabel*> unnamed;
    // The search covers all labels, so exactly one without a name also proves that no named label
    // lost its name.
    for (QLabel* label : panel->window.findChildren<QLabel*>()) {
        if (label->objectName().isEmpty()) {
            unnamed << label;
        }
    }
    ASSERT_EQ(unnamed.size(), 1);
    EXPECT_TRUE(unnamed.front()->text().isEmpty());
    EXPECT_EQ(unnamed.front()->geometry(), QRect(152, 136, 3, 13));
    EXPECT_FALSE(Widget<QProgressBar>("ProgressBar1")->isTextVisible());
    // The range equals the image size in bytes, so the bar's value can be read as a byte address
    // during an upload.
    EXPECT_EQ(Widget<QProgressBar>("ProgressBar1")->maximum(),
              static_cast<int>(tuning::kImageSize));
}

TEST_F(TuningWindowTest, InputAndAttenuatorButtonsEachSendOnePass) {
    // The rows build on each other: a click changes one setting and must keep the other. After
    // "Mux7" and "db20" the state is {7, 2}, and "Mux0" then gives {0, 2}. The last row repeats an
    // input that is already selected and still expects a pass.
    struct Case {
        const char* button;
        PinState pins;  // after the click
    };
    const Case cases[] = {
        {"Mux7", {7, 0}}, {"db20", {7, 2}}, {"Mux0", {0, 2}}, {"Mux1", {1, 2}},
        {"Mux2", {2, 2}}, {"Mux3", {3, 2}}, {"db10", {3, 1}}, {"Mux4", {4, 1}},
        {"Mux5", {5, 1}}, {"Mux6", {6, 1}}, {"db0", {6, 0}},  {"Mux6", {6, 0}},
    };
    Start();
    for (const Case& c : cases) {
        const std::size_t before = Passes();
        QTest::mouseClick(Widget<QPushButton>(c.button), Qt::LeftButton);
        // Asserts instead of expecting, because without a new write LastStream() would return the
        // previous click's stream.
        ASSERT_EQ(Passes(), before + 1) << c.button;
        const PinState pins = PinsOf(LastStream());
        EXPECT_EQ(LastStream().size(), 317u) << c.button;
        EXPECT_EQ(pins.input, c.pins.input) << c.button;
        EXPECT_EQ(pins.attenuator, c.pins.attenuator) << c.button;
    }
    EXPECT_EQ(Caption("Freq"), QStringLiteral("6075 kHz"));
}

TEST_F(TuningWindowTest, PresetButtonsTuneOnceAndLeaveTheLimitTexts) {
    // The limits carry over from row to row; the offset stays 12. 549 gives position 549 - 12 =
    // 537. 31000 lies above the range, so the maximum becomes 31001 and the position 30988. 25
    // lowers the minimum to 24, and 25 - 12 = 13 is then held at 24. "abc" fits a value of 0:
    // minimum -1, and -12 held at -1.
    struct Case {
        const char* button;
        const char* edit;
        QString text;
        int position;
        int minimum;
        int maximum;
        std::size_t passes;
    };
    const Case cases[] = {
        {"CMD1_4", "Edit1", "549", 537, 30, 30000, 1},
        {"CMD1_4", "Edit1", "549", 537, 30, 30000, 0},  // pressed again: unchanged
        {"Cmd4_16", "Edit3", "6075", 6063, 30, 30000, 1},
        {"Cmd25_100", "Edit5", "31000", 30988, 30, 31001, 1},
        {"CMD2_8", "Edit2", "25", 24, 24, 31001, 1},
        {"Cmd10_40", "Edit4", "abc", -1, -1, 31001, 1},
    };
    Start();
    QScrollBar* tuning = Widget<QScrollBar>("ScrollBar1");
    for (const Case& c : cases) {
        TypeInto(c.edit, c.text);
        // Taken after the typing, so the difference counts the click alone. A click that leaves
        // the bar where it is expects no pass.
        const std::size_t before = Passes();
        QTest::mouseClick(Widget<QPushButton>(c.button), Qt::LeftButton);
        EXPECT_EQ(Passes() - before, c.passes) << c.button << " " << c.text.toStdString();
        EXPECT_EQ(tuning->value(), c.position) << c.text.toStdString();
        EXPECT_EQ(tuning->minimum(), c.minimum) << c.text.toStdString();
        EXPECT_EQ(tuning->maximum(), c.maximum) << c.text.toStdString();
        // The form keeps its own position, which has to agree with the widget after the range has
        // moved as well.
        EXPECT_EQ(panel->form.TuningBar.Position(), c.position);
    }
    // The bar's range was widened twice at the bottom and once at the top, yet the limit edits
    // still show what they showed at the start.
    EXPECT_EQ(Widget<QLineEdit>("Edit6")->text(), QStringLiteral("30"));
    EXPECT_EQ(Widget<QLineEdit>("Edit7")->text(), QStringLiteral("30000"));
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(TuningWindowTest, TuningBarFollowsTheKeys) {
    // The position after the key, with each row starting where the one before ended: the last Left
    // goes from 30000 to 29999.
    struct Case {
        Qt::Key key;
        int position;
    };
    // Right and PageDown increase, Left and PageUp decrease, one kHz each.
    const Case cases[] = {
        {Qt::Key_Right, 6064},    {Qt::Key_Right, 6065},  {Qt::Key_Left, 6064},
        {Qt::Key_PageDown, 6065}, {Qt::Key_PageUp, 6064}, {Qt::Key_PageUp, 6063},
        {Qt::Key_Home, 30},       {Qt::Key_End, 30000},   {Qt::Key_Left, 29999},
    };
    Start();
    QScrollBar* tuning = Widget<QScrollBar>("ScrollBar1");
    tuning->setFocus();
    for (const Case& c : cases) {
        const std::size_t before = Passes();
        QTest::keyClick(tuning, c.key);
        EXPECT_EQ(tuning->value(), c.position) << c.key;
        EXPECT_EQ(panel->form.TuningBar.Position(), c.position) << c.key;
        EXPECT_EQ(Passes(), before + 1) << c.key;
        // The caption is compared with the tuning model's own text for this position and the
        // unchanged offset of 12.
        EXPECT_EQ(Caption("Freq").toStdString(), panel->link.tuning.DialFrequency(c.position, 12));
    }
    // One wheel notch is one step: down moves right, up moves left.
    for (const auto& [notch, position] : {std::pair{-120, 30000}, std::pair{120, 29999}}) {
        // 120 is Qt's angle for one wheel notch. The keys left the bar at 29999, so the first
        // notch reaches 30000 and the second goes back to 29999.
        const QPoint at = tuning->rect().center();
        QWheelEvent wheel(QPointF(at), QPointF(tuning->mapToGlobal(at)), QPoint(), QPoint(0, notch),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        const std::size_t before = Passes();
        QApplication::sendEvent(tuning, &wheel);
        EXPECT_EQ(tuning->value(), position) << notch;
        EXPECT_EQ(Passes(), before + 1) << notch;
    }
    // At an end, a further step changes nothing and sends nothing.
    QTest::keyClick(tuning, Qt::Key_End);
    // Counted after the End key, which itself moves the bar from 29999 to 30000 and sends a pass.
    const std::size_t atEnd = Passes();
    QTest::keyClick(tuning, Qt::Key_Right);
    EXPECT_EQ(Passes(), atEnd);
    EXPECT_EQ(tuning->value(), 30000);
}

TEST_F(TuningWindowTest, OffsetAndTrimBars) {
    Start();
    QScrollBar* offset = Widget<QScrollBar>("ScrollBar2");
    offset->setFocus();
    QTest::keyClick(offset, Qt::Key_Right);
    EXPECT_EQ(Caption("Offset"), QStringLiteral("13"));
    EXPECT_EQ(Caption("Freq").toStdString(), panel->link.tuning.DialFrequency(6063, 13));
    // Two passes from the start and one for the single step from 12 to 13.
    EXPECT_EQ(Passes(), 3u);
    QTest::keyClick(offset, Qt::Key_Home);
    EXPECT_EQ(Caption("Offset"), QStringLiteral("-20"));
    // The label sized itself to the longer text, keeping its corner.
    const QLabel* offsetLabel = Widget<QLabel>("Offset");
    EXPECT_EQ(offsetLabel->pos(), QPoint(312, 192));
    // "-20" is longer than "13", so a label that kept its earlier size would cut the text off.
    EXPECT_EQ(offsetLabel->size(), offsetLabel->sizeHint());

    QScrollBar* trim = Widget<QScrollBar>("ScrollBar3");
    const QString dial = Caption("Freq");
    const std::size_t before = Passes();
    trim->setFocus();
    QTest::keyClick(trim, Qt::Key_End);
    EXPECT_EQ(Passes(), before + 1);
    // The trim is sent to the board but does not enter the displayed frequency.
    EXPECT_EQ(Caption("Freq"), dial);
    // The trim value is the last byte on the bus in a tuning pass, and End takes the bar to its
    // maximum.
    EXPECT_EQ(BusBytes(LastStream()).back(), 255);  // the trim register's value
}

// Sends one mouse event straight to the widget and returns once it is handled. Qt distinguishes
// the button that caused the event, which is none for a move, from the buttons held down after it,
// so a release passes Qt::NoButton for the latter.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST_F(TuningWindowTest, DraggingTheThumbRunsOnePassPerReportedPosition) {
    Start();
    QScrollBar* offset = Widget<QScrollBar>("ScrollBar2");
    // The thumb's place comes from the style, because a press beside it would page the bar instead
    // of starting a drag.
    const QPoint grip = testing::ScrollBarPart(offset, QStyle::SC_ScrollBarSlider).center();
    std::vector<int> reported;
    // The widget's own change signals are the yardstick. How many values 24 pixels cover depends
    // on the style, so the test compares with this list instead of fixed numbers.
    QObject::connect(offset, &QScrollBar::valueChanged,
                     [&reported](int value) { reported.push_back(value); });
    const std::size_t before = Passes();

    SendMouse(offset, QEvent::MouseButtonPress, grip, Qt::LeftButton);
    EXPECT_TRUE(offset->isSliderDown());
    // Six moves of 4 pixels. Form and caption are checked after each one, so they must follow
    // during the drag and not just at its end.
    for (int step = 1; step <= 6; ++step) {
        SendMouse(offset, QEvent::MouseMove, grip + QPoint(step * 4, 0), Qt::LeftButton);
        EXPECT_EQ(panel->form.OffsetBar.Position(), offset->value());
        EXPECT_EQ(Caption("Offset"), QString::number(offset->value()));
    }
    // Released where the last move ended, 6 * 4 = 24 pixels from the grip, so the release brings
    // no new position.
    SendMouse(offset, QEvent::MouseButtonRelease, grip + QPoint(24, 0), Qt::NoButton);
    EXPECT_FALSE(offset->isSliderDown());

    ASSERT_FALSE(reported.empty());
    EXPECT_GT(reported.back(), 12);
    for (std::size_t i = 1; i < reported.size(); ++i) {
        // Strictly rising values show that no position was reported twice and that the thumb did
        // not jump back.
        EXPECT_GT(reported[i], reported[i - 1]);
    }
    // The end of the drag changes nothing of its own.
    EXPECT_EQ(Passes() - before, reported.size());
    EXPECT_EQ(panel->form.OffsetBar.Position(), reported.back());
}

TEST_F(TuningWindowTest, TypingOverTheUpperLimitAppliesEveryText) {
    Start();
    TypeInto("Edit7", QStringLiteral("5000"));
    QScrollBar* tuning = Widget<QScrollBar>("ScrollBar1");
    // The low position comes from the intermediate text "5", since 50, 500 and 5000 all lie above
    // 20. The later texts raise the maximum again but leave the minimum at 19 and the position at
    // 20.
    EXPECT_EQ(tuning->minimum(), 19);
    EXPECT_EQ(tuning->value(), 20);
    EXPECT_EQ(tuning->maximum(), 5000);
    EXPECT_EQ(panel->form.TuningBar.Min(), 19);
    EXPECT_EQ(panel->form.TuningBar.Max(), 5000);
    // The position moved once while typing, so one pass follows the two from the start.
    EXPECT_EQ(Passes(), 3u);
    EXPECT_EQ(Widget<QLineEdit>("Edit7")->text(), QStringLiteral("5000"));
    EXPECT_EQ(panel->form.UpperLimitEdit.Text(), "5000");
    // The bar's minimum is now 19, but the lower limit's text is left as the operator had it.
    EXPECT_EQ(Widget<QLineEdit>("Edit6")->text(), QStringLiteral("30"));
}

TEST_F(TuningWindowTest, TypingIntoAnEmptiedLowerLimit) {
    Start();
    QLineEdit* lower = Widget<QLineEdit>("Edit6");
    lower->setFocus();
    lower->selectAll();
    // With all text selected, Backspace empties the edit in one change, and the empty text sets
    // the minimum to 20.
    QTest::keyClick(lower, Qt::Key_Backspace);
    EXPECT_EQ(panel->form.LowerLimitEdit.Text(), "");
    EXPECT_EQ(Widget<QScrollBar>("ScrollBar1")->minimum(), 20);
    QTest::keyClicks(lower, QStringLiteral("10000"));
    QScrollBar* tuning = Widget<QScrollBar>("ScrollBar1");
    // The texts 1, 10, 100 and 1000 stay below the position 6063. 10000 lies above it and pushes
    // the position up along with the minimum.
    EXPECT_EQ(tuning->minimum(), 10000);
    EXPECT_EQ(tuning->value(), 10000);
    EXPECT_EQ(Passes(), 3u);  // only the last text passes the position
}

TEST_F(TuningWindowTest, EditTextsKeepEveryByte) {
    Start();
    // Model to widget: an 8-bit text appears as its Latin-1 characters.
    panel->form.Dispatch([this] { panel->form.Preset1Edit.SetText("6075 \xe4\xb5"); });
    EXPECT_EQ(Widget<QLineEdit>("Edit1")->text(), QStringLiteral("6075 \u00e4\u00b5"));
    // Widget to model: a Latin-1 character becomes its byte; one without an
    // 8-bit form is refused.
    QLineEdit* edit = Widget<QLineEdit>("Edit1");
    edit->setFocus();
    // Puts the cursor behind the text with nothing selected, so the typed characters are appended
    // and do not replace anything.
    edit->end(false);
    for (const QString& typed : {QStringLiteral("\u00e9"), QStringLiteral("\u20ac")}) {
        // The character travels as the event's text, so it needs no key code of its own.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
        QApplication::sendEvent(edit, &press);
    }
    // The first character was added as the single byte 0xE9; the euro sign, which Latin-1 lacks,
    // left both the model and the widget unchanged.
    EXPECT_EQ(panel->form.Preset1Edit.Text(), "6075 \xe4\xb5\xe9");
    EXPECT_EQ(edit->text(), QStringLiteral("6075 \u00e4\u00b5\u00e9"));
}

TEST_F(TuningWindowTest, RangeErrorShowsTheBoxAndKeepsTheBar) {
    Start();
    // The largest 32-bit int. A preset above the range needs a maximum one higher, as 31000 needs
    // 31001, and that value does not fit.
    TypeInto("Edit1", QStringLiteral("2147483647"));
    // Makes sure that the edit took all ten digits; a shortened number would not reach the error.
    ASSERT_EQ(panel->form.Preset1Edit.Text(), "2147483647");
    QTest::mouseClick(Widget<QPushButton>("CMD1_4"), Qt::LeftButton);
    ASSERT_EQ(errors.messages.size(), 1u) << panel->form.TuningBar.Max();
    EXPECT_EQ(errors.messages[0], std::string(kRangeErrorText) + ".");
    QScrollBar* tuning = Widget<QScrollBar>("ScrollBar1");
    // The failed change must leave nothing half done: range and position are as before, and no
    // pass is sent.
    EXPECT_EQ(tuning->minimum(), 30);
    EXPECT_EQ(tuning->maximum(), 30000);
    EXPECT_EQ(tuning->value(), 6063);
    EXPECT_EQ(Passes(), 2u);
}

TEST_F(TuningWindowTest, DeviceErrorsAtStartComeBeforeTheWindowShows) {
    // Set before Start(), because the open calls under test are made by the start passes. The
    // failure stays in force, so both passes report it.
    driver.failWith[Call::Open] = 2;
    Start();
    ASSERT_EQ(errors.messages.size(), 2u);  // one per start pass
    EXPECT_EQ(errors.windowVisible, std::vector<bool>({false, false}));
    // The errors do not keep the window from opening.
    EXPECT_TRUE(panel->window.isVisible());
}

TEST_F(TuningWindowTest, UploadSendsTheChosenFilePageByPage) {
    QByteArray image(100, '\0');
    for (int i = 0; i < image.size(); ++i) {
        // Every byte differs from the others, since i stays below 128, so a swapped or shifted
        // byte shows up. The first ones are 0xA0, 0xA1, 0xA2.
        image[i] = static_cast<char>(0xA0 ^ i);
    }
    WriteFile(QStringLiteral("image.bin"), image);
    dialog.chosen = "image.bin";
    Start();
    const std::size_t before = Passes();

    using tuning::kPageCount;
    using tuning::kPageSize;
    QTest::mouseClick(Widget<QPushButton>("RAMbin"), Qt::LeftButton);
    const auto writes = driver.Writes();
    // One write per page, and always the whole image, although the file has only 100 bytes.
    ASSERT_EQ(writes.size(), before + kPageCount);
    EXPECT_EQ(dialog.presetNames, std::vector<std::string>{"*.bin"});
    for (std::size_t page = 0; page < kPageCount; ++page) {
        const std::vector<std::uint8_t>& stream = writes[before + page];
        EXPECT_EQ(stream.size(), tuning::kPageLength);
        // Target, page address, the page's bytes.
        const std::vector<std::uint8_t> bytes = BusBytes(stream);
        ASSERT_EQ(bytes.size(), 2 + kPageSize);
        EXPECT_EQ(bytes[0], tuning::kWorkingRegisters);
        // The second byte is the address of the page's first byte: 0 for page 0, kPageSize for
        // page 1.
        EXPECT_EQ(bytes[1], page * kPageSize);
        for (std::size_t i = 0; i < kPageSize; ++i) {
            const std::size_t address = page * kPageSize + i;
            // Addresses from 100 on lie past the end of the file and are expected as zero.
            const std::uint8_t expected =
                address < 100 ? static_cast<std::uint8_t>(0xA0 ^ address) : 0;
            EXPECT_EQ(bytes[2 + i], expected) << address;
        }
    }
    // While the board writes a page the bar shows the page's last byte.
    std::vector<int> expectedProgress;
    for (std::size_t page = 0; page < kPageCount; ++page) {
        // Page 0 ends at kPageSize - 1, and the last page at kPageCount * kPageSize - 1.
        expectedProgress.push_back(static_cast<int>((page + 1) * kPageSize - 1));
    }
    EXPECT_EQ(progressDuringPause, expectedProgress);
    EXPECT_EQ(pauses, std::vector<int>(kPageCount, tuning::kPagePauseMilliseconds));
    // The bar goes back to zero once the upload is over.
    EXPECT_EQ(Widget<QProgressBar>("ProgressBar1")->value(), 0);

    // The same file to the non-volatile memory differs only in the address byte.
    QTest::mouseClick(Widget<QPushButton>("FlashBin"), Qt::LeftButton);
    const auto flashWrites = driver.Writes();
    // The second upload's pages follow the first's, so page p of this one stands kPageCount writes
    // further on.
    ASSERT_EQ(flashWrites.size(), before + 2 * kPageCount);
    for (std::size_t page = 0; page < kPageCount; ++page) {
        std::vector<std::uint8_t> ram = BusBytes(flashWrites[before + page]);
        std::vector<std::uint8_t> flash = BusBytes(flashWrites[before + kPageCount + page]);
        EXPECT_EQ(flash[0], tuning::kNonVolatileMemory);
        // Evens out the address byte, after which the two streams can be compared as a whole.
        ram[0] = flash[0];
        EXPECT_EQ(ram, flash) << page;
    }
}

TEST_F(TuningWindowTest, CancelledUploadSendsNothing) {
    Start();
    // The dialog has no chosen file here, so its Execute() returns false as if the operator had
    // cancelled.
    QTest::mouseClick(Widget<QPushButton>("FlashBin"), Qt::LeftButton);
    EXPECT_EQ(Passes(), 2u);
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(errors.messages.empty());
    EXPECT_EQ(dialog.FileName(), "*.bin");
}

TEST_F(TuningWindowTest, SaveSetupWritesTheFile) {
    Start();
    QScrollBar* offset = Widget<QScrollBar>("ScrollBar2");
    offset->setFocus();
    // 19 steps to the left take the offset from 12 to 12 - 19 = -7, the value expected in the
    // file.
    for (int i = 0; i < 19; ++i) {
        QTest::keyClick(offset, Qt::Key_Left);
    }
    TypeInto("Edit1", QStringLiteral("6075 kHz"));
    // Counted after the offset steps, which send passes of their own.
    const std::size_t before = Passes();
    QTest::mouseClick(Widget<QPushButton>("SaveSetup"), Qt::LeftButton);
    EXPECT_EQ(Passes(), before);

    QFile saved(QStringLiteral("init.txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // One value per line, ended by CR LF: lower limit, upper limit, the five presets, then tuning
    // position, offset and trim. The preset is stored as typed, with its " kHz", and not as a
    // number.
    EXPECT_EQ(saved.readAll(), QByteArray("30\r\n30000\r\n6075 kHz\r\n3995\r\n6075\r\n6095\r\n"
                                          "15440\r\n6063\r\n-7\r\n127\r\n"));
}

TEST_F(TuningWindowTest, StartLoadsTheSetupIntoTheWidgets) {
    // Written before Start(), which is when the setup is loaded. Some values are out of range on
    // purpose, and the second preset is an empty line.
    WriteFile(QStringLiteral("init.txt"),
              "100\r\n5000\r\n6075 kHz\r\n\r\n7000\r\n7100\r\n7200\r\n6063\r\n50\r\n300\r\n");
    Start();
    QScrollBar* tuning = Widget<QScrollBar>("ScrollBar1");
    EXPECT_EQ(tuning->minimum(), 100);
    EXPECT_EQ(tuning->maximum(), 5000);
    // 6063 from the file lies above the upper limit of 5000 and is held there; likewise the offset
    // 50 becomes 20 and the trim 300 becomes 255.
    EXPECT_EQ(tuning->value(), 5000);
    EXPECT_EQ(Widget<QScrollBar>("ScrollBar2")->value(), 20);
    EXPECT_EQ(Widget<QScrollBar>("ScrollBar3")->value(), 255);
    EXPECT_EQ(Caption("Offset"), QStringLiteral("20"));
    // In the order of the file's lines: the two limits come before the presets.
    const char* edits[] = {"Edit6", "Edit7", "Edit1", "Edit2", "Edit3", "Edit4", "Edit5"};
    const char* texts[] = {"100", "5000", "6075 kHz", "", "7000", "7100", "7200"};
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        EXPECT_EQ(Widget<QLineEdit>(edits[i])->text(), QString::fromLatin1(texts[i])) << edits[i];
    }
    // Two start passes, the upper limit's retune, the offset and the trim.
    EXPECT_EQ(Passes(), 5u);
    EXPECT_EQ(Caption("Freq").toStdString(), panel->link.tuning.DialFrequency(5000, 20));
}

TEST_F(TuningWindowTest, RendersTheDesignedWindow) {
    Start();
    const QImage image = panel->window.grab().toImage();
    // PNG keeps pixels without loss, so the reloaded picture can be compared colour by colour.
    const QString path = QDir::current().filePath(QStringLiteral("window.png"));
    ASSERT_TRUE(image.save(path));
    QImage reloaded(path);
    ASSERT_EQ(reloaded.size(), QSize(495, 332));

    const QColor face = panel->window.palette().color(QPalette::Button);
    // Between the two upload buttons there is only the window's face.
    EXPECT_EQ(reloaded.pixelColor(144, 20), face);
    // The button "upload EEPROM" is drawn where it was placed.
    const QRect button = Widget<QWidget>("FlashBin")->geometry();
    int differing = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the <=.
    for (int y = button.top(); y <= button.bottom(); ++y) {
        for (int x = button.left(); x <= button.right(); ++x) {
            differing += reloaded.pixelColor(x, y) != face ? 1 : 0;
        }
    }
    // More than two rows' worth of pixels, 2 * 113 = 226 out of 113 * 25 = 2825, must differ from
    // the face. That asks for a drawn button without depending on the style's exact look.
    EXPECT_GT(differing, button.width() * 2);
    // And nothing is drawn in the bottom right corner.
    EXPECT_EQ(reloaded.pixelColor(490, 327), face);
}

TEST_F(TuningWindowTest, ClosingSendsAndSavesNothing) {
    Start();
    const std::size_t before = Passes();
    panel->window.close();
    // Lets events queued by the close run too, so a late write or save would still be noticed.
    QApplication::processEvents();
    EXPECT_EQ(Passes(), before);
    // The temporary folder starts empty, so the file could exist only if closing had saved it.
    EXPECT_FALSE(QFile::exists(QStringLiteral("init.txt")));
}

// Closes the application's modal dialog once it is up, after looking at it.
template <typename Dialog, typename Inspect>
void WhenModal(Inspect inspect) {
    // Has to be called before the call that opens the dialog, because that call blocks. The dialog
    // runs its own event loop, in which this timer fires every 10 ms until a dialog of the wanted
    // type is the active modal one. The inspect function must close the dialog, or the blocked
    // call does not return; whatever it captures by reference must live until then.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, inspect] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            // Stopped before inspect runs, so events handled in there cannot start a second
            // inspection. The timer has no parent and is inside its own signal here, so it is
            // released with deleteLater() and not deleted directly.
            timer->stop();
            timer->deleteLater();
            inspect(dialog);
        }
    });
    timer->start();
}

TEST(MessageErrorBoxTest, IsAModalErrorBoxWithOneOkButton) {
    // The checks sit in a callback that might not run at all; this flag turns that case into a
    // failure.
    bool seen = false;
    WhenModal<QMessageBox>([&seen](QMessageBox* box) {
        seen = true;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Fehler"));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->text(), QStringLiteral("FT_Open Ger\u00e4t nicht gefunden <b>"));
        // With plain text the "<b>" in the message is shown as typed and not taken for markup.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        ASSERT_EQ(box->buttons().size(), 1);
        QAbstractButton* ok = box->buttons().front();
        EXPECT_EQ(box->standardButton(ok), QMessageBox::Ok);
        EXPECT_EQ(box->defaultButton(), ok);
        EXPECT_EQ(box->escapeButton(), ok);
        EXPECT_TRUE(box->isModal());
        // In the centre of the screen, as laid out for its text.
        EXPECT_EQ(box->frameGeometry().center(), box->screen()->availableGeometry().center());
        // Closes the box through its escape button, which lets the blocked Show() below return.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    // The byte 0xE4 is Latin-1 and has to appear in the box as U+00E4.
    MessageErrorBox().Show("FT_Open Ger\xe4t nicht gefunden <b>");
    EXPECT_TRUE(seen);
}

// The real file dialog needs no panel, just a folder for its files that disappears after the test.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
    QString PathOf(const char* name) { return folder_.filePath(QString::fromLatin1(name)); }

private:
    QTemporaryDir folder_;
};

TEST_F(FileDialogTest, CancelKeepsThePresetName) {
    FileDialog dialog;
    dialog.SetFileName("*.bin");
    WhenModal<QFileDialog>([](QFileDialog* shown) { shown->reject(); });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName(), "*.bin");
}

TEST_F(FileDialogTest, ConfirmedFileIsKept) {
    const QString path = PathOf("image.bin");
    {
        // An empty file is enough, as only its name matters here. The block closes it before the
        // dialog runs.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    FileDialog dialog;
    dialog.SetFileName("*.bin");
    // The operator types the name and confirms it.
    WhenModal<QFileDialog>([&path](QFileDialog* shown) {
        // "fileNameEdit" is the object name inside Qt's own dialog. A native platform dialog has
        // no such child, so this test depends on the Qt one being used.
        auto* nameEdit = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(nameEdit, nullptr);
        EXPECT_EQ(nameEdit->text(), QStringLiteral("*.bin"));
        nameEdit->setText(path);
        QTest::keyClick(nameEdit, Qt::Key_Return);
    });
    EXPECT_TRUE(dialog.Execute());
    // The name is kept as bytes in the platform's file name encoding, so it is decoded before it
    // is compared with the path.
    EXPECT_EQ(QFile::decodeName(QByteArray::fromStdString(dialog.FileName())), path);
    // The next use starts from the kept name.
    WhenModal<QFileDialog>([](QFileDialog* shown) { shown->reject(); });
    // Cancelling the second use must bring back neither "*.bin" nor an empty name.
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(QFile::decodeName(QByteArray::fromStdString(dialog.FileName())), path);
}

#ifdef QUENDAL_SDR_PROGRAM
TEST(ProgramOptionsTest, UnknownAdapterEndsWithStatusTwo) {
    // Runs the built program as a separate process; the macro must expand to a string literal with
    // its path.
    QProcess program;
    program.start(QStringLiteral(QUENDAL_SDR_PROGRAM),
                  {QStringLiteral("--adapter"), QStringLiteral("no-such-board")});
    // False if the program did not start or is still running after ten seconds, so a program that
    // opens its window and waits fails here.
    ASSERT_TRUE(program.waitForFinished(10000));
    // The exit code has a meaning only after a normal exit, not after a crash.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(program.readAllStandardError().contains("no-such-board"));
}

TEST(ProgramOptionsTest, HelpNamesTheOptions) {
    QProcess program;
    program.start(QStringLiteral(QUENDAL_SDR_PROGRAM), {QStringLiteral("--help")});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    // Help is expected on standard output, whereas the complaint about an unknown adapter is read
    // from standard error.
    const QByteArray help = program.readAllStandardOutput();
    EXPECT_TRUE(help.contains("--adapter"));
    EXPECT_TRUE(help.contains("--trace"));
    EXPECT_TRUE(help.contains("sim"));
}
#endif

}  // namespace
}  // namespace quendal::ui

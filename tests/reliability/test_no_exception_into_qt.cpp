// SPDX-License-Identifier: GPL-3.0-or-later
// Every operator action on the real window, with every driver call failing,
// range errors, unreadable images and a setup file that cannot be saved: each
// error ends up in the error box and no exception reaches the toolkit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <exception>
#include <string>
#include <vector>

#include "Recorders.hpp"
#include "ui/TuningPanel.hpp"

namespace quendal::ui {
namespace {

using testing::Call;
using testing::RecordingDriver;
using testing::RecordingErrorBox;

// Any exception that leaves a slot or an event handler surfaces here instead
// of unwinding through the toolkit.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            escaped.push_back(error.what());
        } catch (...) {
            escaped.push_back("unknown exception");
        }
        return false;
    }
    static std::vector<std::string> escaped;
};
std::vector<std::string> GuardedApplication::escaped;

class ChoosingDialog : public OpenFileDialog {
public:
    void SetFileName(const std::string& name) override { fileName = name; }
    std::string FileName() const override { return fileName; }
    bool Execute() override {
        fileName = chosen;
        return true;
    }
    std::string chosen;
    std::string fileName;
};

class EveryHandlerUnderFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder.path()));
        // "init.txt" is a folder: it loads nothing and cannot be saved over.
        ASSERT_TRUE(QDir(folder.path()).mkdir("init.txt"));
        // The image "file" is a folder too: it opens, and every read fails.
        dialog.chosen = folder.path().toStdString();
        for (const Call call :
             {Call::Open, Call::SetBitMode, Call::SetBaudRate, Call::Write, Call::Close}) {
            driver.failWith[call] = 4;
        }
        GuardedApplication::escaped.clear();
        panel = std::make_unique<TuningPanel>(driver, box, dialog, [](int) {});
        panel->Start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel->window));
    }
    void TearDown() override {
        panel.reset();
        QDir::setCurrent(previous);
    }

    // Runs one operator action; returns the boxes it showed.
    std::vector<std::string> Act(const std::function<void()>& action) {
        box.messages.clear();
        EXPECT_NO_THROW(action());
        QApplication::processEvents();
        EXPECT_TRUE(GuardedApplication::escaped.empty()) << GuardedApplication::escaped.front();
        GuardedApplication::escaped.clear();
        EXPECT_TRUE(panel->window.isVisible());
        return box.messages;
    }

    QTemporaryDir folder;
    QString previous;
    RecordingDriver driver;
    RecordingErrorBox box;
    ChoosingDialog dialog;
    std::unique_ptr<TuningPanel> panel;
};

const std::vector<std::string> kFiveFailures = {
    "FT_Open - General IO error...", "FT_SetBitMode  - General IO error...",
    "FT_SetBaudRate - General IO error...", "FT_Write - General IO error...",
    "FT_Close - General IO error..."};

TEST_F(EveryHandlerUnderFaults, EveryButton) {
    const QList<QPushButton*> buttons = panel->window.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 19);  // five presets, eight inputs, three steps, two uploads, save
    for (QPushButton* button : buttons) {
        SCOPED_TRACE(button->objectName().toStdString());
        const QString name = button->objectName();
        const auto boxes = Act([&] { QTest::mouseClick(button, Qt::LeftButton); });
        if (name.startsWith("Mux") || name.startsWith("db")) {
            EXPECT_EQ(boxes, kFiveFailures);  // one pass, every call failing
        } else if (name == "FlashBin" || name == "RAMbin" || name == "SaveSetup") {
            ASSERT_EQ(boxes.size(), 1u);  // the read or write error of the file
            EXPECT_NE(boxes[0].find("E/A-Fehler"), std::string::npos) << boxes[0];
        }
    }
}

TEST_F(EveryHandlerUnderFaults, RangeErrorsFromPresetsAndLimits) {
    const std::string rangeError = HandlerErrorMessage(kRangeErrorText);
    const char* const presets[][2] = {{"Edit1", "CMD1_4"},
                                      {"Edit2", "CMD2_8"},
                                      {"Edit3", "Cmd4_16"},
                                      {"Edit4", "Cmd10_40"},
                                      {"Edit5", "Cmd25_100"}};
    for (const auto& [edit, button] : presets) {
        SCOPED_TRACE(button);
        auto* field = panel->window.findChild<QLineEdit*>(edit);
        ASSERT_NE(field, nullptr);
        for (const char* text : {"2147483647", "-2147483648"}) {
            Act([&] {
                field->selectAll();
                QTest::keyClicks(field, text);
            });
            const auto boxes = Act([&] {
                QTest::mouseClick(panel->window.findChild<QPushButton*>(button), Qt::LeftButton);
            });
            ASSERT_EQ(boxes.size(), 1u) << text;
            EXPECT_EQ(boxes[0], rangeError);
        }
    }
    auto* lower = panel->window.findChild<QLineEdit*>("Edit6");
    ASSERT_NE(lower, nullptr);
    const auto boxes = Act([&] {
        lower->selectAll();
        QTest::keyClicks(lower, "2147483647");
    });
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), rangeError), boxes.end());
}

TEST_F(EveryHandlerUnderFaults, EveryScrollBarKey) {
    const QList<QScrollBar*> bars = panel->window.findChildren<QScrollBar*>();
    ASSERT_EQ(bars.size(), 3);
    for (QScrollBar* bar : bars) {
        SCOPED_TRACE(bar->objectName().toStdString());
        for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_PageDown, Qt::Key_PageUp,
                                  Qt::Key_End, Qt::Key_Home}) {
            const auto boxes = Act([&] { QTest::keyClick(bar, key); });
            // Each change is one failing pass; a key that moves nothing shows nothing.
            EXPECT_TRUE(boxes.empty() || boxes == kFiveFailures) << key;
        }
    }
}

}  // namespace
}  // namespace quendal::ui

int main(int argc, char* argv[]) {
    // Off screen unless the caller chose a platform: ctest lists the cases
    // without the tests' environment, where there may be no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    quendal::ui::GuardedApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

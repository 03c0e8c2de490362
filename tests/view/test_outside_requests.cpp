// The window with the real event loop: requests from outside the operator's
// hands wait while a handler's modal error box is open, and the input and
// attenuator buttons show the active choice whoever made it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "Recorders.hpp"
#include "ui/MessageErrorBox.hpp"
#include "ui/TuningPanel.hpp"

namespace quendal::ui {
namespace {

using testing::Call;
using testing::RecordingDriver;

class NoDialog : public OpenFileDialog {
public:
    void SetFileName(const std::string&) override {}
    std::string FileName() const override { return {}; }
    bool Execute() override { return false; }
};

// The real modal box, which runs its own event loop, closed by a timer once
// the test has seen what happens while it is open.
class TimedModalBox : public device::ErrorBox {
public:
    void Show(const std::string& message) override {
        shown.push_back(message);
        QTimer::singleShot(300, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->accept();
            }
        });
        if (whileOpen) {
            whileOpen();
        }
        MessageErrorBox().Show(message);
        shown.push_back("closed");
    }
    std::function<void()> whileOpen;
    std::vector<std::string> shown;
};

class OutsideRequests : public ::testing::Test {
protected:
    void SetUp() override {
        panel = std::make_unique<TuningPanel>(driver, box, dialog, [](int) {});
        panel->Start();
    }
    QPushButton* Button(const char* name) {
        return panel->window.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    std::vector<std::string> Checked() {
        std::vector<std::string> names;
        for (const char* name : {"Mux0", "Mux1", "Mux2", "Mux3", "Mux4", "Mux5", "Mux6", "Mux7",
                                 "db0", "db10", "db20"}) {
            if (Button(name)->isChecked()) {
                names.emplace_back(name);
            }
        }
        return names;
    }

    RecordingDriver driver;
    TimedModalBox box;
    NoDialog dialog;
    std::unique_ptr<TuningPanel> panel;
};

TEST_F(OutsideRequests, WaitUntilTheHandlerWithTheOpenBoxHasEnded) {
    std::vector<std::string> events;
    // A network client's command arrives from the event loop while the box is open.
    box.whileOpen = [&] {
        QTimer::singleShot(50, [&] {
            events.push_back("arrives, busy " + std::to_string(panel->controller.Busy()));
            panel->controller.WhenIdle([&] {
                events.push_back("runs, box " + box.shown.back());
                panel->controller.TuneDial(7000, Origin::Remote);
            });
        });
    };
    driver.failWith[Call::Close] = 4;
    Button("Mux2")->click();
    events.push_back("handler ended");
    driver.failWith.clear();
    QDeadlineTimer deadline(5000);
    while (panel->controller.DialKHz() != 7000 && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    EXPECT_EQ(events,
              (std::vector<std::string>{"arrives, busy 1", "handler ended", "runs, box closed"}));
    EXPECT_EQ(box.shown.front(), "FT_Close - General IO error...");
}

TEST_F(OutsideRequests, ButtonsShowTheActiveChoice) {
    EXPECT_EQ(Checked(), (std::vector<std::string>{"Mux0", "db0"}));
    Button("Mux7")->click();
    Button("db20")->click();
    EXPECT_EQ(Checked(), (std::vector<std::string>{"Mux7", "db20"}));
    Button("db20")->click();  // the active one stays pressed
    EXPECT_EQ(Checked(), (std::vector<std::string>{"Mux7", "db20"}));
    panel->controller.SelectInput(2, Origin::Remote);
    panel->controller.SelectAttenuator(1, Origin::Remote);
    EXPECT_EQ(Checked(), (std::vector<std::string>{"Mux2", "db10"}));
}

}  // namespace
}  // namespace quendal::ui

// SPDX-License-Identifier: GPL-3.0-or-later
// A client tunes to an odd hertz; then everything that makes a pass without
// moving the board's position (an input, an attenuator step, the trim, an
// upload, a preset of the same position) leaves the receiver where it was:
// `f` to the hertz and a station's tone within 2 Hz. In the window through its
// widgets and on the panel's model without one, each with its passes on the
// device link's own thread as the programs run them.

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DemodSignals.hpp"
#include "PanelTesting.hpp"
#include "Recorders.hpp"
#include "RemoteTesting.hpp"
#include "TempFolder.hpp"
#include "panel/PanelController.hpp"
#include "panel/PanelModel.hpp"
#include "receiver/Receiver.hpp"
#include "remote/ReceiverRigBackend.hpp"
#include "rigctl/RigServer.hpp"
#include "tuning/DeviceWorker.hpp"
#include "ui/TuningPanel.hpp"

namespace quendal {
namespace {

constexpr std::int64_t kAskedHz = 7'074'501;
// A USB station whose tone comes out at 1500 Hz there.
constexpr double kStationHz = kAskedHz + 1500.0;

// One station: the board, the panel, the receiver on it, and a client.
class Bench {
public:
    virtual ~Bench() = default;
    virtual ui::PanelModel& Form() = 0;
    virtual receiver::Receiver& Receiver() = 0;
    // What the operator does with a button, the trim bar and a preset's edit.
    virtual void Press(const char* button) = 0;
    virtual void StepTrim() = 0;
    virtual void TypePreset1(const std::string& text) = 0;

    std::string Client(const std::string& line) {
        remote::ReceiverRigBackend backend(Receiver());
        rigctl::RigServer protocol(backend);
        return protocol.HandleLine(line);
    }
    // What the receiver makes of the station, once every pass has gone out.
    double ToneHz() {
        Form().FlushPasses();
        return testing::UsbToneHz(kStationHz, board.sim.DecodedFrequency()->Kilohertz() * 1000.0,
                                  Receiver().DialHz() - Receiver().CentreHz());
    }
    std::size_t Passes() {
        Form().FlushPasses();
        return board.passes.size();
    }

    testing::TempFolder folder;
    remote_testing::BoardDriver board;
    testing::RecordingErrorBox box;
    ui::panel_testing::FakeOpenDialog dialog;
    receiver::SettingsStore settings{
        QString::fromStdString((folder.path / "quendal-sdr.conf").string())};
};

// The panel's model without a window, as quendalctl serve runs it.
class ModelBench : public Bench {
public:
    ModelBench() {
        form.RunPassesOn(worker);
        form.Create();
        form.FlushPasses();
    }
    ui::PanelModel& Form() override { return form; }
    receiver::Receiver& Receiver() override { return receiver; }
    void Press(const char* button) override {
        const std::map<std::string, void (ui::PanelModel::*)()> handlers = {
            {"Mux2", &ui::PanelModel::Input3Click},
            {"db10", &ui::PanelModel::Attenuator10dBClick},
            {"FlashBin", &ui::PanelModel::UploadEepromClick},
            {"CMD1_4", &ui::PanelModel::Preset1Click},
        };
        const auto handler = handlers.at(button);
        form.Dispatch([this, handler] { (form.*handler)(); });
    }
    void StepTrim() override {
        form.Dispatch([this] { form.TrimBar.SetPosition(form.TrimBar.Position() + 1); });
    }
    void TypePreset1(const std::string& text) override {
        form.Dispatch([this, &text] { form.Preset1Edit.SetText(text); });
    }

    tuning::ReceiverLink link{board, box};
    ui::PanelModel form{link.tuning, link.errors, dialog, [](int) {},
                        (folder.path / "init.txt").string()};
    ui::PanelController controller{form, link.errors};
    receiver::Receiver receiver{controller, settings};
    tuning::DeviceWorker worker{link, [](std::function<void()> work) {
                                    QMetaObject::invokeMethod(qApp, std::move(work),
                                                              Qt::QueuedConnection);
                                }};
};

// The window, its widgets operated as the operator does.
class WindowBench : public Bench {
public:
    WindowBench() : previousFolder_(QDir::currentPath()) {
        // The window reads init.txt from the working folder: there is none in this one.
        QDir::setCurrent(QString::fromStdString(folder.path.string()));
        panel = std::make_unique<ui::TuningPanel>(board, box, dialog, [](int) {});
        panel->RunPassesOnDeviceThread();
        panel->Start();
        receiver = std::make_unique<receiver::Receiver>(panel->controller, settings);
    }
    ~WindowBench() override {
        receiver.reset();
        panel.reset();
        QDir::setCurrent(previousFolder_);
    }
    ui::PanelModel& Form() override { return panel->form; }
    receiver::Receiver& Receiver() override { return *receiver; }
    void Press(const char* button) override {
        auto* widget = panel->window.findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(widget, nullptr) << button;
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    void StepTrim() override {
        panel->window.findChild<QScrollBar*>(QStringLiteral("ScrollBar3"))
            ->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
    void TypePreset1(const std::string& text) override {
        auto* edit = panel->window.findChild<QLineEdit*>(QStringLiteral("Edit1"));
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(text));
    }

    std::unique_ptr<ui::TuningPanel> panel;
    std::unique_ptr<receiver::Receiver> receiver;

private:
    QString previousFolder_;
};

struct Action {
    const char* name;
    std::function<void(Bench&)> run;
    std::size_t passes;
};

const Action kActions[] = {
    {"Y5", [](Bench& b) { EXPECT_EQ(b.Client("Y 5"), "RPRT 0\n"); }, 1},
    {"LAtt20", [](Bench& b) { EXPECT_EQ(b.Client("L ATT 20"), "RPRT 0\n"); }, 1},
    {"InputButton", [](Bench& b) { b.Press("Mux2"); }, 1},
    {"AttenuatorButton", [](Bench& b) { b.Press("db10"); }, 1},
    {"TrimBar", [](Bench& b) { b.StepTrim(); }, 1},
    {"Upload", [](Bench& b) { b.Press("FlashBin"); }, 16},
    {"PresetOfThePosition",
     [](Bench& b) {
         b.TypePreset1(std::to_string(b.Form().Board().DialKilohertz().value()));
         b.Press("CMD1_4");
     },
     0},
};

std::unique_ptr<Bench> MakeBench(bool window) {
    if (window) {
        return std::make_unique<WindowBench>();
    }
    return std::make_unique<ModelBench>();
}

class KeptTuning : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(KeptTuning, APassThatLeavesThePositionLeavesTheHertz) {
    const auto [window, index] = GetParam();
    const Action& action = kActions[index];
    const std::unique_ptr<Bench> bench = MakeBench(window);
    {
        // An EEPROM image: the working registers, and so the tuning, stay.
        std::ofstream(bench->folder.path / "image.bin", std::ios::binary)
            << std::string(256, '\x5A');
        bench->dialog.choice = (bench->folder.path / "image.bin").string();
    }
    ASSERT_EQ(bench->Client("F " + std::to_string(kAskedHz)), "RPRT 0\n");
    ASSERT_EQ(bench->Client("f"), std::to_string(kAskedHz) + "\n");
    ASSERT_NEAR(bench->ToneHz(), 1500.0, 2.0);
    const std::size_t passesBefore = bench->Passes();
    const std::int32_t position = bench->Form().Board().Position();

    action.run(*bench);

    EXPECT_NEAR(bench->ToneHz(), 1500.0, 2.0);
    EXPECT_EQ(bench->Passes() - passesBefore, action.passes);
    EXPECT_EQ(bench->Form().Board().Position(), position);
    EXPECT_EQ(bench->Client("f"), std::to_string(kAskedHz) + "\n");
    EXPECT_TRUE(bench->box.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    WindowAndModel, KeptTuning,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Range(0, static_cast<int>(std::size(kActions)))),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) ? "Window" : "Model") +
               kActions[std::get<1>(info.param)].name;
    });

// The offset shifts the dial by whole kHz, and the hertz go with it.
TEST(KeptTuning, TheOffsetMovesTheDialByWholeKilohertz) {
    ModelBench bench;
    ASSERT_EQ(bench.Client("F " + std::to_string(kAskedHz)), "RPRT 0\n");
    bench.form.Dispatch([&] { bench.form.OffsetBar.SetPosition(13); });
    bench.form.FlushPasses();
    EXPECT_EQ(bench.Client("f"), std::to_string(kAskedHz + 1000) + "\n");
    EXPECT_EQ(bench.form.Freq.Caption(),
              std::to_string(*bench.form.Board().DialKilohertz()) + " kHz");
}

}  // namespace
}  // namespace quendal

// The panel with its passes on the device link's own thread, as the programs
// run it: while a pass holds the adapter, the panel's event loop and the
// rig-control clients go on, and the retunes that pile up meanwhile go out as
// one; a client still hears of a pass that failed.

#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "RemoteTesting.hpp"
#include "tuning/DeviceWorker.hpp"

namespace quendal::remote_testing {
namespace {

// The simulated board behind an adapter whose writes, once held, each wait
// until the test lets one through: a pass as slow as the test wants it,
// without a clock. Keeps what the board decoded after each write.
class HeldBoard : public device::Driver {
public:
    struct Decoded {
        double kilohertz;
        std::int32_t input;
    };

    device::DriverStatus Open(std::int32_t index, device::DriverHandle* handle) override {
        return failing ? BoardDriver::kDeviceNotFound : sim.Open(index, handle);
    }
    device::DriverStatus SetBitMode(device::DriverHandle handle, std::uint8_t mask,
                                    std::uint8_t mode) override {
        return sim.SetBitMode(handle, mask, mode);
    }
    device::DriverStatus SetBaudRate(device::DriverHandle handle, std::uint32_t rate) override {
        return sim.SetBaudRate(handle, rate);
    }
    device::DriverStatus Write(device::DriverHandle handle, const std::uint8_t* data,
                               std::uint32_t count, std::uint32_t* written) override {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_ || permits_ > 0; });
        if (held_) {
            --permits_;
        }
        const device::DriverStatus status = sim.Write(handle, data, count, written);
        if (status == 0) {
            passes_.push_back({sim.Board().Frequency()->Kilohertz(),
                               sim.Board().InputIndex().value_or(-1)});
        }
        return status;
    }
    device::DriverStatus Close(device::DriverHandle handle) override { return sim.Close(handle); }

    void Hold() {
        const std::lock_guard lock(mutex_);
        held_ = true;
    }
    void LetGo() {
        {
            const std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // True once `count` writes have reached the adapter, within the patient wait.
    bool Arrived(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, testing::kPatientWait,
                                 [&] { return arrived_ >= count; });
    }
    int ArrivedSoFar() {
        const std::lock_guard lock(mutex_);
        return arrived_;
    }
    std::vector<Decoded> Passes() {
        const std::lock_guard lock(mutex_);
        return passes_;
    }

    device::sim::SimDriver sim;
    std::atomic<bool> failing{false};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int permits_ = 0;
    int arrived_ = 0;
    std::vector<Decoded> passes_;
};

// Station's parts, with the passes on the worker and the start's passes sent.
struct WorkerStation {
    WorkerStation() {
        form.SetIdleScheduler(Post);
        form.RunPassesOn(worker);
        form.Create();
        form.FlushPasses();
        server.SetFailureListener(
            [this](const QString& message) { failures.push_back(message.toStdString()); });
        QString error;
        if (!server.Listen({QHostAddress(QHostAddress::LocalHost), 0}, &error)) {
            throw std::runtime_error(error.toStdString());
        }
    }
    // The worker sends what still waits before it ends.
    ~WorkerStation() { board.LetGo(); }

    static void Post(std::function<void()> work) {
        QMetaObject::invokeMethod(&Application(), std::move(work), Qt::QueuedConnection);
    }
    std::int64_t DialHz() const { return 1000 * controller.DialKHz(); }
    quint16 Port() const { return server.Address().port; }

    bool applicationMade = (Application(), true);
    TempFolder folder;
    HeldBoard board;
    ScriptedErrorBox box;
    struct NoDialog : ui::OpenFileDialog {
        void SetFileName(const std::string&) override {}
        std::string FileName() const override { return {}; }
        bool Execute() override { return false; }
    } dialog;
    tuning::ReceiverLink link{board, box};
    ui::PanelModel form{link.tuning, link.errors, dialog, nullptr,
                        (folder.path / "init.txt").string()};
    ui::PanelController controller{form, link.errors};
    QSettings settings{QString::fromStdString((folder.path / "quendal-sdr.conf").string()),
                       QSettings::IniFormat};
    receiver::Receiver receiver{controller, settings};
    remote::RigTcpServer server{receiver, "Quendal SDR"};
    std::vector<std::string> failures;
    tuning::DeviceWorker worker{link, Post};
};

TEST(DeviceWorker, ThePanelAndItsClientsGoOnWhileAPassHoldsTheAdapter) {
    WorkerStation station;
    ASSERT_EQ(station.board.Passes().size(), 2u);
    station.board.Hold();
    const std::int32_t start = station.controller.TuningPositionKHz();
    for (std::int32_t step = 1; step <= 20; ++step) {
        station.form.Dispatch([&] { station.form.TuningBar.SetPosition(start + step); });
        if (step == 10) {
            station.form.Dispatch([&] { station.form.Input5Click(); });
        }
    }
    // The first retune waits at the adapter; the panel's thread has gone on.
    ASSERT_TRUE(station.board.Arrived(3));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    EXPECT_TRUE(ServeUntil([&] { return ticks >= 5; }));
    std::string answers;
    ASSERT_TRUE(RunClients({[&] {
        Client client(station.Port());
        for (int i = 0; i < 5; ++i) {
            client.Send("f\n");
            answers += client.ReceiveLine();
        }
    }}));
    const std::string dial = std::to_string(station.DialHz()) + "\n";
    EXPECT_EQ(answers, dial + dial + dial + dial + dial);
    EXPECT_EQ(station.board.ArrivedSoFar(), 3);
    // Still waiting: the input's pass, and one retune for the nine after it.
    EXPECT_EQ(station.worker.Pending(), 3u);

    station.board.LetGo();
    station.form.FlushPasses();
    const std::vector<HeldBoard::Decoded> passes = station.board.Passes();
    ASSERT_EQ(passes.size(), 5u);
    const auto kilohertz = [](std::int32_t position) {
        return tuning::RealTunedHz(position, 0.0) / 1000.0;
    };
    EXPECT_DOUBLE_EQ(passes[2].kilohertz, kilohertz(start + 1));
    EXPECT_EQ(passes[2].input, 0);
    EXPECT_DOUBLE_EQ(passes[3].kilohertz, kilohertz(start + 10));
    EXPECT_EQ(passes[3].input, 4);
    EXPECT_DOUBLE_EQ(passes[4].kilohertz, kilohertz(start + 20));
    EXPECT_EQ(passes[4].input, 4);
    EXPECT_EQ(station.form.Freq.Caption(), std::to_string(station.controller.DialKHz()) + " kHz");
    EXPECT_TRUE(station.box.messages.empty());
}

TEST(DeviceWorker, AClientStillHearsOfAPassThatFailed) {
    WorkerStation station;
    station.board.failing = true;
    std::string reply;
    ASSERT_TRUE(RunClients({[&] {
        Client client(station.Port());
        client.Send("F 3585000\nf\n");
        reply = client.ReceiveLine();
        reply += client.ReceiveLine();
    }}));
    EXPECT_EQ(reply, "RPRT -6\n3585000\n");
    EXPECT_TRUE(station.box.messages.empty());
    ASSERT_FALSE(station.failures.empty());
}

}  // namespace
}  // namespace quendal::remote_testing

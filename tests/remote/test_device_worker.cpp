// The panel with its passes on the device link's own thread, as the programs
// run it: while a pass holds the adapter, the panel's event loop and the
// rig-control clients go on, and the retunes that pile up meanwhile go out as
// one; a client still hears of a pass that failed; a panorama sweep's pass back does not
// hold the panel up.

#include <gtest/gtest.h>

#include <QTimer>
#include <string>
#include <vector>

#include "RemoteTesting.hpp"
#include "receiver/PanoramaSweep.hpp"
#include "tuning/DeviceWorker.hpp"

namespace quendal::remote_testing {
namespace {

TEST(DeviceWorker, ThePanelAndItsClientsGoOnWhileAPassHoldsTheAdapter) {
    ServedRig rig({}, true);
    rig.driver.Hold();
    const std::int32_t start = rig.controller.TuningPositionKHz();
    for (std::int32_t step = 1; step <= 20; ++step) {
        rig.form.Dispatch([&] { rig.form.TuningBar.SetPosition(start + step); });
        if (step == 1) {
            // The first retune waits at the adapter; the panel's thread goes on.
            ASSERT_EQ(rig.driver.Arrived(1), 1);
        }
        if (step == 10) {
            rig.form.Dispatch([&] { rig.form.Input5Click(); });
        }
    }
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    EXPECT_TRUE(ServeUntil([&] { return ticks >= 5; }));
    std::string answers;
    ASSERT_TRUE(RunClients({[&] {
        Client client(rig.Port());
        for (int i = 0; i < 5; ++i) {
            client.Send("f\n");
            answers += client.ReceiveLine();
        }
    }}));
    const std::string dial = std::to_string(1000 * rig.controller.DialKHz()) + "\n";
    EXPECT_EQ(answers, dial + dial + dial + dial + dial);
    EXPECT_EQ(rig.driver.Arrived(), 1);
    // Still waiting: the input's pass, and one retune for the ten after it.
    EXPECT_EQ(rig.worker->Pending(), 3u);

    rig.driver.LetGo();
    rig.form.FlushPasses();
    const auto kilohertz = [](std::int32_t position) {
        return tuning::RealTunedHz(position, 0.0) / 1000.0;
    };
    const std::vector<BoardDriver::Decoded>& passes = rig.driver.passes;
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_DOUBLE_EQ(passes[0].kilohertz, kilohertz(start + 1));
    EXPECT_EQ(passes[0].input, 0);
    EXPECT_DOUBLE_EQ(passes[1].kilohertz, kilohertz(start + 10));
    EXPECT_EQ(passes[1].input, 4);
    EXPECT_DOUBLE_EQ(passes[2].kilohertz, kilohertz(start + 20));
    EXPECT_EQ(passes[2].input, 4);
    EXPECT_EQ(rig.form.Freq.Caption(), std::to_string(rig.controller.DialKHz()) + " kHz");
    EXPECT_TRUE(rig.box.messages.empty());
}

TEST(DeviceWorker, AClientStillHearsOfAPassThatFailed) {
    ServedRig rig({}, true);
    rig.driver.failing = true;
    std::string reply;
    ASSERT_TRUE(RunClients({[&] {
        Client client(rig.Port());
        client.Send("F 3585000\nf\n");
        reply = client.ReceiveLine();
        reply += client.ReceiveLine();
    }}));
    EXPECT_EQ(reply, "RPRT -6\n3585000\n");
    EXPECT_TRUE(rig.box.messages.empty());
    ASSERT_FALSE(rig.failures.empty());
}

// A panorama sweep's end sends the board back to where the sweep found it without holding up
// the panel's thread: while that pass waits at the adapter the event loop goes on, and the
// sweep says it has ended once the pass has gone out.
TEST(DeviceWorker, ASweepsPassBackDoesNotHoldUpThePanel) {
    ServedRig rig({}, true);
    ASSERT_TRUE(rig.receiver.StartSource());
    const std::int32_t start = rig.controller.TuningPositionKHz();
    receiver::PanoramaSweep sweep(rig.receiver);
    std::vector<bool> running;
    QObject::connect(&sweep, &receiver::PanoramaSweep::RunningChanged,
                     [&running](bool on) { running.push_back(on); });
    // Comes just before the end, on the panel's thread.
    QObject::connect(&sweep, &receiver::PanoramaSweep::PanoramaReady,
                     [&rig] { rig.driver.Hold(); });
    receiver::PanoramaSettings range;
    range.startKilohertz = 7000;
    range.stopKilohertz = 7200;
    ASSERT_TRUE(sweep.Start(range, {.averagedSweeps = 1}));
    ASSERT_TRUE(ServeUntil([&] { return !sweep.Running(); }));
    ASSERT_EQ(rig.driver.Arrived(1), 1) << "the pass back waits at the adapter";

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    EXPECT_TRUE(ServeUntil([&] { return ticks >= 5; }));
    EXPECT_EQ(running, std::vector<bool>{true});
    EXPECT_EQ(rig.worker->Pending(), 1u);

    rig.driver.LetGo();
    EXPECT_TRUE(ServeUntil([&] { return running.size() == 2; }));
    EXPECT_EQ(running, (std::vector<bool>{true, false}));
    EXPECT_EQ(rig.controller.TuningPositionKHz(), start);
    EXPECT_TRUE(rig.box.messages.empty());
}

}  // namespace
}  // namespace quendal::remote_testing

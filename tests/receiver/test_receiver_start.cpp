// SPDX-License-Identifier: GPL-3.0-or-later
// Starting a sound card, which may take a second or two, happens off the
// panel's thread: the receiver goes on serving meanwhile, and the outcome
// arrives as an event.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/IqSource.hpp"
#include "audio/SoundCardSource.hpp"
#include "device/ErrorBox.hpp"
#include "device/sim/SimDriver.hpp"
#include "panel/PanelController.hpp"
#include "panel/PanelModel.hpp"
#include "receiver/Receiver.hpp"
#include "receiver/ReceiverPipeline.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal::receiver {
namespace {

// A gate that a source's Start waits at until the test opens it.
class Gate {
public:
    // Outcome and flag change under one lock, so a start that sees the gate open also sees the
    // result meant for it. The gate never closes again.
    void Open(bool succeed) {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
            succeed_ = succeed;
        }
        opened_.notify_all();
    }
    // The start's thread: true once it waits here.
    bool PassThrough() {
        // The wait gives up the mutex, so Open and Reached can get in while the start is held
        // here. If the gate is already open, the predicate lets it straight through.
        std::unique_lock lock(mutex_);
        reached_ = true;
        opened_.wait(lock, [this] { return open_; });
        return succeed_;
    }
    bool Reached() {
        const std::lock_guard lock(mutex_);
        return reached_;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    bool succeed_ = false;
    bool reached_ = false;
};

// Stands in for a sound card whose opening takes as long as the test says;
// once open it delivers a block of silence each time it is asked for room.
class SlowCard : public audio::IqSource {
public:
    // The card keeps only a reference, so the gate must outlive it.
    SlowCard(Gate& gate, int rate) : gate_(gate), rate_(rate) {}
    ~SlowCard() override { Stop(); }

    // Blocks the calling thread until the gate opens. A refusal fills in the error and leaves no
    // feeder thread behind.
    bool Start(audio::IqConsumer& consumer, std::string& error) override {
        if (!gate_.PassThrough()) {
            error = "The card said no.";
            return false;
        }
        // Set before the thread exists, or its loop could read false and end at once.
        running_ = true;
        feeder_ = std::thread([this, &consumer] {
            std::vector<audio::Sample> block(1024);
            std::unique_lock lock(mutex_);
            while (running_) {
                // The lock is dropped around the consumer's calls, so Stop need not wait for them
                // to set its flag.
                lock.unlock();
                if (consumer.Room() >= block.size()) {
                    consumer.ReceiveIq(block.data(), block.size());
                }
                lock.lock();
                // 1024 samples last about 21 ms at 48000 Hz, so a 5 ms pause feeds faster than
                // real time and the consumer's room sets the pace. The predicate ends the pause
                // early on a stop.
                stop_.wait_for(lock, std::chrono::milliseconds(5), [this] { return !running_; });
            }
        });
        return true;
    }
    // Once the join returns, the consumer gets no more calls. The joinable check allows a stop
    // without a start, and the second stop from the destructor.
    void Stop() override {
        {
            const std::lock_guard lock(mutex_);
            running_ = false;
        }
        stop_.notify_all();
        if (feeder_.joinable()) {
            feeder_.join();
        }
    }
    int SampleRate() const override { return rate_; }

private:
    Gate& gate_;
    const int rate_;
    std::thread feeder_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool running_ = false;
};

// Qt keeps references to argc and argv, so they must live as long as the application, which all
// tests in the process share.
QCoreApplication& Application() {
    static int argc = 1;
    static char name[] = "test_receiver_start";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

class SoundCardStart : public ::testing::Test {
protected:
    SoundCardStart() {
        form.Create();
        SourceSettings source = receiver.Source();
        source.kind = SourceKind::SoundCard;
        source.sampleRate = 48000;
        receiver.SetSource(source);
        receiver.SetCaptureSourceMaker([this](const audio::CaptureSettings& capture) {
            return std::make_unique<SlowCard>(gate, capture.sampleRate);
        });
        QObject::connect(&receiver, &Receiver::RunningChanged,
                         [this](bool running) { runningChanges.push_back(running); });
        QObject::connect(&receiver, &Receiver::Problem,
                         [this](const QString& message) { problems.push_back(message); });
    }
    ~SoundCardStart() override {
        // Runs before the members are destroyed, so a start still held at the gate, say after a
        // failed assertion, can finish before the receiver goes.
        gate.Open(false);  // whatever the test left waiting
    }

    // The comma expression is there for its call: as the first member, it creates the application
    // before the members below are built.
    bool applicationMade = (Application(), true);
    QTemporaryDir folder;
    device::sim::SimDriver driver;
    device::CollectingErrorBox box;
    tuning::ReceiverLink link{driver, box};
    // Execute returns false at once, so no test can end up waiting for a user.
    struct NoDialog : ui::OpenFileDialog {
        void SetFileName(const std::string&) override {}
        std::string FileName() const override { return {}; }
        bool Execute() override { return false; }
    } dialog;
    ui::PanelModel form{link.tuning, link.errors, dialog, nullptr,
                        folder.filePath(QStringLiteral("init.txt")).toStdString()};
    ui::PanelController controller{form, link.errors};
    SettingsStore settings{folder.filePath(QStringLiteral("quendal-sdr.conf"))};
    Gate gate;
    Receiver receiver{controller, settings};
    std::vector<bool> runningChanges;
    QStringList problems;
};

TEST_F(SoundCardStart, TheReceiverServesWhileTheCardOpensAndRunsItAfterwards) {
    ASSERT_TRUE(receiver.StartSource());
    EXPECT_TRUE(receiver.Starting());
    EXPECT_FALSE(receiver.Running());
    // Makes sure the card's Start is really being held before the tuning is tried.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Reached(); }, 20000));

    // Still opening: tuning goes on.
    const double dialHz = receiver.DialHz();
    EXPECT_TRUE(receiver.TuneToHz(dialHz + 5000, ui::Origin::Remote).Succeeded());
    EXPECT_DOUBLE_EQ(receiver.DialHz(), dialHz + 5000);
    // Delivers queued events, so a premature RunningChanged would show up in the next check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(runningChanges.empty());

    gate.Open(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.Running(); }, 20000));
    EXPECT_FALSE(receiver.Starting());
    EXPECT_EQ(runningChanges, std::vector<bool>{true});
    // A count that grows from here shows that the card's blocks are being processed, not just that
    // the state says running.
    const std::uint64_t before = receiver.Pipeline().BlocksProcessed();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return receiver.Pipeline().BlocksProcessed() > before; }, 20000));
    receiver.StopSource();
    EXPECT_EQ(runningChanges, (std::vector<bool>{true, false}));
}

TEST_F(SoundCardStart, ACardThatCannotOpenIsReportedAsAnEvent) {
    ASSERT_TRUE(receiver.StartSource());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Reached(); }, 20000));
    gate.Open(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !problems.isEmpty(); }, 20000));
    EXPECT_TRUE(problems.front().contains(QStringLiteral("said no")))
        << problems.front().toStdString();
    // A failed start reports a single false, though no true came before it.
    EXPECT_EQ(runningChanges, std::vector<bool>{false});
    EXPECT_FALSE(receiver.Running());
    EXPECT_FALSE(receiver.Starting());
}

TEST_F(SoundCardStart, AStopWhileTheCardOpensLeavesItStopped) {
    ASSERT_TRUE(receiver.StartSource());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Reached(); }, 20000));
    // Must come before StopSource, which waits for the opening on this same thread: the other way
    // round, nothing would open the gate.
    gate.Open(true);
    receiver.StopSource();  // waits for the opening, then closes the card
    // Lets any outcome still queued from the start arrive, so the checks show that it does not
    // bring the receiver back to running.
    QCoreApplication::processEvents();
    EXPECT_FALSE(receiver.Running());
    EXPECT_FALSE(receiver.Starting());
    EXPECT_EQ(runningChanges, std::vector<bool>{false});
}

}  // namespace
}  // namespace quendal::receiver

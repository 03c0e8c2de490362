// The panel with its passes on the device link's own thread: the same calls
// and streams, the same boxes in the same order, the same progress, and a
// request from elsewhere still hears its passes' failures.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "PanelTesting.hpp"
#include "WaitUntil.hpp"
#include "tuning/DeviceWorker.hpp"

namespace quendal::ui {
namespace {

using namespace panel_testing;

// What the worker hands back to the panel's thread, kept until the test lets
// the "event loop" run it.
class PostedWork {
public:
    tuning::DeviceWorker::Post Poster() {
        return [this](std::function<void()> work) {
            const std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(work));
        };
    }
    void RunAll() {
        for (;;) {
            std::function<void()> next;
            {
                const std::lock_guard lock(mutex_);
                if (waiting_.empty()) {
                    return;
                }
                next = std::move(waiting_.front());
                waiting_.pop_front();
            }
            next();
        }
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> waiting_;
};

// A panel whose passes run on the worker.
struct WorkerPanel {
    explicit WorkerPanel(const std::string& setupFileName) : panel(setupFileName) {
        panel.form.RunPassesOn(worker);
    }
    PostedWork posted;
    Panel panel;
    tuning::DeviceWorker worker{panel.link, posted.Poster()};
};

// Each driver call as (call, handle, argument, bytes written).
using CallSeen =
    std::tuple<testing::Call, device::DriverHandle, std::uint32_t, std::vector<std::uint8_t>>;

struct Seen {
    std::vector<CallSeen> calls;
    std::vector<std::string> boxes;
    std::vector<std::int32_t> progress;
    std::vector<int> pauses;
    std::string dial;
    std::string savedSetup;
};

// An operator's session: a start with a setup file, presets, a typed limit,
// the offset, trim, input and attenuator, an upload, a failing adapter, a
// refused preset, and a save. Each action is let through to the end (passes
// sent, boxes shown) before the next, as an operator who waits sees it.
Seen RunSession(bool onWorker) {
    TempFolder folder;
    const std::string setup = (folder.path / "init.txt").string();
    WriteBytes(setup, CrLfLines({"100", "20000", "549", "2147483647", "6075", "6095", "abc", "7000",
                                 "-3", "90"}));
    WriteBytes(folder.path / "image.bin", std::string(100, '\x3C'));
    std::optional<Panel> immediate;
    std::optional<WorkerPanel> worker;
    Panel& panel = onWorker ? worker.emplace(setup).panel : immediate.emplace(setup);
    Seen seen;
    const Subscription progress = panel.form.UploadProgressBar.Subscribe(
        [&] { seen.progress.push_back(panel.form.UploadProgressBar.Position()); });
    const auto settle = [&] {
        panel.form.FlushPasses();
        if (worker) {
            worker->posted.RunAll();
        }
    };
    const auto act = [&](const std::function<void()>& handler) {
        panel.form.Dispatch(handler);
        settle();
    };
    PanelModel& form = panel.form;
    form.Create();
    settle();
    act([&] { form.Preset3Click(); });
    act([&] { form.UpperLimitEdit.SetText("5000"); });
    act([&] { form.OffsetBar.SetPosition(7); });
    act([&] { form.TrimBar.SetPosition(200); });
    act([&] { form.Input8Click(); });
    act([&] { form.Attenuator20dBClick(); });
    panel.dialog.choice = (folder.path / "image.bin").string();
    act([&] { form.UploadRamClick(); });
    panel.driver.failWith[testing::Call::Open] = device::status::kDeviceNotFound;
    act([&] { form.Preset1Click(); });
    panel.driver.failWith.clear();
    act([&] { form.Preset2Click(); });
    act([&] { form.SaveSetupClick(); });
    for (const auto& record : panel.driver.records) {
        seen.calls.emplace_back(record.call, record.handle, record.argument, record.bytes);
    }
    seen.boxes = panel.box.messages;
    seen.pauses = panel.pauses;
    seen.dial = form.Freq.Caption();
    seen.savedSetup = ReadBytes(setup);
    return seen;
}

TEST(PassesOnTheWorker, TheSameCallsStreamsBoxesAndProgress) {
    const Seen designed = RunSession(false);
    const Seen worker = RunSession(true);
    // The session did what it set out to: 12 passes, 16 pages, each five calls, and two boxes.
    ASSERT_EQ(designed.calls.size(), 28 * 5u);
    ASSERT_EQ(designed.boxes.size(), 2u);
    EXPECT_TRUE(worker.calls == designed.calls);
    EXPECT_EQ(worker.boxes, designed.boxes);
    EXPECT_EQ(worker.progress, designed.progress);
    EXPECT_EQ(worker.pauses, designed.pauses);
    EXPECT_EQ(worker.dial, designed.dial);
    EXPECT_EQ(worker.savedSetup, designed.savedSetup);
}

class HeldOutcomes : public ::testing::Test {
protected:
    void SetUp() override {
        panel.form.Create();
        panel.form.FlushPasses();
        ASSERT_EQ(panel.Passes(), 2u);
    }
    // Every pass has run on the worker; what it reported waits for the panel's thread.
    void WaitForTheWorker() {
        ASSERT_TRUE(testing::WaitUntil([this] { return worker.worker.Pending() == 0; }));
    }

    TempFolder folder;
    WorkerPanel worker{(folder.path / "init.txt").string()};
    Panel& panel = worker.panel;
};

// The adapter's failure reaches the operator on the panel's thread, and a
// handler's error that comes after it waits behind it.
TEST_F(HeldOutcomes, BoxesComeInTheOrderOfWhatCausedThem) {
    panel.driver.failWith[testing::Call::Open] = device::status::kDeviceNotFound;
    panel.form.Dispatch([this] { panel.form.Preset1Click(); });
    WaitForTheWorker();
    panel.driver.failWith.clear();
    panel.form.Preset2Edit.SetText("2147483647");
    panel.form.Dispatch([this] { panel.form.Preset2Click(); });
    EXPECT_TRUE(panel.box.messages.empty());
    worker.posted.RunAll();
    EXPECT_EQ(panel.box.messages,
              (std::vector<std::string>{"FT_Open - Device not found...", kRangeErrorMessage}));
}

TEST_F(HeldOutcomes, ARemoteRequestHearsItsPassesFailuresAndNoBoxOpens) {
    panel.driver.failWith[testing::Call::Write] = device::status::kIoError;
    const RequestOutcome waited = panel.controller.SelectInput(3, Origin::Remote);
    EXPECT_EQ(waited.status, RequestStatus::Failed);
    EXPECT_EQ(waited.errors, std::vector<std::string>{"FT_Write - General IO error..."});

    std::optional<RequestOutcome> heard;
    panel.controller.TuneToPosition(7000, Origin::Remote,
                                    [&](const RequestOutcome& outcome) { heard = outcome; });
    WaitForTheWorker();
    EXPECT_FALSE(heard);
    worker.posted.RunAll();
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->status, RequestStatus::Failed);
    EXPECT_EQ(heard->errors, std::vector<std::string>{"FT_Write - General IO error..."});
    EXPECT_TRUE(panel.box.messages.empty());
    EXPECT_EQ(panel.controller.TuningPositionKHz(), 7000);
}

}  // namespace
}  // namespace quendal::ui

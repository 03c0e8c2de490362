/*
 * Drives the panel's controller as a remote caller and as an operator at the window, and checks
 * the outcome returned, the state of the controls and the passes that reach the recording driver.
 * The fixture starts a panel and clears the driver's records, so later counts hold only what the
 * test itself caused. Remote requests get their errors in the outcome, operator requests in the
 * box. The tests at the end are about work that arrives while a handler is still running, and
 * there the order of events is what counts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PanelTesting.hpp"
#include "panel/PanelController.hpp"

namespace quendal::ui {
namespace {

using namespace panel_testing;
using testing::Call;

// The setup file does not exist, so a test begins at the defaults: position 6063, offset 12, bar
// 30 to 30000. folder stands before panel because members are destroyed in reverse order, so the
// panel goes first.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        panel = std::make_unique<Panel>((folder.path / "init.txt").string());
        panel->form.Create();
        // Creating the form already sends passes; without this clear they would be counted as the
        // request's own.
        panel->driver.records.clear();
    }
    PanelController& controller() { return panel->controller; }
    PanelModel& form() { return panel->form; }

    TempFolder folder;
    std::unique_ptr<Panel> panel;
};

// One request and the state expected after it. The dial is the position plus the offset, so dial
// 7086 with offset 12 asks for position 7074.
struct DialCase {
    const char* name;
    std::int32_t offset;
    std::int32_t dial;
    RequestStatus status;
    std::int32_t position;  // afterwards
    std::int32_t min;
    std::int32_t max;
    std::size_t passes;
};

class TuneDial : public ControllerTest, public ::testing::WithParamInterface<DialCase> {};

// A dial request is a preset button holding that value: the range widens to
// take it, and a position outside the tunable range is refused untouched.
TEST_P(TuneDial, AsAPresetButtonHoldingTheDial) {
    const DialCase& c = GetParam();
    form().OffsetBar.SetPosition(c.offset);
    panel->driver.records.clear();

    const RequestOutcome outcome = controller().TuneDial(c.dial, Origin::Remote);

    EXPECT_EQ(outcome.status, c.status);
    EXPECT_TRUE(outcome.errors.empty());
    EXPECT_EQ(form().TuningBar.Position(), c.position);
    EXPECT_EQ(form().TuningBar.Min(), c.min);
    EXPECT_EQ(form().TuningBar.Max(), c.max);
    EXPECT_EQ(panel->Passes(), c.passes);
    if (c.status == RequestStatus::Done) {
        EXPECT_EQ(form().Freq.Caption(), Dial(c.position, c.position, c.offset));
        EXPECT_EQ(controller().DialKHz(), std::stoll(form().Freq.Caption()));
    }
}

// The edges are tried from both sides. Dial 31 at offset 12 asks for position 19 and is refused,
// while dial 20 at offset 0 asks for 20 and is taken, with the minimum going to 19. Dial 30013 at
// offset 12 asks for 30001 and is refused, while 30020 at offset 20 lands on 30000. In the last
// case 2147483647 minus -20 does not fit in 32 bits, and a wrapped result must not pass for a
// position.
INSTANTIATE_TEST_SUITE_P(
    Dials, TuneDial,
    ::testing::Values(
        DialCase{"Inside", 12, 7086, RequestStatus::Done, 7074, 30, 30000, 1},
        DialCase{"SamePositionSendsNothing", 12, 6075, RequestStatus::Done, 6063, 30, 30000, 0},
        DialCase{"BelowTheBarWidensIt", 0, 20, RequestStatus::Done, 20, 19, 30000, 1},
        DialCase{"TopOfTheBar", -20, 29980, RequestStatus::Done, 30000, 30, 30000, 1},
        DialCase{"TopWithOffset", 20, 30020, RequestStatus::Done, 30000, 30, 30021, 1},
        DialCase{"BelowTheTunableRange", 12, 31, RequestStatus::OutOfRange, 6063, 30, 30000, 0},
        DialCase{"AboveTheTunableRange", 12, 30013, RequestStatus::OutOfRange, 6063, 30, 30000, 0},
        DialCase{"Negative", 0, -5, RequestStatus::OutOfRange, 6063, 30, 30000, 0},
        DialCase{"NoWrapAtTheEnd", -20, 2147483647, RequestStatus::OutOfRange, 6063, 30, 30000, 0}),
    [](const ::testing::TestParamInfo<DialCase>& info) { return info.param.name; });

TEST_F(ControllerTest, RemoteFailuresComeBackAndOpenNoBox) {
    panel->driver.failWith[Call::Open] = 2;
    const RequestOutcome outcome = controller().SelectInput(3, Origin::Remote);
    EXPECT_EQ(outcome.status, RequestStatus::Failed);
    ASSERT_FALSE(outcome.errors.empty());
    EXPECT_EQ(outcome.errors.front(), "FT_Open - Device not found...");
    EXPECT_TRUE(panel->box.messages.empty());
    // The choice is made all the same, as the button makes it.
    EXPECT_EQ(controller().Input(), 3);
}

TEST_F(ControllerTest, OperatorFailuresGoToTheBox) {
    panel->driver.failWith[Call::Open] = 2;
    // The same failure as in the remote test takes the other route: the box has the message and
    // the outcome carries none.
    const RequestOutcome outcome = controller().SelectAttenuator(2, Origin::Operator);
    EXPECT_TRUE(outcome.errors.empty());
    ASSERT_FALSE(panel->box.messages.empty());
    EXPECT_EQ(panel->box.messages.front(), "FT_Open - Device not found...");
}

TEST_F(ControllerTest, SelectionsMakeTheButtonsPassAndRefuseUnknownOnes) {
    EXPECT_TRUE(controller().SelectInput(7, Origin::Remote).Succeeded());
    EXPECT_TRUE(controller().SelectAttenuator(2, Origin::Remote).Succeeded());
    const auto writes = panel->driver.Writes();
    ASSERT_EQ(writes.size(), 2u);
    for (const std::uint8_t pins : writes[0]) {
        // The two low bits are masked off, so only the selection bits are compared. The input
        // starts at bit 2, which makes input 7 the value 28.
        ASSERT_EQ(pins & ~3, 7 << 2);
    }
    for (const std::uint8_t pins : writes[1]) {
        // The second pass still carries input 7 beside attenuator 2: 28 | 64 = 92.
        ASSERT_EQ(pins & ~3, 7 << 2 | 2 << 5);
    }
    EXPECT_EQ(controller().Input(), 7);
    EXPECT_EQ(controller().Attenuator(), 2);

    panel->driver.records.clear();
    for (const std::int32_t index : {-1, 8}) {
        EXPECT_EQ(controller().SelectInput(index, Origin::Remote).status,
                  RequestStatus::OutOfRange);
    }
    for (const std::int32_t index : {-1, 3}) {
        EXPECT_EQ(controller().SelectAttenuator(index, Origin::Remote).status,
                  RequestStatus::OutOfRange);
    }
    EXPECT_EQ(panel->Passes(), 0u);
}

// The receiver's own tuning: a limit that has to give way becomes the
// position and shows it in its edit, without the limit's handler (whose
// step would, with a negative offset, have put the minimum elsewhere).
TEST_F(ControllerTest, ABoardPositionWidensTheLimitToItselfAndShowsIt) {
    form().OffsetBar.SetPosition(-5);
    std::vector<std::string> limitsTyped;
    for (auto [edit, name] :
         {std::pair{&form().LowerLimitEdit, "lower"}, std::pair{&form().UpperLimitEdit, "upper"}}) {
        // The old handler is copied into the capture before the new one is assigned, so the
        // wrapper records the call and then does the edit's real work instead of calling itself.
        edit->OnChange = [&limitsTyped, name, handler = edit->OnChange] {
            limitsTyped.emplace_back(name);
            handler();
        };
    }
    std::vector<std::string> editsShown;
    const Subscription lowerView = form().LowerLimitEdit.Subscribe(
        [&] { editsShown.push_back(form().LowerLimitEdit.Text()); });
    const Subscription upperView = form().UpperLimitEdit.Subscribe(
        [&] { editsShown.push_back(form().UpperLimitEdit.Text()); });
    panel->driver.records.clear();

    ASSERT_TRUE(controller().TuneToPosition(25, Origin::Remote).Succeeded());
    EXPECT_EQ(form().TuningBar.Min(), 25);
    EXPECT_EQ(form().TuningBar.Position(), 25);
    ASSERT_TRUE(controller().TuneToPosition(29000, Origin::Remote).Succeeded());
    ASSERT_TRUE(controller().TuneToPosition(30000, Origin::Remote).Succeeded());
    EXPECT_EQ(form().TuningBar.Max(), 30000);
    // Typing 20000 pulls the position down from 30000, which is a pass of its own and the one
    // handler call expected. The next request, 25000, then lies above the bar and widens it.
    form().Dispatch([&] { form().UpperLimitEdit.SetText("20000"); });
    ASSERT_TRUE(controller().TuneToPosition(25000, Origin::Remote).Succeeded());

    EXPECT_EQ(editsShown, (std::vector<std::string>{"25", "20000", "25000"}));
    EXPECT_EQ(limitsTyped, std::vector<std::string>{"upper"});
    EXPECT_EQ(form().TuningBar.Max(), 25000);
    EXPECT_EQ(form().Freq.Caption(), Dial(25000, 25000, -5));
    // One pass each for 25, 29000, 30000, the typed 20000 and 25000.
    EXPECT_EQ(panel->Passes(), 5u);
}

TEST_F(ControllerTest, StepStaysInsideTheBar) {
    EXPECT_TRUE(controller().StepTuning(1, Origin::Operator).Succeeded());
    EXPECT_EQ(controller().TuningPositionKHz(), 6064);
    form().TuningBar.SetPosition(30000);
    panel->driver.records.clear();
    controller().StepTuning(1, Origin::Operator);
    EXPECT_EQ(controller().TuningPositionKHz(), 30000);
    EXPECT_EQ(panel->Passes(), 0u);
}

TEST_F(ControllerTest, TunedFrequencyIsTheWordsUnrounded) {
    controller().TuneDial(4014, Origin::Remote);  // position 4002: the words give 4002.5 kHz
    EXPECT_DOUBLE_EQ(controller().TunedKHz(), 4002.5);
    EXPECT_EQ(controller().DialKHz(), 4014);
}

// Each listener comes and goes on its own, and hears of a change once the
// handler that made it has ended, whoever made it.
TEST_F(ControllerTest, ListenersAreIndependentAndHearFinishedChanges) {
    std::vector<std::string> heard;
    Subscription first = controller().Subscribe(
        [&] { heard.push_back("first " + std::to_string(controller().DialKHz())); });
    const Subscription second = controller().Subscribe(
        [&] { heard.push_back("second " + std::to_string(controller().DialKHz())); });

    form().Dispatch([&] { form().Preset2Click(); });
    // Each listener adds one line for the whole handler, in the order of subscription, and already
    // reads the new dial.
    EXPECT_EQ(heard, (std::vector<std::string>{"first 3995", "second 3995"}));

    first.Cancel();
    heard.clear();
    controller().TuneDial(7000, Origin::Remote);
    form().Dispatch([&] { form().SaveSetupClick(); });  // changes nothing the listeners follow
    EXPECT_EQ(heard, (std::vector<std::string>{"second 7000"}));
}

TEST(Listeners, ASecondObserverLeavesTheFirstInPlace) {
    Label label{"a"};
    std::vector<std::string> heard;
    const Subscription widget = label.Subscribe([&] { heard.push_back("widget"); });
    {
        // This subscription lives only inside the braces, and its end takes the callback off the
        // label. So b is heard by both and c by widget alone.
        const Subscription network = label.Subscribe([&] { heard.push_back("network"); });
        label.SetCaption("b");
    }
    label.SetCaption("c");
    EXPECT_EQ(heard, (std::vector<std::string>{"widget", "network", "widget"}));
}

// An error box that, while it is open, lets outside work arrive, as the
// event loop inside a modal box would deliver a socket's data.
class BoxLettingWorkArrive : public device::ErrorBox {
public:
    void Show(const std::string& message) override {
        events.push_back("box " + message);
        if (arrive && !arrived) {
            // Set before the call, so a box opened from within arrive does not start it again.
            arrived = true;
            arrive();
        }
    }
    std::function<void()> arrive;  // once
    bool arrived = false;
    std::vector<std::string> events;
};

// Built from single parts instead of Panel so that the error box can be the one that lets work in.
// The box, the handler and the remote work all write into box.events, which gives one ordered
// record.
TEST(NoNestedHandlers, OutsideWorkWaitsForTheHandlerWithTheOpenBox) {
    RecordingDriver driver;
    BoxLettingWorkArrive box;
    FakeOpenDialog dialog;
    TempFolder folder;
    tuning::ReceiverLink link(driver, box);
    PanelModel form(link.tuning, link.errors, dialog, nullptr, (folder.path / "init.txt").string());
    PanelController controller(form, link.errors);
    form.Create();

    std::vector<std::string>& events = box.events;
    std::vector<PanelModel::Work> posted;
    // The work is kept here instead of run, so the test decides when the event loop would get to
    // it.
    form.SetIdleScheduler([&](PanelModel::Work work) { posted.push_back(std::move(work)); });
    box.arrive = [&] {
        EXPECT_TRUE(controller.Busy());
        controller.WhenIdle([&] {
            events.push_back("remote starts, busy " + std::to_string(controller.Busy()));
            const RequestOutcome outcome = controller.TuneDial(7000, Origin::Remote);
            events.push_back("remote done " + std::to_string(outcome.errors.size()));
        });
        controller.WhenIdle([&] { events.push_back("second remote"); });
        events.push_back("box closes");
    };
    driver.failWith[Call::Close] = 4;
    form.Dispatch([&] { form.Input2Click(); });
    events.push_back("handler ended");

    // The fault is lifted before the queued request runs, so its outcome should have no errors.
    // One posted call then runs both queued pieces, in the order they came.
    driver.failWith.clear();
    ASSERT_EQ(posted.size(), 1u);
    posted.front()();

    EXPECT_EQ(events, (std::vector<std::string>{"box FT_Close - General IO error...", "box closes",
                                                "handler ended", "remote starts, busy 0",
                                                "remote done 0", "second remote"}));
    EXPECT_EQ(controller.DialKHz(), 7000);
}

TEST(NoNestedHandlers, WorkRunsAtOnceWhenNothingRuns) {
    TempFolder folder;
    Panel panel((folder.path / "init.txt").string());
    panel.form.Create();
    bool ran = false;
    // No handler is running, so the work must be done before WhenIdle returns.
    panel.controller.WhenIdle([&] { ran = true; });
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace quendal::ui

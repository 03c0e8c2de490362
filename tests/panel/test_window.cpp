/*
 * Drives the panel window through its handlers and checks what reaches the driver, the labels, the
 * bars and the message box. The fixture starts a window without a setup file, which leaves two
 * passes at 6063 on record, and the tests append the passes that their own actions should cause.
 * Presets, limits and refused sums are run as tables, one fresh window per row. The upload tests
 * add a scripted file dialog and compare the window's driver writes with the same upload made
 * directly on a tuning control.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PanelTesting.hpp"
#include "UploadHosts.hpp"
#include "panel/TextToInt.hpp"

namespace quendal::ui {
namespace {

using namespace panel_testing;

// A window started in a fresh folder without a setup file.
class WindowTest : public ::testing::Test {
protected:
    // The assertion fixes the starting point: the pass lists below begin with {6063}, {6063}
    // because of it.
    void SetUp() override {
        panel = std::make_unique<Panel>((folder.path / "init.txt").string());
        panel->form.Create();
        ASSERT_EQ(panel->Passes(), 2u);
    }

    // An operator action, through the window's one dispatch point.
    void Do(void (PanelModel::*handler)()) {
        panel->form.Dispatch([this, handler] { (panel->form.*handler)(); });
    }
    // Replaces the whole text in one step. For the limit edits this alone is the action, since the
    // change of text applies the new limit; a preset text waits for its button.
    void Type(Edit& edit, const std::string& text) {
        panel->form.Dispatch([&] { edit.SetText(text); });
    }
    void Scroll(ScrollBar& bar, std::int32_t position) {
        panel->form.Dispatch([&] { bar.SetPosition(position); });
    }

    void ExpectRange(std::int32_t min, std::int32_t max, std::int32_t position) {
        EXPECT_EQ(form().TuningBar.Min(), min);
        EXPECT_EQ(form().TuningBar.Max(), max);
        EXPECT_EQ(form().TuningBar.Position(), position);
    }

    PanelModel& form() { return panel->form; }

    TempFolder folder;
    // Declared after folder, so the window is destroyed before it.
    std::unique_ptr<Panel> panel;
};

// Construction sets just the designed values, a position of 1212 and a dial of 250 kHz, and sends
// no pass. Create then moves the window to its start values, so tests that need a running window
// must call it.
TEST(WindowCreation, DesignedValuesRunNoHandlerUntilCreate) {
    TempFolder folder;
    Panel panel((folder.path / "init.txt").string());
    EXPECT_TRUE(panel.driver.records.empty());
    EXPECT_EQ(panel.form.TuningBar.Position(), 1212);
    EXPECT_EQ(panel.form.Freq.Caption(), "250 kHz");
}

// The dial shows the position plus the offset, 6063 + 12 = 6075, while the words are computed from
// 6063 alone.
TEST_F(WindowTest, StartWithoutSetupFileMakesTwoPassesAt6063) {
    ExpectPasses(panel->driver, {{6063}, {6063}});
    ExpectRange(30, 30000, 6063);
    EXPECT_EQ(form().Freq.Caption(), "6075 kHz");
    EXPECT_EQ(form().Offset.Caption(), "12");
    EXPECT_EQ(form().OffsetBar.Position(), 12);
    EXPECT_EQ(form().TrimBar.Position(), 127);
    EXPECT_TRUE(panel->box.messages.empty());
}

// Rows of a table, each run on a fresh window; `name` names the row in the test's name.
template <typename Row>
class WindowRowTest : public WindowTest, public ::testing::WithParamInterface<Row> {};

// GoogleTest builds the test's name from this, so row names must be unique within a table and
// consist of letters, digits and underscores.
template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

// A preset text is a dial frequency, so the position becomes the text's number minus the offset
// 12. If the number lies outside the range, the nearer limit first moves one beyond it. "31000"
// gives a maximum of 31001 and the position 30988. "25" gives a minimum of 24, and 25 - 12 = 13 is
// clamped to 24. "abc" counts as 0 and gives -1 for both.
struct PresetRow {
    const char* name;
    std::string text;
    std::int32_t min, max, position;
    std::int32_t wordsPosition;  // the words the retune sends; 0: no retune
};
using PresetsAreDialFrequenciesThatWidenTheRange = WindowRowTest<PresetRow>;

TEST_P(PresetsAreDialFrequenciesThatWidenTheRange, OnePresetPressed) {
    const PresetRow& row = GetParam();
    Type(form().Preset1Edit, row.text);
    Do(&PanelModel::Preset1Click);
    ExpectRange(row.min, row.max, row.position);
    // "6075 kHz" gives 6063, where the bar already stands, so nothing is sent.
    if (row.wordsPosition == 0) {
        ExpectPasses(panel->driver, {{6063}, {6063}});
    } else {
        ExpectPasses(panel->driver, {{6063}, {6063}, {row.wordsPosition}});
        // The words and the bar can disagree: for "abc" the dial is computed from the words of
        // 6063 and the position -1.
        EXPECT_EQ(form().Freq.Caption(), Dial(row.wordsPosition, row.position, 12));
    }
    // The limit texts do not follow a widened range.
    EXPECT_EQ(form().LowerLimitEdit.Text(), "30");
    EXPECT_EQ(form().UpperLimitEdit.Text(), "30000");
    EXPECT_TRUE(panel->box.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PresetsAreDialFrequenciesThatWidenTheRange,
    ::testing::Values(PresetRow{"BelowTheLowerLimit", "25", 24, 30000, 24, 24},
                      // Outside the tunable range the retune keeps the words it had.
                      PresetRow{"NotANumber", "abc", -1, 30000, -1, 6063},
                      PresetRow{"AboveTheUpperLimit", "31000", 30, 31001, 30988, 6063},
                      PresetRow{"TheCurrentDial", "6075 kHz", 30, 30000, 6063, 0}),
    RowName<PresetRow>);

// The designed presets all differ, so a button wired to the wrong edit would land on the wrong
// position.
TEST_F(WindowTest, EachPresetButtonReadsItsOwnEdit) {
    const std::pair<void (PanelModel::*)(), Edit PanelModel::*> buttons[] = {
        {&PanelModel::Preset1Click, &PanelModel::Preset1Edit},
        {&PanelModel::Preset2Click, &PanelModel::Preset2Edit},
        {&PanelModel::Preset3Click, &PanelModel::Preset3Edit},
        {&PanelModel::Preset4Click, &PanelModel::Preset4Edit},
        {&PanelModel::Preset5Click, &PanelModel::Preset5Edit},
    };
    for (const auto& [button, edit] : buttons) {
        // Moves the bar away first, so that a button that does nothing cannot pass on the position
        // left by the one before it.
        Scroll(form().TuningBar, 1000);
        Do(button);
        EXPECT_EQ(form().TuningBar.Position(), TextToInt((form().*edit).Text()).value - 12);
    }
    // A fixed number for the last preset, 15440 - 12, that does not depend on TextToInt as the
    // check in the loop does.
    EXPECT_EQ(form().TuningBar.Position(), 15428);
}

// The first press moves the bar to 3995 - 12 = 3983. The second finds it there already, and a
// position that does not change sends no pass.
TEST_F(WindowTest, PressingAPresetTwiceRetunesOnce) {
    Do(&PanelModel::Preset2Click);
    Do(&PanelModel::Preset2Click);
    ExpectPasses(panel->driver, {{6063}, {6063}, {3983}});
}

TEST_F(WindowTest, F3WithOffset12TunesTo6063) {
    // The window starts at 6063, the very position this preset gives, so without this step the
    // press would send nothing.
    Scroll(form().TuningBar, 1000);
    Do(&PanelModel::Preset3Click);
    ExpectPasses(panel->driver, {{6063}, {6063}, {1000}, {6063}});
    EXPECT_EQ(form().Freq.Caption(), Dial(6063, 6063, 12));
}

// A limit text below 20, empty or not a number counts as 20. A limit that crosses the other one
// pushes it one further: a lower limit of 40000 makes the maximum 40001, and an upper limit of
// "-5", taken as 20, makes the minimum 19. A pass follows only if the position had to move to stay
// inside the range.
struct LimitRow {
    const char* name;
    Edit PanelModel::*edit;
    std::string text;
    std::int32_t min, max, position;
    bool retunes;
};
using LimitStepsRetuneOnlyWhenTheLimitPassesThePosition = WindowRowTest<LimitRow>;

TEST_P(LimitStepsRetuneOnlyWhenTheLimitPassesThePosition, OneLimitTyped) {
    const LimitRow& row = GetParam();
    Type(form().*row.edit, row.text);
    ExpectRange(row.min, row.max, row.position);
    std::vector<Pass> passes = {{6063}, {6063}};
    if (row.retunes) {
        // 40000 lies beyond the tunable range: the retune keeps the words.
        passes.push_back({row.position <= 30000 ? row.position : 6063});
    }
    ExpectPasses(panel->driver, passes);
    EXPECT_TRUE(panel->box.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LimitStepsRetuneOnlyWhenTheLimitPassesThePosition,
    ::testing::Values(
        LimitRow{"LowerBelowTheRange", &PanelModel::LowerLimitEdit, "5", 20, 30000, 6063, false},
        LimitRow{"LowerEmpty", &PanelModel::LowerLimitEdit, "", 20, 30000, 6063, false},
        LimitRow{"LowerNotANumber", &PanelModel::LowerLimitEdit, "abc", 20, 30000, 6063, false},
        LimitRow{"LowerAboveThePosition", &PanelModel::LowerLimitEdit, "7000", 7000, 30000, 7000,
                 true},
        LimitRow{"LowerAboveTheRange", &PanelModel::LowerLimitEdit, "40000", 40000, 40001, 40000,
                 true},
        LimitRow{"UpperBelowThePosition", &PanelModel::UpperLimitEdit, "100", 30, 100, 100, true},
        LimitRow{"UpperNegative", &PanelModel::UpperLimitEdit, "-5", 19, 20, 20, true},
        LimitRow{"UpperAboveThePosition", &PanelModel::UpperLimitEdit, "7000", 30, 7000, 6063,
                 false}),
    RowName<LimitRow>);

// The first digit already does lasting harm to the range: "5" counts as 20, which pulls the
// position from 6063 to 20 and pushes the minimum from 30 to 19. The later digits raise the
// maximum but restore neither, so there is one retune, at 20, and the lower limit's text no longer
// matches the minimum.
TEST_F(WindowTest, TypingIntoTheUpperLimitAppliesEveryIntermediateText) {
    // The operator types 5000 over the selected text "30000".
    struct Step {
        std::string text;
        std::int32_t min, max, position;
    };
    const Step steps[] = {
        {"5", 19, 20, 20}, {"50", 19, 50, 20}, {"500", 19, 500, 20}, {"5000", 19, 5000, 20}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        Type(form().UpperLimitEdit, step.text);
        ExpectRange(step.min, step.max, step.position);
    }
    ExpectPasses(panel->driver, {{6063}, {6063}, {20}});
    EXPECT_EQ(form().LowerLimitEdit.Text(), "30");
}

// Emptying the edit drops the minimum from 30 to 20, and it stays there until the number exceeds
// 20. Every step stays below the position 6063, so the bar does not move and no pass is sent.
TEST_F(WindowTest, TypingIntoAnEmptiedLowerLimitRaisesTheMinimumStepByStep) {
    const std::pair<std::string, std::int32_t> steps[] = {
        {"", 20}, {"1", 20}, {"10", 20}, {"100", 100}, {"1000", 1000}};
    for (const auto& [text, min] : steps) {
        Type(form().LowerLimitEdit, text);
        ExpectRange(min, 30000, 6063);
    }
    ExpectPasses(panel->driver, {{6063}, {6063}});
    EXPECT_EQ(form().UpperLimitEdit.Text(), "30000");
}

TEST_F(WindowTest, OffsetIsShownBeforeTheRetune) {
    // Declared before the subscriptions whose callbacks write to it, so it outlives them.
    std::vector<std::string> shown;
    const Subscription offset =
        form().Offset.Subscribe([&] { shown.push_back("Offset " + form().Offset.Caption()); });
    const Subscription freq =
        form().Freq.Subscribe([&] { shown.push_back("Freq " + form().Freq.Caption()); });
    Scroll(form().OffsetBar, 13);
    const std::string dial12 = Dial(6063, 6063, 12);
    const std::string dial13 = Dial(6063, 6063, 13);
    // std::stoi reads the leading digits and stops at the blank before the unit. One step of
    // offset is one step on the dial.
    EXPECT_EQ(std::stoi(dial13), std::stoi(dial12) + 1);
    EXPECT_EQ(shown, (std::vector<std::string>{"Offset 13", "Freq " + dial13}));
    // The offset changes the dial but not the words, and still the retune sends a pass.
    ExpectPasses(panel->driver, {{6063}, {6063}, {6063}});
}

TEST_F(WindowTest, TrimSendsOnePassAndLeavesTheDial) {
    Scroll(form().TrimBar, 200);
    ExpectPasses(panel->driver, {{6063}, {6063}, {6063, 200}});
    EXPECT_EQ(form().Freq.Caption(), "6075 kHz");
}

// A pass carries both selections, so a button must change its own and keep the other. The lists
// are in button order, which makes the array index the value expected in the pass.
TEST_F(WindowTest, EveryInputAndAttenuatorButtonSendsAPassWithItsOwnStep) {
    void (PanelModel::*const inputs[])() = {&PanelModel::Input1Click, &PanelModel::Input2Click,
                                            &PanelModel::Input3Click, &PanelModel::Input4Click,
                                            &PanelModel::Input5Click, &PanelModel::Input6Click,
                                            &PanelModel::Input7Click, &PanelModel::Input8Click};
    void (PanelModel::*const steps[])() = {&PanelModel::Attenuator0dBClick,
                                           &PanelModel::Attenuator10dBClick,
                                           &PanelModel::Attenuator20dBClick};
    // Straight after the start: one pass each, the other selection kept.
    Do(&PanelModel::Input8Click);
    Do(&PanelModel::Attenuator20dBClick);
    std::vector<Pass> passes = {{6063}, {6063}, {6063, 127, 7, 0}, {6063, 127, 7, 2}};
    for (std::int32_t step = 0; step < 3; ++step) {
        Do(steps[step]);
        // The input is still 7 here, from Input8Click above in the first round and from the end of
        // the inner loop in the later ones.
        passes.push_back({6063, 127, 7, step});
        for (std::int32_t input = 0; input < 8; ++input) {
            Do(inputs[input]);
            passes.push_back({6063, 127, input, step});
        }
    }
    ExpectPasses(panel->driver, passes);
}

// Each row needs a number one past the end of the 32-bit range: 2147483647 + 1 for the new
// maximum, or -2147483648 - 1 for the new minimum. The sum is refused before the range, the
// position or the driver is touched.
struct WrappingRow {
    const char* name;
    Edit PanelModel::*edit;
    std::string text;
    void (PanelModel::*button)();  // null: typing the text is the action
};
using SumsThatWrapAtTheEndsOfTheRangeAreRefused = WindowRowTest<WrappingRow>;

TEST_P(SumsThatWrapAtTheEndsOfTheRangeAreRefused, AndTheWindowCarriesOn) {
    const WrappingRow& row = GetParam();
    Type(form().*row.edit, row.text);
    if (row.button != nullptr) {
        Do(row.button);
    }
    EXPECT_EQ(panel->box.messages, std::vector<std::string>{kRangeErrorMessage});
    ExpectRange(30, 30000, 6063);
    ExpectPasses(panel->driver, {{6063}, {6063}});
    // A later action must still work after the refusal, so the window is retuned once more.
    Scroll(form().TuningBar, 7000);
    ExpectPasses(panel->driver, {{6063}, {6063}, {7000}});
}

INSTANTIATE_TEST_SUITE_P(Rows, SumsThatWrapAtTheEndsOfTheRangeAreRefused,
                         ::testing::Values(WrappingRow{"PresetHighest", &PanelModel::Preset1Edit,
                                                       "2147483647", &PanelModel::Preset1Click},
                                           WrappingRow{"PresetLowest", &PanelModel::Preset5Edit,
                                                       "-2147483648", &PanelModel::Preset5Click},
                                           WrappingRow{"LowerLimitHighest",
                                                       &PanelModel::LowerLimitEdit, "2147483647",
                                                       nullptr}),
                         RowName<WrappingRow>);

class UploadTest : public WindowTest {
protected:
    // The progress bar's positions as the window would show them.
    void WatchProgress() {
        // The callback records each position the bar reports, including the drops back to 0. Tests
        // call this just before the upload, so that the list holds nothing else.
        progressView = form().UploadProgressBar.Subscribe(
            [this] { progress.push_back(form().UploadProgressBar.Position()); });
    }
    std::vector<std::int32_t> progress;
    // Declared after progress and in a class derived from the window's owner, so it is destroyed
    // before both the list and the window.
    Subscription progressView;
};

// The dialog opens with the pattern "*.bin" as its name, and a cancel must not pass that pattern
// on as a file to send.
TEST_F(UploadTest, CancelledDialogSendsNothing) {
    WatchProgress();
    Do(&PanelModel::UploadRamClick);
    EXPECT_EQ(panel->dialog.namesShown, std::vector<std::string>{"*.bin"});
    EXPECT_EQ(panel->Passes(), 2u);
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(panel->pauses.empty());
    EXPECT_TRUE(panel->box.messages.empty());
}

TEST_F(UploadTest, CancelledDialogIgnoresAFileNamedLikeThePattern) {
    // "*.bin" is a legal file name here; a cancel must still send nothing.
    const std::filesystem::path previous = std::filesystem::current_path();
    // The pattern is a relative name, so it finds this file only from inside the folder. The
    // working directory belongs to the whole process and is put back before the checks.
    std::filesystem::current_path(folder.path);
    WriteBytes(folder.path / "*.bin", std::string(256, '\x55'));
    Do(&PanelModel::UploadRamClick);
    std::filesystem::current_path(previous);
    EXPECT_EQ(panel->Passes(), 2u);
    EXPECT_TRUE(panel->box.messages.empty());
}

struct UploadButtonRow {
    const char* name;
    void (PanelModel::*button)();
    std::uint8_t target;
};
// WindowRowTest derives from WindowTest, so a table that also needs the progress list requires a
// fixture of its own.
class ChosenFileGoesOutPageByPageToTheButtonsTarget
    : public UploadTest,
      public ::testing::WithParamInterface<UploadButtonRow> {};

TEST_P(ChosenFileGoesOutPageByPageToTheButtonsTarget, OneUpload) {
    const UploadButtonRow& row = GetParam();
    const std::filesystem::path image = folder.path / "image.bin";
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        // The cast keeps the low byte, so 37 * 7 = 259 becomes 3. The first 256 bytes are all
        // different, which makes shifted or swapped bytes visible.
        bytes.push_back(static_cast<char>(i * 7));
    }
    WriteBytes(image, bytes);
    WatchProgress();
    // A name left from an earlier upload: the button must set the pattern again before it shows
    // the dialog.
    panel->dialog.fileName = "earlier.bin";
    panel->dialog.choice = image.string();
    Do(row.button);

    EXPECT_EQ(panel->dialog.namesShown, std::vector<std::string>{"*.bin"});
    // The same upload made directly on a tuning control of its own.
    testing::FixedFileHost host(image.string());
    RecordingDriver directDriver;
    RecordingErrorBox directBox;
    tuning::ReceiverLink direct(directDriver, directBox);
    // Repeats the window's start, one computation and two sends, so that both drivers hold the
    // same writes from the first on.
    direct.tuning.ComputeSynth(6063);
    direct.tuning.SendSynth(127);
    direct.tuning.SendSynth(127);
    direct.tuning.UploadImage(row.target, host);

    auto writes = panel->driver.Writes();
    EXPECT_EQ(writes, directDriver.Writes());
    // Drops the two start passes, one write each, and leaves just the pages.
    writes.erase(writes.begin(), writes.begin() + 2);
    ASSERT_EQ(writes.size(), tuning::kPageCount);
    for (const auto& page : writes) {
        EXPECT_EQ(page.size(), tuning::kPageLength);
    }
    // The bar shows each page's last byte, and drops back while the board writes it.
    std::vector<std::int32_t> expectedProgress;
    for (std::size_t page = 0; page < tuning::kPageCount; ++page) {
        // The bar counts bytes from 0, so page 0 ends at kPageSize - 1 and the next page at 2 *
        // kPageSize - 1.
        expectedProgress.push_back(static_cast<std::int32_t>((page + 1) * tuning::kPageSize - 1));
        expectedProgress.push_back(0);
    }
    EXPECT_EQ(progress, expectedProgress);
    // The parentheses matter: they give kPageCount equal pauses, where braces would give a list of
    // two numbers.
    EXPECT_EQ(panel->pauses, std::vector<int>(tuning::kPageCount, tuning::kPagePauseMilliseconds));
    EXPECT_TRUE(panel->box.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Buttons, ChosenFileGoesOutPageByPageToTheButtonsTarget,
                         ::testing::Values(UploadButtonRow{"FlashBin",
                                                           &PanelModel::UploadEepromClick,
                                                           tuning::kNonVolatileMemory},
                                           UploadButtonRow{"RAMbin", &PanelModel::UploadRamClick,
                                                           tuning::kWorkingRegisters}),
                         RowName<UploadButtonRow>);

}  // namespace
}  // namespace quendal::ui

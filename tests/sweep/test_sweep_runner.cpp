/*
 * Runs SweepRunner against a simulated board and checks what a sweep leaves behind: the outcome,
 * the message, the step counts and the bins measured. FakeBoard counts the passes, records what it
 * is asked for, and fails at the pass, capture or return that a test picks. A typical test builds
 * its plan with Plan(), sets the board's failure fields before Run, and then compares the result
 * with the board's records. ReachedBy works out from the plan which bins a shortened sweep should
 * have filled, so the panorama is checked without relying on the runner's own count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/SweepCommand.hpp"
#include "dsp/SweepRunner.hpp"
#include "dsp/SyntheticBand.hpp"

namespace quendal::dsp {
namespace {

constexpr double kRate = 48000;
// With kRate this gives bins of 48000 / 2048 = 23.4375 Hz, the binHz the first test expects.
constexpr std::size_t kSize = 2048;
constexpr std::int32_t kHome = 6063;

// A board without threads: it tunes where it is told (unless told to fail on
// the Nth pass), and its I/Q is the simulated band at that tuning.
class FakeBoard : public SweepBoard {
public:
    // The field initialisers run before this body, so the position of 0 is already replaced by
    // kHome when a test first sees the board.
    FakeBoard() : band(kRate) { MoveTo(kHome); }

    Tuned Tune(std::int32_t position) override {
        // Counted and recorded before the failure check, so a failing pass still shows up in
        // passes and tunes. The board's position stays where it was in that case.
        ++passes;
        tunes.push_back(position);
        if (passes == failingPass) {
            return {std::nullopt, "FT_Write - General IO error..."};
        }
        MoveTo(position);
        return {cli::TunedHertz(position), {}};
    }
    void Settle(int milliseconds) override { settles.push_back(milliseconds); }
    std::optional<std::string> Capture(Sample* out, std::size_t count) override {
        captured += count;
        // The count is raised before the comparison, so failingCapture is 1-based and its default
        // of 0 matches no capture. A failing capture leaves the buffer untouched, though its
        // samples are already counted in captured.
        if (++captures == failingCapture) {
            return "the sound card went away";
        }
        band.Render(out, count);
        return std::nullopt;
    }
    std::optional<std::string> Restore() override {
        // The way back is a pass like a tuning one, so a full sweep of n steps ends with passes at
        // n + 1.
        ++passes;
        ++restores;
        if (failRestore) {
            return "FT_Open - Device not found...";
        }
        MoveTo(kHome);
        return std::nullopt;
    }

    void MoveTo(std::int32_t to) {
        position = to;
        // TunedHertz yields an optional, which is dereferenced here unchecked, so positions must
        // be ones that have a tuned frequency. The band wants kilohertz, hence the division.
        band.SetTunedKilohertz(*cli::TunedHertz(to) / 1000);
    }

    SyntheticBand band;
    std::int32_t position = 0;
    std::size_t passes = 0;
    std::size_t failingPass = 0;  // 0: none fails
    std::size_t captures = 0;
    std::size_t failingCapture = 0;
    bool failRestore = false;
    std::size_t restores = 0;
    std::size_t captured = 0;
    std::vector<std::int32_t> tunes;
    std::vector<int> settles;
};

SweepPlan Plan() {
    // The range is in kHz: the panorama's first bin is later expected at 5900000 Hz.
    return PlanSweep({5900, 6200}, kRate, kSize, &cli::TunedHertz);
}

// Which bins the first `steps` steps of a plan reach.
std::vector<bool> ReachedBy(const SweepPlan& plan, std::size_t steps, const Panorama& grid) {
    // Needs steps to be no larger than the plan's own count, since the plan is indexed directly.
    // With 0 steps no bin is reached.
    std::vector<bool> reached(grid.Size(), false);
    for (std::size_t k = 0; k < grid.Size(); ++k) {
        for (std::size_t s = 0; s < steps; ++s) {
            // A bin counts for a step when its distance from that step's centre has a usable depth
            // of zero or more. One such step is enough, and overlapping steps do no harm.
            if (UsableDepth(grid.FrequencyOf(k) - plan.steps[s].centreHz, kRate, plan.geometry) >=
                0) {
                reached[k] = true;
            }
        }
    }
    return reached;
}

TEST(SweepRunner, CompletesEveryStepAndReturnsTheBoard) {
    const SweepPlan plan = Plan();
    // Other tests fail or stop at step 3 of this same plan, so it has to be longer than that for
    // those cases to end early.
    ASSERT_GE(plan.steps.size(), 5u);
    // In order: blocks captured per step, sweeps over the plan, settling time in milliseconds,
    // window. The checks below follow from them: 2 * kSize samples and one settle of 20 for each
    // step.
    SweepRunner runner(plan, {2, 1, 20, WindowShape::BlackmanHarris});
    FakeBoard board;
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    const SweepResult result = runner.Run(board, [&](std::size_t done, std::size_t total) {
        progress.push_back({done, total});
    });

    EXPECT_EQ(result.outcome, SweepOutcome::Completed);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(result.stepsDone, plan.steps.size());
    EXPECT_EQ(result.stepsTotal, plan.steps.size());
    ASSERT_EQ(progress.size(), plan.steps.size());
    for (std::size_t i = 0; i < progress.size(); ++i) {
        // Progress is reported after a step is finished, so the first call says 1 and the last one
        // equals the total.
        EXPECT_EQ(progress[i], std::make_pair(i + 1, plan.steps.size()));
    }
    std::vector<std::int32_t> positions;
    for (const SweepStep& step : plan.steps) {
        positions.push_back(step.position);
    }
    EXPECT_EQ(board.tunes, positions);
    EXPECT_EQ(board.settles, std::vector<int>(plan.steps.size(), 20));
    EXPECT_EQ(board.captured, plan.steps.size() * 2 * kSize);
    // One pass per step and one back.
    EXPECT_EQ(board.passes, plan.steps.size() + 1);
    EXPECT_EQ(board.restores, 1u);
    EXPECT_TRUE(result.restored);
    EXPECT_EQ(board.position, kHome);

    EXPECT_EQ(result.panorama.Measured(), result.panorama.Size());
    EXPECT_EQ(result.panorama.firstHz, 5900000.0);
    EXPECT_EQ(result.panorama.binHz, kRate / kSize);
    const SweepTimings& t = result.timings;
    for (const double seconds : {t.pass, t.settle, t.capture, t.processing, t.restore}) {
        EXPECT_GE(seconds, 0.0);
    }
    // The total may also hold time spent between the timed parts, so it is compared as a lower
    // bound and not for equality.
    EXPECT_GE(t.total, t.pass + t.settle + t.capture + t.processing + t.restore);
}

TEST(SweepRunner, DriverFailureStopsWithAMessageKeepsWhatItHasAndReturnsTheBoard) {
    const SweepPlan plan = Plan();
    // The first, a middle and the last step. Failing at the first leaves an empty panorama;
    // failing at the last leaves all but that step's share.
    for (const std::size_t failing : {std::size_t{1}, std::size_t{3}, plan.steps.size()}) {
        SweepRunner runner(plan, {1, 1, 0, WindowShape::BlackmanHarris});
        FakeBoard board;
        board.failingPass = failing;
        std::size_t progressCalls = 0;
        const SweepResult result =
            runner.Run(board, [&](std::size_t, std::size_t) { ++progressCalls; });

        EXPECT_EQ(result.outcome, SweepOutcome::Failed) << failing;
        // The message counts steps from 1 while the plan is indexed from 0, hence failing - 1 for
        // the position.
        EXPECT_EQ(result.message, "step " + std::to_string(failing) + " of " +
                                      std::to_string(plan.steps.size()) + " (" +
                                      std::to_string(plan.steps[failing - 1].position) +
                                      " kHz): FT_Write - General IO error...");
        EXPECT_EQ(result.stepsDone, failing - 1);
        EXPECT_EQ(progressCalls, failing - 1);
        // Nothing more was tried after the failing pass but the one back.
        EXPECT_EQ(board.tunes.size(), failing);
        EXPECT_EQ(board.restores, 1u);
        EXPECT_TRUE(result.restored);
        EXPECT_EQ(board.position, kHome);
        // What the steps before it measured, and nothing else.
        const std::vector<bool> reached = ReachedBy(plan, failing - 1, result.panorama);
        for (std::size_t k = 0; k < result.panorama.Size(); ++k) {
            // NaN marks a bin that was not measured. ASSERT ends the test at the first wrong bin
            // instead of printing one failure per bin.
            ASSERT_EQ(!std::isnan(result.panorama.levelDb[k]), reached[k]) << failing << " " << k;
        }
    }
}

TEST(SweepRunner, CaptureFailureEndsTheSweep) {
    const SweepPlan plan = Plan();
    SweepRunner runner(plan, {1, 1, 0, WindowShape::BlackmanHarris});
    FakeBoard board;
    // With one block per step the second capture belongs to step 2, so one step is done when it
    // fails.
    board.failingCapture = 2;
    const SweepResult result = runner.Run(board);
    EXPECT_EQ(result.outcome, SweepOutcome::Failed);
    EXPECT_EQ(result.message, "step 2 of " + std::to_string(plan.steps.size()) + " (" +
                                  std::to_string(plan.steps[1].position) +
                                  " kHz): the capture failed: the sound card went away");
    EXPECT_EQ(result.stepsDone, 1u);
    EXPECT_EQ(board.position, kHome);
}

TEST(SweepRunner, StopsBeforeTheNextStepWhenAsked) {
    const SweepPlan plan = Plan();
    SweepRunner runner(plan, {1, 1, 0, WindowShape::BlackmanHarris});
    FakeBoard board;
    // The request comes from inside Run, through the progress callback. Step 3 is already counted
    // by then, so it is kept and no fourth tuning is sent.
    const SweepResult result = runner.Run(board, [&](std::size_t done, std::size_t) {
        if (done == 3) {
            runner.RequestStop();
        }
    });
    EXPECT_EQ(result.outcome, SweepOutcome::Stopped);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(result.stepsDone, 3u);
    EXPECT_EQ(board.tunes.size(), 3u);
    EXPECT_TRUE(result.restored);
    EXPECT_EQ(board.position, kHome);
    const std::vector<bool> reached = ReachedBy(plan, 3, result.panorama);
    for (std::size_t k = 0; k < result.panorama.Size(); ++k) {
        ASSERT_EQ(!std::isnan(result.panorama.levelDb[k]), reached[k]) << k;
    }

    // The request was used up: the next run goes through.
    FakeBoard again;
    EXPECT_EQ(runner.Run(again).outcome, SweepOutcome::Completed);
}

TEST(SweepRunner, StopAskedBeforeTheRunSendsNothing) {
    SweepRunner runner(Plan());
    // Run must honour a request made before it starts and not clear it on entry. As the board was
    // not moved, no return pass is due either, so passes stays 0 and restored is false.
    runner.RequestStop();
    FakeBoard board;
    const SweepResult result = runner.Run(board);
    EXPECT_EQ(result.outcome, SweepOutcome::Stopped);
    EXPECT_EQ(result.stepsDone, 0u);
    EXPECT_EQ(board.passes, 0u);
    EXPECT_FALSE(result.restored);
    EXPECT_EQ(result.panorama.Measured(), 0u);
}

TEST(SweepRunner, FailingPassBackIsReported) {
    const SweepPlan plan = Plan();
    SweepRunner runner(plan, {1, 1, 0, WindowShape::BlackmanHarris});
    FakeBoard board;
    board.failRestore = true;
    const SweepResult result = runner.Run(board);
    // A failed return makes the whole run Failed even though all steps are done. The measured
    // panorama is still handed over in full.
    EXPECT_EQ(result.outcome, SweepOutcome::Failed);
    EXPECT_FALSE(result.restored);
    EXPECT_EQ(result.stepsDone, plan.steps.size());
    EXPECT_EQ(result.message,
              "the pass back to where the board was failed: FT_Open - Device not found...");
    EXPECT_EQ(result.panorama.Measured(), result.panorama.Size());
}

TEST(SweepRunner, SeveralSweepsGoOverThePlanAgainAndReturnOnce) {
    const SweepPlan plan = Plan();
    // Three sweeps triple the steps and the progress total, but the board goes back once, after
    // the last sweep.
    SweepRunner runner(plan, {1, 3, 0, WindowShape::BlackmanHarris});
    FakeBoard board;
    std::size_t lastTotal = 0;
    const SweepResult result =
        runner.Run(board, [&](std::size_t, std::size_t total) { lastTotal = total; });
    EXPECT_EQ(result.outcome, SweepOutcome::Completed);
    EXPECT_EQ(result.stepsTotal, 3 * plan.steps.size());
    EXPECT_EQ(lastTotal, 3 * plan.steps.size());
    EXPECT_EQ(board.tunes.size(), 3 * plan.steps.size());
    EXPECT_EQ(board.restores, 1u);
    EXPECT_EQ(result.panorama.Measured(), result.panorama.Size());
}

TEST(SweepRunner, RefusesOptionsItCannotRun) {
    EXPECT_THROW(SweepRunner(SweepPlan{}), std::invalid_argument);
    // One option at a time is out of range: 0 and 1001 blocks, 0 sweeps, a negative settling time.
    // A settling time of 0 is valid and used by the tests above.
    EXPECT_THROW(SweepRunner(Plan(), {0, 1, 0, WindowShape::Hann}), std::invalid_argument);
    EXPECT_THROW(SweepRunner(Plan(), {1001, 1, 0, WindowShape::Hann}), std::invalid_argument);
    EXPECT_THROW(SweepRunner(Plan(), {1, 0, 0, WindowShape::Hann}), std::invalid_argument);
    EXPECT_THROW(SweepRunner(Plan(), {1, 1, -1, WindowShape::Hann}), std::invalid_argument);
}

TEST(SweepRunner, OutcomesHaveTexts) {
    EXPECT_STREQ(OutcomeText(SweepOutcome::Completed), "completed");
    EXPECT_STREQ(OutcomeText(SweepOutcome::Stopped), "stopped");
    EXPECT_STREQ(OutcomeText(SweepOutcome::Failed), "failed");
}

}  // namespace
}  // namespace quendal::dsp

/*
 * Drives a board through a sweep plan and turns the captures into one panorama. The constructor
 * rejects unusable plans and options before any buffer is sized from them. Run() then takes each
 * step through tuning, settling, capture, averaging and stitching, in that order, since each stage
 * works on what the one before it left. Stops and failures leave the loops by way of the outcome
 * in the result, so they share the closing part that restores the board and hands over the
 * panorama.
 */
#include "dsp/SweepRunner.hpp"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace quendal::dsp {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr std::size_t kMostAverages = 1000;  // SpectrumAnalyzer's smallest weight is 1/1000

// The number counts from 1 within one pass over the plan, so it starts again in every sweep: index
// 0 of 240 reads "step 1 of 240".
std::string StepText(std::size_t index, std::size_t count, const SweepStep& step) {
    return "step " + std::to_string(index + 1) + " of " + std::to_string(count) + " (" +
           std::to_string(step.position) + " kHz)";
}

// Takes and returns the plan by value so that the check can sit in the initializer list, ahead of
// the members built from plan_.
SweepPlan CheckedPlan(SweepPlan plan) {
    if (plan.steps.empty()) {
        throw std::invalid_argument("a sweep plan without steps");
    }
    return plan;
}

SweepOptions CheckedOptions(SweepOptions options) {
    if (options.averages < 1 || options.averages > kMostAverages) {
        throw std::invalid_argument("averages " + std::to_string(options.averages) +
                                    ": must be 1.." + std::to_string(kMostAverages));
    }
    if (options.sweeps < 1) {
        throw std::invalid_argument("a sweep needs at least one pass over its plan");
    }
    if (options.settleMilliseconds < 0) {
        throw std::invalid_argument("a negative settle time");
    }
    return options;
}

}  // namespace

const char* OutcomeText(SweepOutcome outcome) {
    switch (outcome) {
        case SweepOutcome::Completed:
            return "completed";
        case SweepOutcome::Stopped:
            return "stopped";
        case SweepOutcome::Failed:
            return "failed";
    }
    return "unknown";
}

SweepRunner::SweepRunner(SweepPlan plan, SweepOptions options)
    : plan_(CheckedPlan(std::move(plan))),
      options_(CheckedOptions(options)),
      analyzer_(plan_.fftSize, options_.window),
      capture_(plan_.fftSize * options_.averages),
      stitcher_(plan_) {
    stitcher_.ResultInto(panorama_);
}

SweepResult SweepRunner::Run(SweepBoard& board, const SweepProgress& progress) {
    const Clock::time_point runStart = Clock::now();
    SweepResult result;
    const std::size_t perSweep = plan_.steps.size();
    result.stepsTotal = perSweep * options_.sweeps;
    // A newly built stitcher needs no reset; from the second Run() on, the levels of the run
    // before must go.
    if (stitcherUsed_) {
        stitcher_.Reset();
    }
    stitcherUsed_ = true;
    PanoramaStitcher& stitcher = stitcher_;
    SweepTimings& timings = result.timings;
    bool passTried = false;

    for (std::size_t sweep = 0; sweep < options_.sweeps; ++sweep) {
        for (std::size_t index = 0; index < perSweep; ++index) {
            // Relaxed order is enough: the flags carry no other data between threads.
            if (stopRequested_.load(std::memory_order_relaxed) ||
                (stopFlag_ != nullptr && stopFlag_->load(std::memory_order_relaxed))) {
                result.outcome = SweepOutcome::Stopped;
                break;
            }
            const SweepStep& step = plan_.steps[index];

            Clock::time_point start = Clock::now();
            // Set before the call, because a pass that fails may still have moved the board and
            // must be followed by Restore().
            passTried = true;
            const SweepBoard::Tuned tuned = board.Tune(step.position);
            timings.pass += SecondsSince(start);
            if (!tuned.centreHz) {
                result.outcome = SweepOutcome::Failed;
                result.message = StepText(index, perSweep, step) + ": " +
                                 (tuned.failure.empty() ? "the pass failed" : tuned.failure);
                break;
            }

            start = Clock::now();
            board.Settle(options_.settleMilliseconds);
            timings.settle += SecondsSince(start);

            start = Clock::now();
            const std::optional<std::string> captureFailure =
                board.Capture(capture_.data(), capture_.size());
            timings.capture += SecondsSince(start);
            if (captureFailure) {
                result.outcome = SweepOutcome::Failed;
                result.message =
                    StepText(index, perSweep, step) + ": the capture failed: " + *captureFailure;
                break;
            }

            start = Clock::now();
            // The running mean of the step's spectra: weight 1/n for the n-th.
            analyzer_.Reset();
            for (std::size_t block = 0; block < options_.averages; ++block) {
                // Weights 1, 1/2, 1/3 count all blocks equally: powers 4, 8, 6 give 4, then 6,
                // then 6, their mean.
                analyzer_.SetAveraging(1.0f / static_cast<float>(block + 1));
                analyzer_.Transform(capture_.data() + block * plan_.fftSize);
            }
            // Placed by the centre the board reported, not the one planned in step.centreHz.
            stitcher.Add(*tuned.centreHz, analyzer_.PowerDb());
            timings.processing += SecondsSince(start);

            ++result.stepsDone;
            // Comes after Add(), so that LastStepInto() called from the callback finds this step.
            if (progress) {
                progress(result.stepsDone, result.stepsTotal);
            }
        }
        // The breaks above leave only the inner loop; this one ends the remaining sweeps too.
        if (result.outcome != SweepOutcome::Completed) {
            break;
        }
        if (sweep + 1 < options_.sweeps) {
            stitcher.FinishSweep();
        }
    }
    // Cleared at the end rather than the start, so a request made before Run() still counts. The
    // flag given to StopWhen() stays as it is.
    stopRequested_.store(false, std::memory_order_relaxed);

    if (passTried) {
        const Clock::time_point start = Clock::now();
        const std::optional<std::string> failure = board.Restore();
        timings.restore = SecondsSince(start);
        result.restored = !failure;
        if (failure) {
            // Overrides even a completed or stopped sweep; an earlier failure's text is kept in
            // front, parted by "; ".
            result.outcome = SweepOutcome::Failed;
            result.message += (result.message.empty() ? "" : "; ") +
                              std::string("the pass back to where the board was failed: ") +
                              *failure;
        }
    }
    stitcher.ResultInto(panorama_);
    result.panorama = std::move(panorama_);
    panorama_ = Panorama{};
    timings.total = SecondsSince(runStart);
    return result;
}

}  // namespace quendal::dsp

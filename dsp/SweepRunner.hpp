#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dsp/Panorama.hpp"
#include "dsp/Sample.hpp"
#include "dsp/SpectrumAnalyzer.hpp"
#include "dsp/SweepPlan.hpp"

namespace quendal::dsp {

// What a sweep needs from the board and its I/Q source. Every call comes from
// the thread that runs the sweep.
class SweepBoard {
public:
    struct Tuned {
        std::optional<double> centreHz;  // where the board now really is; empty: it failed
        std::string failure;             // why, when it failed
    };

    virtual ~SweepBoard() = default;
    // One programming pass to a board position (whole kHz).
    virtual Tuned Tune(std::int32_t position) = 0;
    // Waits while the board settles after a pass.
    virtual void Settle(int milliseconds) = 0;
    // The next `count` samples, all taken after the settle (corrected as the
    // receiver would show them); a failure's text, or nothing.
    virtual std::optional<std::string> Capture(Sample* out, std::size_t count) = 0;
    // One pass back to where the board was before the sweep; a failure's text, or nothing.
    virtual std::optional<std::string> Restore() = 0;
};

struct SweepOptions {
    std::size_t averages = 1;  // spectra per step, averaged on power (1..1000)
    std::size_t sweeps = 1;    // passes over the whole plan, averaged on power
    int settleMilliseconds = 20;
    WindowShape window = WindowShape::BlackmanHarris;
};

enum class SweepOutcome { Completed, Stopped, Failed };

// Where a sweep's time went, in seconds, summed over its steps.
struct SweepTimings {
    double pass = 0.0;        // Tune()
    double settle = 0.0;      // Settle()
    double capture = 0.0;     // Capture()
    double processing = 0.0;  // spectra and stitching
    double restore = 0.0;     // the pass back at the end
    double total = 0.0;       // Run() from start to end
};

struct SweepResult {
    SweepOutcome outcome = SweepOutcome::Completed;
    std::string message;  // for a failure: which step and what went wrong
    std::size_t stepsDone = 0;
    std::size_t stepsTotal = 0;  // steps of the plan x sweeps
    bool restored = false;       // the board was sent back to where it was
    Panorama panorama;           // all that was measured, also when stopped or failed
    SweepTimings timings;
};

// (steps done, steps in all) after each step.
using SweepProgress = std::function<void(std::size_t done, std::size_t total)>;

// Runs a plan against a board: for each step tune, settle, capture
// averages x FFT length samples, make their averaged spectrum and stitch it.
// A stop request is honoured before the next step; a failing pass or capture
// ends the sweep with a message naming the step. Whatever the outcome, once a
// pass has been tried the board gets one pass back to where it was, and the
// result holds the panorama of everything measured.
//
// One thread runs Run(); RequestStop() may come from any thread. The buffers
// of the captures and of the panorama are made in the constructor (a panorama
// of 20..30000 kHz in 23.4 Hz bins has 1.28 million); Run() hands the panorama
// over in its result, so a further Run() makes it anew.
class SweepRunner {
public:
    // std::invalid_argument for a plan without steps, averages outside
    // 1..1000, no sweeps or a negative settle time.
    explicit SweepRunner(SweepPlan plan, SweepOptions options = {});

    SweepResult Run(SweepBoard& board, const SweepProgress& progress = {});

    // Ends a running sweep before its next step; one asked for before Run()
    // stops that run before its first step. Each Run() consumes the request.
    void RequestStop() { stopRequested_.store(true, std::memory_order_relaxed); }
    // Also ends a running sweep before its next step once `flag` is set (by a
    // signal handler, say); looked at, never reset. Null: none.
    void StopWhen(const std::atomic<bool>* flag) { stopFlag_ = flag; }

    // Within the progress callback: the bins the step just done reached, with
    // their levels so far (for a view that fills in as the sweep goes).
    void LastStepInto(PanoramaStretch& stretch) const { stitcher_.LastAddedInto(stretch); }

    const SweepPlan& Plan() const { return plan_; }
    const SweepOptions& Options() const { return options_; }

private:
    SweepPlan plan_;
    SweepOptions options_;
    SpectrumAnalyzer analyzer_;
    std::vector<Sample> capture_;
    PanoramaStitcher stitcher_;
    bool stitcherUsed_ = false;
    Panorama panorama_;
    std::atomic<bool> stopRequested_{false};
    const std::atomic<bool>* stopFlag_ = nullptr;
};

// Text for an outcome: "completed", "stopped", "failed".
const char* OutcomeText(SweepOutcome outcome);

}  // namespace quendal::dsp

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tuning/TuningControl.hpp"

namespace quendal::tuning {

// One piece of work for the device link: a programming pass or an image upload.
struct PassJob {
    // A pass that only brings the board to its latest state (a retune, a new
    // trim): a later replaceable pass takes its place while it still waits.
    // Input and attenuator passes, uploads and a start's passes keep theirs.
    bool replaceable = false;
    std::function<void(TuningControl&)> work;
};

// What became of a job.
struct PassOutcome {
    // The device link's failures, in the order of its calls.
    std::vector<std::string> deviceErrors;
    // The error the job raised (an image file that could not be read).
    std::optional<std::string> raised;
    // A later pass was sent in its place; its failures are that pass's.
    bool superseded = false;
};

// Where the device link's jobs run. Outcomes come back on the thread that
// submitted the jobs, in the order they were submitted.
class PassRunner {
public:
    using Done = std::function<void(const PassOutcome&)>;

    virtual ~PassRunner() = default;
    virtual void Submit(PassJob job, Done done) = 0;
    // Runs `work` on the submitting thread: what a job has to show there.
    virtual void ToOwner(std::function<void()> work) = 0;
    // Returns once every job submitted so far has run and its outcome has
    // been handed over.
    virtual void Flush() = 0;
    // True when a job runs inside Submit, its failures shown (or collected)
    // by the device link's own box as its calls fail, and an error it raises
    // passes on to the caller, as in the panel's single thread.
    virtual bool RunsAtOnce() const = 0;
};

// Every job at once, on the caller's thread.
class ImmediatePassRunner : public PassRunner {
public:
    explicit ImmediatePassRunner(TuningControl& tuning) : tuning_(tuning) {}

    void Submit(PassJob job, Done done) override {
        job.work(tuning_);
        if (done) {
            done({});
        }
    }
    void ToOwner(std::function<void()> work) override { work(); }
    void Flush() override {}
    bool RunsAtOnce() const override { return true; }

private:
    TuningControl& tuning_;
};

}  // namespace quendal::tuning

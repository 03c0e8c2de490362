// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/PanoramaSweep.hpp"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "dsp/SweepRunner.hpp"
#include "receiver/ReceiverPipeline.hpp"

namespace quendal::receiver {
namespace {

const QString kStartKey = QStringLiteral("panorama/startKHz");
const QString kStopKey = QStringLiteral("panorama/stopKHz");
const QString kSettleKey = QStringLiteral("panorama/settleMs");
const QString kAveragesKey = QStringLiteral("panorama/averages");

// A capture may wait this much longer than its samples last: a sound card
// that has only just started, a busy machine.
constexpr std::chrono::milliseconds kCaptureGrace{3000};

// One block of the simulated board: a block rendered while the pass was made
// has been handed over by then, and every later one shows the new frequency.
constexpr int kSimulatedSettleMilliseconds = 1000 / ReceiverPipeline::kSimulatedBlocksPerSecond;
// What a sound card adds to its input latency: the board's own settling after a
// pass, and the card's blocks around the latency it reports.
constexpr int kSoundCardSettleMarginMilliseconds = 10;

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

PanoramaSettings LoadPanoramaSettings(QSettings& settings) {
    PanoramaSettings panorama;
    const auto start = settings.value(kStartKey, panorama.startKilohertz).toInt();
    const auto stop = settings.value(kStopKey, panorama.stopKilohertz).toInt();
    // Start and stop are taken as a pair or not at all: one end out of range, or a start not below
    // the stop, leaves both defaults, so a stored end is never combined with a default one.
    if (dsp::kSweepLowestKilohertz <= start && start < stop &&
        stop <= dsp::kSweepHighestKilohertz) {
        panorama.startKilohertz = start;
        panorama.stopKilohertz = stop;
    }
    // A missing key leaves the settle time at its default, whereas a stored 0 is a choice of its
    // own. Text that is no number also reads as 0.
    if (settings.contains(kSettleKey)) {
        panorama.settleMilliseconds =
            std::clamp(settings.value(kSettleKey).toInt(), 0, kMostPanoramaSettleMilliseconds);
    }
    panorama.averages = std::clamp(settings.value(kAveragesKey, panorama.averages).toInt(), 1,
                                   kMostPanoramaAverages);
    return panorama;
}

void SavePanoramaSettings(QSettings& settings, const PanoramaSettings& panorama) {
    settings.setValue(kStartKey, panorama.startKilohertz);
    settings.setValue(kStopKey, panorama.stopKilohertz);
    if (panorama.settleMilliseconds) {
        settings.setValue(kSettleKey, *panorama.settleMilliseconds);
    } else {
        // Having no settle time of the operator's is stored as a missing key, which is what
        // LoadPanoramaSettings tests for; Start then works one out from the source.
        settings.remove(kSettleKey);
    }
    settings.setValue(kAveragesKey, panorama.averages);
}

int DefaultSettleMilliseconds(SourceKind kind, double captureLatencySeconds) {
    if (kind != SourceKind::SoundCard) {
        return kSimulatedSettleMilliseconds;
    }
    // Rounded up so that the wait is not shorter than the latency: 0.0213 s is 21.3 ms, becomes
    // 22, and with the margin 32 ms, unless the upper limit is lower. A negative latency counts as
    // 0 and leaves the margin alone.
    const int latency = static_cast<int>(std::ceil(std::max(captureLatencySeconds, 0.0) * 1000.0));
    return std::min(latency + kSoundCardSettleMarginMilliseconds, kMostPanoramaSettleMilliseconds);
}

// The receiver's board and source as the sweep sees them, on the worker.
class PanoramaSweep::Board : public dsp::SweepBoard {
public:
    Board(PanoramaSweep& sweep, ReceiverPipeline& pipeline, int sampleRate)
        : sweep_(sweep), pipeline_(pipeline), sampleRate_(sampleRate) {}

    // Returns once the pass has gone to the adapter, so that the settle time
    // counts from there.
    Tuned Tune(std::int32_t position) override {
        struct Step {
            TuneOutcome outcome;
            double centreHz = 0.0;
        };
        // Shared: an abandoned sweep no longer waits for the pass it asked for.
        const auto step = std::make_shared<Step>();
        Receiver& receiver = sweep_.receiver_;
        // The callback fills the step before it calls finish, and finish sets its flag under the
        // mutex the worker waits with. So once this returns true the worker can read the step
        // without a lock of its own; after false it must not touch it.
        if (!sweep_.OnPanelThreadUntil([&receiver, step, position](const StepDone& finish) {
                receiver.SweepPass(position, [&receiver, step, finish](TuneOutcome outcome) {
                    step->outcome = std::move(outcome);
                    step->centreHz = receiver.CentreHz();
                    finish();
                });
            })) {
            return Fail("the sweep was abandoned");
        }
        if (!step->outcome.Succeeded()) {
            return Fail(step->outcome.message);
        }
        return {step->centreHz, {}};
    }

    void Settle(int milliseconds) override { sweep_.Pause(milliseconds); }

    std::optional<std::string> Capture(dsp::Sample* out, std::size_t count) override {
        // The cast drops the fraction and the added 1 makes up for it: 65536 samples at 192000 per
        // second last 341.3 ms and count as 342, so with the grace the wait is at most 3342 ms.
        const auto lasts = std::chrono::milliseconds(
            static_cast<std::int64_t>(1000.0 * static_cast<double>(count) / sampleRate_) + 1);
        if (!pipeline_.CaptureAfter(pipeline_.SamplesReceived(), out, count,
                                    lasts + kCaptureGrace)) {
            // Remembered so that Restore gives the board back even though nobody asked for a stop.
            failed_ = true;
            return "no samples came from the source";
        }
        return std::nullopt;
    }

    // Between sweeps that follow each other the board stays; once they end
    // (stopped or failed) it returns, or goes where the operator clicked.
    std::optional<std::string> Restore() override {
        // A single sweep that completed also leaves here without moving the board; Finish then
        // ends it through EndSweep.
        if (!failed_ && !sweep_.stopping_.load()) {
            return std::nullopt;
        }
        // Shared: an abandoned sweep no longer waits for the pass back.
        const auto outcome = std::make_shared<TuneOutcome>();
        PanoramaSweep& sweep = sweep_;
        if (!sweep_.OnPanelThreadUntil([&sweep, outcome](const StepDone& finish) {
                // The clicked frequency is read inside the step, on the panel's thread, and not by
                // the worker, since it is a plain member without a lock.
                sweep.receiver_.EndSweep(sweep.clickedHz_, [outcome, finish](TuneOutcome ended) {
                    *outcome = std::move(ended);
                    finish();
                });
            })) {
            return "the sweep was abandoned";
        }
        if (outcome->Succeeded()) {
            return std::nullopt;
        }
        return outcome->message;
    }

private:
    Tuned Fail(const std::string& why) {
        failed_ = true;
        return {std::nullopt, why};
    }

    PanoramaSweep& sweep_;
    ReceiverPipeline& pipeline_;
    int sampleRate_;
    bool failed_ = false;
};

// Both connections only ask the worker to end, and do nothing when no sweep runs. The end itself
// arrives later through Finish.
PanoramaSweep::PanoramaSweep(Receiver& receiver, QObject* parent)
    : QObject(parent), receiver_(receiver) {
    connect(&receiver_, &Receiver::RunningChanged, this, [this](bool running) {
        if (!running) {
            Stop();
        }
    });
    connect(&receiver_, &Receiver::SweepTakenOver, this, [this] {
        Stop();
        emit Message(
            QStringLiteral("The panel's tuning took the board: the panorama sweep stopped."));
    });
}

PanoramaSweep::~PanoramaSweep() {
    // The worker uses this object throughout, and destroying a std::thread that is still joinable
    // ends the program, so it has to be joined before the members go.
    Abandon();
}

// Everything that can refuse comes before the worker starts, and the plan is made before
// BeginSweep, so a range that cannot be swept never claims the receiver. Each refusal emits a
// message and returns false.
bool PanoramaSweep::Start(const PanoramaSettings& settings, const SweepRepetition& repetition) {
    if (Running()) {
        emit Message(QString::fromLatin1(kSweepRunningMessage));
        return false;
    }
    if (!receiver_.Running()) {
        emit Message(QStringLiteral("Start a source before sweeping the panorama."));
        return false;
    }
    if (receiver_.PlaysRecording()) {
        emit Message(QStringLiteral("A recording has no board to sweep: choose a live source."));
        return false;
    }
    const int rate = receiver_.SampleRate();
    const double ppm = receiver_.Source().referencePpm;
    dsp::SweepOptions options;
    options.averages = static_cast<std::size_t>(settings.averages);
    // Zero averaged sweeps means repeating until stopped: each run then makes one sweep, and
    // repeating_ below starts the next. With 3, a single run is given all three sweeps and the
    // loop ends after it.
    options.sweeps = std::max<std::size_t>(repetition.averagedSweeps, 1);
    options.settleMilliseconds = settings.settleMilliseconds.value_or(DefaultSettleMilliseconds(
        receiver_.Source().kind, receiver_.Pipeline().SourceLatencySeconds()));
    try {
        dsp::SweepPlan plan =
            dsp::PlanSweep({settings.startKilohertz, settings.stopKilohertz}, rate,
                           repetition.fftSize != 0 ? repetition.fftSize : dsp::SweepFftSize(rate),
                           [ppm](std::int32_t position) -> std::optional<double> {
                               return RealTunedHz(position, ppm);
                           });
        plannedSteps_ = plan.steps.size();
        runner_ = std::make_unique<dsp::SweepRunner>(std::move(plan), options);
    } catch (const std::exception& refused) {
        emit Message(QStringLiteral("The panorama cannot be swept: %1.").arg(refused.what()));
        return false;
    }
    if (!receiver_.BeginSweep()) {
        runner_.reset();
        emit Message(QString::fromLatin1(kSweepRunningMessage));
        return false;
    }
    // The worker reads these flags, so they must be reset before its thread is created; a stop
    // left over from the last sweep would end this one at once.
    stopping_ = false;
    repeating_ = repetition.averagedSweeps == 0;
    clickedHz_.reset();
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = false;
    }
    // The worker keeps this reference, so the pipeline must outlive it until Finish or Abandon has
    // joined.
    ReceiverPipeline& pipeline = receiver_.Pipeline();
    worker_ = std::thread([this, &pipeline, rate] {
        Board board(*this, pipeline, rate);
        Sweep(board);
    });
    emit RunningChanged(true);
    return true;
}

// Returns at once while the worker may still be measuring. Running ends, and RunningChanged(false)
// goes out, only after the worker has queued Finish.
void PanoramaSweep::Stop() {
    if (!Running()) {
        return;
    }
    // Set before the runner is told: a run that ended on the request while this was still false
    // would let Restore leave the board where the sweep had it.
    stopping_ = true;
    runner_->RequestStop();
}

void PanoramaSweep::StopAndTuneTo(double hz) {
    if (!Running()) {
        return;
    }
    // Only noted here, because the sweep still holds the board. Restore or Finish hands it to
    // EndSweep, whichever ends the sweep.
    clickedHz_ = hz;
    Stop();
}

// The worker's whole life: it runs the sweep, repeats it if asked, and hands every result to the
// panel's thread as a queued call. Such calls run in the order they were posted, so Finish comes
// after the last step and panorama.
void PanoramaSweep::Sweep(Board& board) {
    QString ending;
    try {
        for (;;) {
            dsp::SweepResult result =
                runner_->Run(board, [this](std::size_t done, std::size_t total) {
                    // Each step gets a stretch of its own, since the panel's thread may show it
                    // only after the worker has gone on to the next step.
                    auto stretch = std::make_shared<dsp::PanoramaStretch>();
                    runner_->LastStepInto(*stretch);
                    QMetaObject::invokeMethod(
                        this,
                        [this, stretch, done, total] {
                            emit StepMeasured(*stretch);
                            emit Progress(static_cast<int>(done), static_cast<int>(total));
                        },
                        Qt::QueuedConnection);
                });
            // A sweep cut short delivers its panorama too, marked as not complete.
            const bool complete = result.outcome == dsp::SweepOutcome::Completed;
            auto panorama = std::make_shared<const dsp::Panorama>(std::move(result.panorama));
            QMetaObject::invokeMethod(
                this,
                [this, panorama, complete, timings = result.timings,
                 steps = static_cast<int>(result.stepsDone)] {
                    emit SweepTimed(timings, steps);
                    emit PanoramaReady(*panorama, complete);
                },
                Qt::QueuedConnection);
            // After a stop by request the ending stays empty, so Finish has no message of the
            // sweep's own to show.
            if (result.outcome == dsp::SweepOutcome::Failed) {
                ending =
                    QStringLiteral("The panorama sweep stopped at %1; what it measured is kept.")
                        .arg(FromStd(result.message));
            }
            if (!complete || stopping_.load() || !repeating_) {
                break;
            }
        }
    } catch (const std::exception& failure) {
        // An exception leaving the thread's function would end the program, so it becomes the
        // closing message.
        ending = QStringLiteral("The panorama sweep stopped: %1.").arg(failure.what());
    }
    // It must be queued: Finish joins this very thread, so called directly the worker would wait
    // for itself.
    QMetaObject::invokeMethod(
        this, [this, ending] { Finish(ending); }, Qt::QueuedConnection);
}

void PanoramaSweep::Finish(const QString& message) {
    if (worker_.joinable()) {
        // Posting Finish was the worker's last act, so this wait is short. The runner may go only
        // afterwards, as the worker uses it until then.
        worker_.join();
    }
    runner_.reset();
    plannedSteps_ = 0;
    // EndSweep may call this after the sweep object is gone, hence the guarded pointer.
    const auto ended = [self = QPointer<PanoramaSweep>(this), message](const TuneOutcome& outcome) {
        if (!self) {
            return;
        }
        // Trouble with the pass back is told only when the sweep has no message of its own, so the
        // first cause is not followed by a second.
        if (!outcome.Succeeded() && message.isEmpty()) {
            emit self->Message(FromStd(outcome.message));
        }
        // Unless a new sweep started meanwhile.
        if (!self->Running()) {
            emit self->RunningChanged(false);
        }
        if (!message.isEmpty()) {
            emit self->Message(message);
        }
    };
    const std::optional<double> clickedHz = std::exchange(clickedHz_, std::nullopt);
    // A stop before the first step of a later sweep leaves the board where that one ended.
    if (receiver_.Sweeping()) {
        // The panel's thread goes on while the pass back goes to the adapter.
        receiver_.EndSweep(clickedHz, ended);
    } else {
        ended({});
    }
}

// Runs a step on the panel's thread once the receiver is idle and blocks the worker until the step
// calls its finish, or until Abandon. Calling it from the panel's thread would wait for a step
// that thread could no longer run.
bool PanoramaSweep::OnPanelThreadUntil(std::function<void(StepDone)> start) {
    // Shared, and new for each call: a step that finishes after its worker gave up still has a
    // flag to write to, and cannot be mistaken for a later step.
    const auto finished = std::make_shared<bool>(false);  // under mutex_
    QMetaObject::invokeMethod(
        this,
        [this, start = std::move(start), finished] {
            receiver_.WhenIdle([this, self = QPointer<PanoramaSweep>(this), start, finished] {
                if (!self) {
                    return;
                }
                start([this, self, finished] {
                    if (!self) {
                        return;
                    }
                    {
                        // Changed under the mutex so that it cannot fall between the worker's test
                        // and its wait, where the wake-up would be lost.
                        const std::lock_guard lock(mutex_);
                        *finished = true;
                    }
                    wake_.notify_all();
                });
            });
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return *finished || abandoned_; });
    // A step that finished just as the sweep was abandoned still counts as done.
    return *finished;
}

void PanoramaSweep::Pause(int milliseconds) {
    std::unique_lock lock(mutex_);
    // Only Abandon cuts this short. A spurious wake-up goes on waiting, and an ordinary Stop lets
    // the settle time run out.
    wake_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return abandoned_; });
}

// The worker must not wait for the panel thread that is about to join it.
void PanoramaSweep::Abandon() {
    if (!Running()) {
        return;
    }
    stopping_ = true;
    runner_->RequestStop();
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    wake_.notify_all();
    // The wake-up above frees a worker waiting for a step or settling; one inside a capture waits
    // in the pipeline and needs this call. Without both, the join could last as long as those
    // waits.
    receiver_.Pipeline().CancelCapture();
    worker_.join();
    runner_.reset();
    // An abandoned Restore may not have returned the board, so it is given back here, without a
    // clicked frequency and with nobody left to hear the outcome.
    if (receiver_.Sweeping()) {
        receiver_.EndSweep(std::nullopt, [](const TuneOutcome&) {});
    }
}

}  // namespace quendal::receiver

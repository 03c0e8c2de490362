// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "dsp/Panorama.hpp"
#include "dsp/SweepPlan.hpp"
#include "dsp/SweepRunner.hpp"
#include "receiver/Receiver.hpp"
#include "receiver/SourceSettings.hpp"

namespace quendal::receiver {

// What the operator sets for the panorama, kept in the program's settings file.
struct PanoramaSettings {
    std::int32_t startKilohertz = dsp::kSweepLowestKilohertz;
    std::int32_t stopKilohertz = dsp::kSweepHighestKilohertz;
    // Empty: DefaultSettleMilliseconds of the running source.
    std::optional<int> settleMilliseconds;
    int averages = 1;  // spectra averaged per step

    bool operator==(const PanoramaSettings&) const = default;
};

inline constexpr int kMostPanoramaSettleMilliseconds = 2000;
inline constexpr int kMostPanoramaAverages = 100;

PanoramaSettings LoadPanoramaSettings(QSettings& settings);
void SavePanoramaSettings(QSettings& settings, const PanoramaSettings& panorama);

// How long after a pass the source's samples still show the old frequency:
// one block of the simulated board (rendered just before it is handed over);
// for a sound card, the input latency it reports and a margin for the board.
int DefaultSettleMilliseconds(SourceKind kind, double captureLatencySeconds);

// How Start() runs the sweeps.
struct SweepRepetition {
    // 0: one sweep after another until Stop() (the band view); else this many
    // passes over the range averaged into one panorama, then the end (quendalctl).
    std::size_t averagedSweeps = 0;
    std::size_t fftSize = 0;  // 0: SweepFftSize of the source's rate
};

// The panorama sweep of the band view: a worker thread runs the sweeps, one
// after another until Stop(). Each pass is queued to the panel's thread and
// made there through the receiver (so the panel and rig-control clients see
// it, no error box opens, and it never runs inside a handler), while the
// receiver refuses every other tuning; each capture takes the corrected
// samples the pipeline hands over after the pass has settled. At the end
// (stopped, failed or the source gone) the board returns to where it was, or
// goes where the operator clicked. Panel thread, but for the worker inside.
class PanoramaSweep : public QObject {
    Q_OBJECT
public:
    explicit PanoramaSweep(Receiver& receiver, QObject* parent = nullptr);
    ~PanoramaSweep() override;
    PanoramaSweep(const PanoramaSweep&) = delete;
    PanoramaSweep& operator=(const PanoramaSweep&) = delete;

    // Plans the range at the running source's rate and starts sweeping; false,
    // with the reason in Message, when there is no live source, the range
    // cannot be planned or a sweep runs.
    bool Start(const PanoramaSettings& settings, const SweepRepetition& repetition = {});
    // Ends the sweeps before the next step; the board returns to where it was.
    void Stop();
    // Ends the sweeps; the board goes to `hz`, as the operator's own tuning.
    void StopAndTuneTo(double hz);
    bool Running() const { return worker_.joinable(); }
    // The steps of the running plan (0 when none runs).
    std::size_t PlannedSteps() const { return plannedSteps_; }

signals:
    // Steps done of the current sweep.
    void Progress(int done, int total);
    // What a step measured, just before its Progress: its bins of the sweep's panorama.
    void StepMeasured(const dsp::PanoramaStretch& stretch);
    // A sweep's panorama: a complete one, or what a stopped or failed one measured.
    void PanoramaReady(const dsp::Panorama& panorama, bool complete);
    // Where that sweep's time went, over its `steps` steps, just before its PanoramaReady.
    void SweepTimed(const dsp::SweepTimings& timings, int steps);
    void RunningChanged(bool running);
    // A refusal or why the sweeps ended, for the status line.
    void Message(const QString& message);

private:
    class Board;
    // Worker: sweeps until stopped or failed, then hands the end to the panel thread.
    void Sweep(Board& board);
    void Finish(const QString& message);
    // Worker: runs `start` on the panel's thread once it is idle and waits
    // until it calls the `finish` it is given (perhaps later, from an event of
    // its own); false when the sweep is abandoned first.
    using StepDone = std::function<void()>;
    bool OnPanelThreadUntil(std::function<void(StepDone)> start);
    // Worker: waits `milliseconds`, less when the sweep is abandoned.
    void Pause(int milliseconds);
    void Abandon();

    Receiver& receiver_;
    std::unique_ptr<dsp::SweepRunner> runner_;
    std::size_t plannedSteps_ = 0;
    bool repeating_ = true;
    std::thread worker_;
    std::atomic<bool> stopping_{false};
    std::optional<double> clickedHz_;  // panel thread

    std::mutex mutex_;
    std::condition_variable wake_;
    bool abandoned_ = false;
};

}  // namespace quendal::receiver

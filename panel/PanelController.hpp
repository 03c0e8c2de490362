#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/ErrorBox.hpp"
#include "panel/Listeners.hpp"
#include "panel/PanelModel.hpp"
#include "tuning/Board.hpp"

namespace quendal::ui {

// Who asked: the operator sees failures in the error box, as for the panel's
// own buttons; anyone else gets them back in the outcome and no box opens.
enum class Origin { Operator, Remote };

enum class RequestStatus { Done, OutOfRange, Failed };

struct RequestOutcome {
    RequestStatus status = RequestStatus::Done;
    // The texts the error boxes would have shown, in order (remote requests only).
    std::vector<std::string> errors;

    bool Succeeded() const { return status == RequestStatus::Done; }
};

inline constexpr std::int32_t kInputCount = tuning::kInputCount;
inline constexpr std::int32_t kAttenuatorSteps = tuning::kAttenuatorSteps;
inline constexpr std::int32_t kAttenuatorStepDb = 10;

// The panel as numbers, for the programs beside the window: the network
// server and the band view. Requests do what the matching button does, or,
// for the receiver, change the board itself.
//
// Each request returns once its handler has run. A remote request's outcome
// also holds its passes' failures: with the passes on the device link's
// worker, the synchronous form waits for them (the panel's thread stands
// still meanwhile), the form with `done` hears of them when they come back
// (at once when passes run inside the handler, or for the operator).
class PanelController {
public:
    using Completion = std::function<void(RequestOutcome)>;

    PanelController(PanelModel& form, device::ErrorRoute& errors);
    PanelController(const PanelController&) = delete;
    PanelController& operator=(const PanelController&) = delete;

    // As a preset button holding `dialKHz`: the range widened, the position the
    // dial less the offset, one pass if it moved. Refused, sending and changing
    // nothing, when the position would leave the tunable range.
    RequestOutcome TuneDial(std::int32_t dialKHz, Origin origin);
    // The tuning position itself, for a receiver that finishes the tuning in
    // its own signal processing: the board widens its range to take it where
    // needed (the limit edits show the new limit) and tunes there, one pass
    // if it moved. Refused, sending and changing nothing, outside the
    // tunable range.
    RequestOutcome TuneToPosition(std::int32_t position, Origin origin);
    void TuneToPosition(std::int32_t position, Origin origin, Completion done);
    // Moves the tuning position as a step of the tuning bar does, clamped to its range.
    RequestOutcome StepTuning(std::int32_t deltaKHz, Origin origin);
    // 0..7 for "In1".."In8"; 0..2 for "0 dB", "-10 dB", "-20 dB".
    RequestOutcome SelectInput(std::int32_t index, Origin origin);
    RequestOutcome SelectAttenuator(std::int32_t index, Origin origin);
    void SelectInput(std::int32_t index, Origin origin, Completion done);
    void SelectAttenuator(std::int32_t index, Origin origin, Completion done);
    // Returns once every pass submitted has come back, the `done` of each request called:
    // for callers without an event loop to wait in.
    void FlushPasses() { form_.FlushPasses(); }

    std::int32_t TuningPositionKHz() const { return form_.TuningBar.Position(); }
    std::int32_t OffsetKHz() const { return form_.OffsetBar.Position(); }
    // The number the dial label shows: the tuned frequency rounded, plus the offset.
    std::int64_t DialKHz() const;
    // The exact frequency the synthesizer words tune to: the centre of the board's band.
    double TunedKHz() const;
    std::int32_t Input() const { return form_.SelectedInput(); }
    std::int32_t Attenuator() const { return form_.SelectedAttenuator(); }
    const tuning::Board& Board() const { return form_.Board(); }

    // Called once a handler has ended that changed the tuning, the offset, the
    // input or the attenuator, whoever caused it.
    [[nodiscard]] Subscription Subscribe(ListenerList::Listener listener) {
        return changeListeners_.Subscribe(std::move(listener));
    }

    // Called once a pass has gone to the adapter, whoever asked for it.
    [[nodiscard]] Subscription SubscribePassSent(ListenerList::Listener listener) {
        return form_.SubscribePassSent(std::move(listener));
    }

    bool Busy() const { return form_.Busy(); }
    void WhenIdle(PanelModel::Work work) { form_.WhenIdle(std::move(work)); }

private:
    struct State {
        std::int32_t position;
        std::int32_t offset;
        std::string dial;
        std::int32_t input;
        std::int32_t attenuator;
        friend bool operator==(const State&, const State&) = default;
    };
    State Current() const;
    RequestOutcome Run(Origin origin, const std::function<void()>& handler);
    // A request's synchronous form: `start` runs its form with `done`, which is awaited.
    RequestOutcome Await(const std::function<void(Completion)>& start);
    void Run(Origin origin, const std::function<void()>& handler, Completion done);
    // Runs a remote request's handler; its passes report to the request returned.
    std::shared_ptr<PassRequest> RunRemote(const std::function<void()>& handler);
    void NotifyIfChanged();

    PanelModel& form_;
    device::ErrorRoute& errors_;
    ListenerList changeListeners_;
    State last_;
    Subscription handlerEnd_;
};

}  // namespace quendal::ui

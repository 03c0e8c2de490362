/*
 * Turns requests to tune or to pick an input or attenuator into handlers run on the panel's form,
 * and reports how each ended. An operator's request is dispatched directly and is finished on
 * return. For another origin, errors are collected in a PassRequest, and the outcome is ready once
 * no pass is outstanding. Separately, the end of a handler triggers a comparison of the panel's
 * state with the last one seen, which tells the change listeners of a difference.
 */
#include "panel/PanelController.hpp"

#include <algorithm>
#include <optional>

#include "tuning/Synth.hpp"

namespace quendal::ui {
namespace {

bool Tunable(std::int64_t position) {
    return position >= tuning::kLowestPosition && position <= tuning::kHighestPosition;
}

}  // namespace

PanelController::PanelController(PanelModel& form, device::ErrorRoute& errors)
    : form_(form),
      errors_(errors),
      last_(Current()),
      handlerEnd_(form.SubscribeHandlerEnd([this] { NotifyIfChanged(); })) {}

PanelController::State PanelController::Current() const {
    return {form_.TuningBar.Position(), form_.OffsetBar.Position(), form_.Freq.Caption(),
            form_.SelectedInput(), form_.SelectedAttenuator()};
}

void PanelController::NotifyIfChanged() {
    const State now = Current();
    if (now == last_) {
        return;
    }
    // Stored before the listeners run, so a nested call compares with the new state and does not
    // announce it twice.
    last_ = now;
    changeListeners_.Notify();
}

// What the operator reads in the dial's label, without reading the label.
std::int64_t PanelController::DialKHz() const {
    return Board().DialKilohertz().value_or(0);
}

double PanelController::TunedKHz() const {
    return Board().TunedKilohertz().value_or(0.0);
}

namespace {

RequestOutcome OutcomeOf(const PassRequest& request) {
    RequestOutcome outcome;
    if (!request.errors.empty()) {
        outcome.status = RequestStatus::Failed;
        outcome.errors = request.errors;
    }
    return outcome;
}

}  // namespace

std::shared_ptr<PassRequest> PanelController::RunRemote(const std::function<void()>& handler) {
    auto request = std::make_shared<PassRequest>();
    device::CollectingErrorBox collected;
    {
        // Both guards end with this block, so errors are redirected and passes tied to the request
        // only while the handler is dispatched.
        const device::ErrorRoute::Redirect redirect(errors_, collected);
        const PanelModel::RequestScope scope(form_, request);
        form_.Dispatch(handler);
    }
    // Put in front, so the handler's own messages precede any that passes have already added.
    request->errors.insert(request->errors.begin(), collected.messages.begin(),
                           collected.messages.end());
    return request;
}

RequestOutcome PanelController::Run(Origin origin, const std::function<void()>& handler) {
    if (origin == Origin::Operator) {
        RequestOutcome outcome;
        if (!form_.Dispatch(handler)) {
            outcome.status = RequestStatus::Failed;
        }
        return outcome;
    }
    const std::shared_ptr<PassRequest> request = RunRemote(handler);
    // The outcome is read only after the flush, so errors of outstanding passes count too.
    if (request->outstanding > 0) {
        form_.FlushPasses();
    }
    return OutcomeOf(*request);
}

void PanelController::Run(Origin origin, const std::function<void()>& handler, Completion done) {
    if (origin == Origin::Operator) {
        done(Run(origin, handler));
        return;
    }
    const std::shared_ptr<PassRequest> request = RunRemote(handler);
    // With nothing outstanding, done runs before this method returns. Otherwise whenDone holds a
    // raw pointer, because a shared one stored inside the request would keep it alive forever.
    if (request->outstanding == 0) {
        done(OutcomeOf(*request));
        return;
    }
    // The passes keep the request alive until the last has come back.
    request->whenDone = [raw = request.get(), done = std::move(done)] { done(OutcomeOf(*raw)); };
}

RequestOutcome PanelController::TuneDial(std::int32_t dialKHz, Origin origin) {
    // The position is the dial less the offset: dial 7100 with offset 100 is checked as 7000.
    // Widening first keeps the subtraction from overflowing.
    if (!Tunable(static_cast<std::int64_t>(dialKHz) - OffsetKHz())) {
        return {RequestStatus::OutOfRange, {}};
    }
    return Run(origin, [this, dialKHz] { form_.PresetStep(dialKHz); });
}

RequestOutcome PanelController::Await(const std::function<void(Completion)>& start) {
    // Shared with the callback, so the slot lives as long as either side needs it.
    const auto outcome = std::make_shared<std::optional<RequestOutcome>>();
    start([outcome](RequestOutcome finished) { *outcome = std::move(finished); });
    // A request refused for its range has already filled the slot and needs no flush. value()
    // below throws if done has still not run.
    if (!*outcome) {
        FlushPasses();
    }
    return std::move(outcome->value());
}

RequestOutcome PanelController::TuneToPosition(std::int32_t position, Origin origin) {
    return Await([&](Completion done) { TuneToPosition(position, origin, std::move(done)); });
}

void PanelController::TuneToPosition(std::int32_t position, Origin origin, Completion done) {
    if (!Tunable(position)) {
        done({RequestStatus::OutOfRange, {}});
        return;
    }
    Run(
        origin, [this, position] { form_.TuneBoardTo(position); }, std::move(done));
}

RequestOutcome PanelController::StepTuning(std::int32_t deltaKHz, Origin origin) {
    return Run(origin, [this, deltaKHz] {
        const std::int64_t wanted = static_cast<std::int64_t>(TuningPositionKHz()) + deltaKHz;
        // A step past the end stops at the bar's limit instead of being refused: from 95 with a
        // maximum of 100, a step of 10 gives 100. The sum is 64-bit, and the clamped result fits
        // 32 bits again.
        const std::int64_t clamped =
            std::clamp<std::int64_t>(wanted, form_.TuningBar.Min(), form_.TuningBar.Max());
        form_.TuningBar.SetPosition(static_cast<std::int32_t>(clamped));
    });
}

RequestOutcome PanelController::SelectInput(std::int32_t index, Origin origin) {
    return Await([&](Completion done) { SelectInput(index, origin, std::move(done)); });
}

RequestOutcome PanelController::SelectAttenuator(std::int32_t index, Origin origin) {
    return Await([&](Completion done) { SelectAttenuator(index, origin, std::move(done)); });
}

void PanelController::SelectInput(std::int32_t index, Origin origin, Completion done) {
    // Indexes start at 0, so kInputCount itself is refused; done is still called, and the form is
    // left untouched.
    if (index < 0 || index >= kInputCount) {
        done({RequestStatus::OutOfRange, {}});
        return;
    }
    Run(
        origin, [this, index] { form_.InputClick(index); }, std::move(done));
}

void PanelController::SelectAttenuator(std::int32_t index, Origin origin, Completion done) {
    if (index < 0 || index >= kAttenuatorSteps) {
        done({RequestStatus::OutOfRange, {}});
        return;
    }
    Run(
        origin, [this, index] { form_.AttenuatorClick(index); }, std::move(done));
}

}  // namespace quendal::ui

/*
 * Turns numeric requests into handlers run on the panel model and reports how they ended.
 * Arguments with a fixed range are checked first, so a refused request never reaches the model.
 * When a handler ends, whoever started it, a fresh snapshot of the panel is compared with the last
 * one, and subscribers are told only if they differ.
 */
#include "panel/PanelController.hpp"

#include <algorithm>
#include <charconv>

#include "tuning/Synth.hpp"

namespace quendal::ui {
namespace {

bool Tunable(std::int64_t position) {
    return position >= tuning::kLowestPosition && position <= tuning::kHighestPosition;
}

}  // namespace

// The snapshot is taken before the subscription that compares against it. handlerEnd_ is declared
// last and so destroyed first, while the members its callback uses still exist.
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
    // Updated before notifying, so a handler ending inside a listener is compared with the state
    // already announced.
    last_ = now;
    changeListeners_.Notify();
}

// The label is what the operator reads, so clients read the same.
std::int64_t PanelController::DialKHz() const {
    const std::string& caption = form_.Freq.Caption();
    // Stays 0 when the caption does not begin with a number; text after the number is ignored.
    std::int64_t dial = 0;
    std::from_chars(caption.data(), caption.data() + caption.size(), dial);
    return dial;
}

double PanelController::TunedKHz() const {
    return tuning::TunedKilohertz(form_.Tuning().Words()).value_or(0.0);
}

// For the operator the result of Dispatch() decides the status; for a remote request the collected
// messages do.
RequestOutcome PanelController::Run(Origin origin, const std::function<void()>& handler) {
    RequestOutcome outcome;
    if (origin == Origin::Operator) {
        if (!form_.Dispatch(handler)) {
            outcome.status = RequestStatus::Failed;
        }
        return outcome;
    }
    device::CollectingErrorBox collected;
    {
        // The inner block ends the redirection before the messages are moved into the outcome.
        const device::ErrorRoute::Redirect redirect(errors_, collected);
        form_.Dispatch(handler);
    }
    if (!collected.messages.empty()) {
        outcome.status = RequestStatus::Failed;
        outcome.errors = std::move(collected.messages);
    }
    return outcome;
}

RequestOutcome PanelController::TuneDial(std::int32_t dialKHz, Origin origin) {
    // Subtracted in 64 bits, so an extreme dial value cannot overflow before the check. Dial 7100
    // with offset 48 checks position 7052.
    if (!Tunable(static_cast<std::int64_t>(dialKHz) - OffsetKHz())) {
        return {RequestStatus::OutOfRange, {}};
    }
    return Run(origin, [this, dialKHz] { form_.PresetStep(dialKHz); });
}

RequestOutcome PanelController::TuneToPosition(std::int32_t position, Origin origin) {
    if (!Tunable(position)) {
        return {RequestStatus::OutOfRange, {}};
    }
    return Run(origin, [this, position] {
        // With limits 5900..6200, position 6300 writes "6300" into the upper edit only.
        // PresetStep() takes a dial value, so the offset is added back.
        if (position < form_.TuningBar.Min()) {
            form_.LowerLimitEdit.SetText(std::to_string(position));
        }
        if (position > form_.TuningBar.Max()) {
            form_.UpperLimitEdit.SetText(std::to_string(position));
        }
        form_.PresetStep(position + OffsetKHz());
    });
}

RequestOutcome PanelController::StepTuning(std::int32_t deltaKHz, Origin origin) {
    return Run(origin, [this, deltaKHz] {
        // The sum is made in 64 bits and clamped before narrowing: at 6198 with maximum 6200, a
        // step of 5 ends at 6200. A step at the limit changes nothing but still counts as done.
        const std::int64_t wanted = static_cast<std::int64_t>(TuningPositionKHz()) + deltaKHz;
        const std::int64_t clamped =
            std::clamp<std::int64_t>(wanted, form_.TuningBar.Min(), form_.TuningBar.Max());
        form_.TuningBar.SetPosition(static_cast<std::int32_t>(clamped));
    });
}

RequestOutcome PanelController::SelectInput(std::int32_t index, Origin origin) {
    if (index < 0 || index >= kInputCount) {
        return {RequestStatus::OutOfRange, {}};
    }
    return Run(origin, [this, index] { form_.InputClick(index); });
}

RequestOutcome PanelController::SelectAttenuator(std::int32_t index, Origin origin) {
    if (index < 0 || index >= kAttenuatorSteps) {
        return {RequestStatus::OutOfRange, {}};
    }
    return Run(origin, [this, index] { form_.AttenuatorClick(index); });
}

}  // namespace quendal::ui

// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ReceiverRigBackend.hpp"

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

namespace quendal::remote {
namespace {

// Translates rig-control requests into calls on the receiver, and the receiver's state back into
// the protocol's values. Mode names and AGC values go through two tables that are searched in both
// directions. Dial, antenna and attenuation requests end in a callback, while the other setters
// return their status directly. Failure texts from either path gather in one shared list, which
// TakeErrors empties, so a caller that wants to tie texts to a request must collect them as that
// request finishes.
struct RigModeName {
    std::string_view name;
    receiver::Mode mode;
};

// The protocol's names for our modes; the first of each mode is the one clients read.
constexpr RigModeName kRigModeNames[] = {
    {"AM", receiver::Mode::AM},      {"USB", receiver::Mode::USB}, {"LSB", receiver::Mode::LSB},
    {"CW", receiver::Mode::CW},      {"FM", receiver::Mode::FM},   {"PKTUSB", receiver::Mode::USB},
    {"PKTLSB", receiver::Mode::LSB},
};

// Searched by preset in Level and by value in SetLevel. Each value and each preset stands in one
// row only, so a client reads back the number it set.
struct RigAgcPreset {
    rigctl::RigAgcValue value;
    receiver::Agc preset;
};

// The protocol's AGC values we have; superfast and auto we have not.
constexpr RigAgcPreset kRigAgcPresets[] = {
    {rigctl::RigAgcValue::Off, receiver::Agc::Off},
    {rigctl::RigAgcValue::Fast, receiver::Agc::Fast},
    {rigctl::RigAgcValue::Slow, receiver::Agc::Slow},
    {rigctl::RigAgcValue::User, receiver::Agc::User},
    {rigctl::RigAgcValue::Medium, receiver::Agc::Medium},
};

// The match is exact, including case. A name outside the table gives nullopt, which the mode
// setters turn into an invalid argument.
std::optional<receiver::Mode> ModeNamed(std::string_view name) {
    for (const RigModeName& named : kRigModeNames) {
        if (named.name == name) {
            return named.mode;
        }
    }
    return std::nullopt;
}

// As clients read a mode: the name they set last while the demodulator
// stays in that mode, otherwise the mode's first name.
rigctl::RigMode RigModeOf(receiver::Mode current, int passbandHz, const std::string& lastName) {
    rigctl::RigMode mode;
    mode.passbandHz = passbandHz;
    // An unknown or not yet set name gives nullopt, which equals no mode, so the table decides.
    // After PKTUSB is set, USB reads as PKTUSB; if the demodulator moves to LSB the answer is LSB,
    // and back in USB it is PKTUSB again, because the name is kept.
    if (ModeNamed(lastName) == current) {
        mode.name = lastName;
        return mode;
    }
    // Table order matters: USB stands before PKTUSB, so plain USB wins. A mode without a row
    // leaves the name empty.
    for (const RigModeName& named : kRigModeNames) {
        if (named.mode == current) {
            mode.name = std::string(named.name);
            break;
        }
    }
    return mode;
}

// Appends to the list instead of replacing it, so texts not yet collected from earlier requests
// survive.
rigctl::RigStatus Report(ui::RequestOutcome outcome, std::vector<std::string>& errors) {
    for (std::string& error : outcome.errors) {
        errors.push_back(std::move(error));
    }
    switch (outcome.status) {
        case ui::RequestStatus::Done:
            return rigctl::kRigOk;
        case ui::RequestStatus::OutOfRange:
            return rigctl::kRigInvalidArgument;
        case ui::RequestStatus::Failed:
            return rigctl::kRigIoError;
    }
    // Reached only by a status outside the cases above, which then counts as a failure.
    return rigctl::kRigIoError;
}

// Unlike a panel outcome, a tuning outcome can also be Busy and carries a separate message, which
// joins the texts depending on the status.
rigctl::RigStatus ReportTuning(receiver::TuneOutcome outcome, std::vector<std::string>& errors) {
    for (std::string& error : outcome.errors) {
        errors.push_back(std::move(error));
    }
    switch (outcome.status) {
        case receiver::TuneStatus::Done:
            return rigctl::kRigOk;
        case receiver::TuneStatus::OutOfRange:
            if (!outcome.message.empty()) {
                errors.push_back(outcome.message);
            }
            return rigctl::kRigInvalidArgument;
        case receiver::TuneStatus::Failed:
            if (errors.empty() && !outcome.message.empty()) {
                errors.push_back(outcome.message);
            }
            return rigctl::kRigIoError;
        case receiver::TuneStatus::Busy:
            errors.push_back(outcome.message);
            return rigctl::kRigNotAvailable;
    }
    return rigctl::kRigIoError;
}

}  // namespace

ui::PanelController::Completion ReceiverRigBackend::Reporting(Finished finished) const {
    return [errors = errors_, finished = std::move(finished)](ui::RequestOutcome outcome) {
        // Report runs before finished is called, so the callback can already collect this
        // request's texts with TakeErrors.
        finished(Report(std::move(outcome), *errors));
    };
}

void ReceiverRigBackend::SetDialFrequencyHz(double hz, Finished finished) {
    receiver_.TuneToHz(
        hz, ui::Origin::Remote,
        [errors = errors_, finished = std::move(finished)](receiver::TuneOutcome outcome) {
            finished(ReportTuning(std::move(outcome), *errors));
        });
}

std::int64_t ReceiverRigBackend::DialFrequencyHz() const {
    // Rounds to the nearest hertz; a cast would cut 7073999.9999 down to 7073999 instead of giving
    // 7074000.
    return std::llround(receiver_.DialHz());
}

void ReceiverRigBackend::SetAntenna(int antenna, Finished finished) {
    // Clients count antennas from 1 and the receiver its inputs from 0: antenna 1 is input 0.
    // Antenna() adds the 1 back, so both must change together.
    receiver_.SelectInput(antenna - 1, ui::Origin::Remote, Reporting(std::move(finished)));
}

int ReceiverRigBackend::Antenna() const {
    return receiver_.Input() + 1;
}

void ReceiverRigBackend::SetAttenuationDb(int db, Finished finished) {
    // The receiver takes a step index, not decibels. If the step were 10, 20 dB would select index
    // 2, while 25 dB would be refused instead of rounded. On refusal, finished runs before this
    // method returns, and no text is added.
    if (db % ui::kAttenuatorStepDb != 0) {
        finished(rigctl::kRigInvalidArgument);
        return;
    }
    receiver_.SelectAttenuator(db / ui::kAttenuatorStepDb, ui::Origin::Remote,
                               Reporting(std::move(finished)));
}

int ReceiverRigBackend::AttenuationDb() const {
    return receiver_.AttenuatorDb();
}

std::vector<rigctl::OfferedMode> ReceiverRigBackend::OfferedModes() const {
    std::vector<rigctl::OfferedMode> offered;
    for (const RigModeName& named : kRigModeNames) {
        rigctl::OfferedMode mode{std::string(named.name), {}};
        // The default width goes first and is skipped in the loop, so it appears once: a default
        // of 2400 among 1800, 2400 and 3000 gives 2400, 1800, 3000. Data modes get the same widths
        // as their sideband.
        const int usual = receiver::DefaultFilterWidthHz(named.mode);
        mode.passbandsHz.push_back(usual);
        for (const int width : receiver::FilterWidthsHz(named.mode)) {
            if (width != usual) {
                mode.passbandsHz.push_back(width);
            }
        }
        offered.push_back(std::move(mode));
    }
    return offered;
}

rigctl::RigStatus ReceiverRigBackend::SetMode(const rigctl::RigMode& mode) {
    // Looked up before anything is changed, so an unknown name leaves both the receiver and the
    // remembered name as they were.
    const std::optional<receiver::Mode> ours = ModeNamed(mode.name);
    if (!ours) {
        return rigctl::kRigInvalidArgument;
    }
    receiver_.SetModeAndPassband(*ours, static_cast<int>(mode.passbandHz));
    // The receiver is told only the sideband, so the client's own name has to be remembered here
    // for Mode().
    lastModeName_ = mode.name;
    return rigctl::kRigOk;
}

rigctl::RigMode ReceiverRigBackend::Mode() const {
    return RigModeOf(receiver_.Settings().CurrentMode(), receiver_.Settings().PassbandHz(),
                     lastModeName_);
}

rigctl::RigStatus ReceiverRigBackend::SetVfoBFrequencyHz(double hz) {
    // The sub-receiver hands its outcome back at once, so no callback is needed; the texts still
    // go to the shared list.
    return ReportTuning(receiver_.TuneSubReceiver(hz), *errors_);
}

std::int64_t ReceiverRigBackend::VfoBFrequencyHz() const {
    return std::llround(receiver_.SubReceiverHz());
}

rigctl::RigStatus ReceiverRigBackend::SetVfoBMode(const rigctl::RigMode& mode) {
    const std::optional<receiver::Mode> ours = ModeNamed(mode.name);
    if (!ours) {
        return rigctl::kRigInvalidArgument;
    }
    receiver_.SetSubReceiverMode(*ours, static_cast<int>(mode.passbandHz));
    // Kept apart from the main receiver's name, so PKTUSB on one VFO does not alter what the other
    // reads back.
    lastVfoBModeName_ = mode.name;
    return rigctl::kRigOk;
}

rigctl::RigMode ReceiverRigBackend::VfoBMode() const {
    return RigModeOf(receiver_.SubReceiverMode(), receiver_.SubReceiverPassbandHz(),
                     lastVfoBModeName_);
}

std::vector<rigctl::RigLevel> ReceiverRigBackend::OfferedLevels() const {
    // RawStrength and Strength can only be read; SetLevel answers them with not available.
    return {rigctl::RigLevel::Squelch, rigctl::RigLevel::NoiseReduction, rigctl::RigLevel::Agc,
            rigctl::RigLevel::RawStrength, rigctl::RigLevel::Strength};
}

std::vector<rigctl::RigFunction> ReceiverRigBackend::OfferedFunctions() const {
    return {rigctl::RigFunction::NoiseBlanker, rigctl::RigFunction::NoiseReduction,
            rigctl::RigFunction::AutoNotch};
}

double ReceiverRigBackend::Level(rigctl::RigLevel level) const {
    const receiver::ReceiverSettings& settings = receiver_.Settings();
    switch (level) {
        case rigctl::RigLevel::Squelch:
            // A squelch that is off reads as 0 whatever level is stored, matching SetLevel, where
            // 0 turns it off.
            return settings.SquelchOn() ? receiver::FractionOfRange(settings.SquelchLevelDb(),
                                                                    receiver_.SquelchRangeDb())
                                        : 0.0;
        case rigctl::RigLevel::NoiseReduction:
            return settings.NoiseReductionLevel();
        case rigctl::RigLevel::RawStrength:
            return receiver_.SignalDbfs();
        case rigctl::RigLevel::Strength:
            return receiver_.DbOverS9();
        case rigctl::RigLevel::Agc:
            for (const RigAgcPreset& named : kRigAgcPresets) {
                if (named.preset == settings.CurrentAgc()) {
                    return static_cast<double>(named.value);
                }
            }
            break;
    }
    return 0.0;
}

rigctl::RigStatus ReceiverRigBackend::SetLevel(rigctl::RigLevel level, double value) {
    switch (level) {
        case rigctl::RigLevel::Squelch:
            // As a squelch knob: fully open at 0.
            if (value > 0.0) {
                // The level is set before the squelch is switched on, so it does not come on at
                // the old threshold. A value of 0 or below switches it off and sets no level.
                receiver_.SetSquelchLevelDb(
                    receiver::LevelAtFraction(value, receiver_.SquelchRangeDb()));
            }
            receiver_.SetSquelchOn(value > 0.0);
            return rigctl::kRigOk;
        case rigctl::RigLevel::NoiseReduction:
            // Sets the strength only; switching noise reduction on or off goes through
            // SetFunction.
            receiver_.SetNoiseReductionLevel(value);
            return rigctl::kRigOk;
        case rigctl::RigLevel::Agc:
            for (const RigAgcPreset& named : kRigAgcPresets) {
                // Compared exactly, so a fraction between two values matches no row. Unmatched
                // values leave the AGC alone and report not available.
                if (static_cast<double>(named.value) == value) {
                    receiver_.SetAgc(named.preset);
                    return rigctl::kRigOk;
                }
            }
            return rigctl::kRigNotAvailable;
        case rigctl::RigLevel::RawStrength:
        case rigctl::RigLevel::Strength:
            break;
    }
    return rigctl::kRigNotAvailable;
}

bool ReceiverRigBackend::Function(rigctl::RigFunction function) const {
    // Read from the receiver on each call; no copy of these switches is kept here that could fall
    // out of step.
    const receiver::ReceiverSettings& settings = receiver_.Settings();
    switch (function) {
        case rigctl::RigFunction::NoiseBlanker:
            return settings.NoiseBlankerOn();
        case rigctl::RigFunction::NoiseReduction:
            return settings.NoiseReductionOn();
        case rigctl::RigFunction::AutoNotch:
            return settings.AutoNotchOn();
    }
    return false;
}

rigctl::RigStatus ReceiverRigBackend::SetFunction(rigctl::RigFunction function, bool on) {
    switch (function) {
        case rigctl::RigFunction::NoiseBlanker:
            receiver_.SetNoiseBlankerOn(on);
            break;
        case rigctl::RigFunction::NoiseReduction:
            receiver_.SetNoiseReductionOn(on);
            break;
        case rigctl::RigFunction::AutoNotch:
            receiver_.SetAutoNotchOn(on);
            break;
    }
    return rigctl::kRigOk;
}

std::vector<std::string> ReceiverRigBackend::TakeErrors() {
    // Empties the list itself and keeps the pointer. Callbacks still under way hold the same list,
    // so putting a new one in its place would lose their texts.
    return std::exchange(*errors_, {});
}

}  // namespace quendal::remote

// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ReceiverRigBackend.hpp"

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

namespace quendal::remote {
namespace {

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

std::optional<receiver::Mode> ModeNamed(std::string_view name) {
    for (const RigModeName& named : kRigModeNames) {
        if (named.name == name) {
            return named.mode;
        }
    }
    return std::nullopt;
}

}  // namespace

rigctl::RigStatus ReceiverRigBackend::Report(ui::RequestOutcome outcome) {
    for (std::string& error : outcome.errors) {
        errors_.push_back(std::move(error));
    }
    switch (outcome.status) {
        case ui::RequestStatus::Done:
            return rigctl::kRigOk;
        case ui::RequestStatus::OutOfRange:
            return rigctl::kRigInvalidArgument;
        case ui::RequestStatus::Failed:
            return rigctl::kRigIoError;
    }
    return rigctl::kRigIoError;
}

rigctl::RigStatus ReceiverRigBackend::SetDialFrequencyHz(double hz) {
    receiver::TuneOutcome outcome = receiver_.TuneToHz(hz, ui::Origin::Remote);
    for (std::string& error : outcome.errors) {
        errors_.push_back(std::move(error));
    }
    switch (outcome.status) {
        case receiver::TuneStatus::Done:
            return rigctl::kRigOk;
        case receiver::TuneStatus::OutOfRange:
            if (!outcome.message.empty()) {
                errors_.push_back(outcome.message);
            }
            return rigctl::kRigInvalidArgument;
        case receiver::TuneStatus::Failed:
            if (errors_.empty() && !outcome.message.empty()) {
                errors_.push_back(outcome.message);
            }
            return rigctl::kRigIoError;
        case receiver::TuneStatus::Busy:
            errors_.push_back(outcome.message);
            return rigctl::kRigNotAvailable;
    }
    return rigctl::kRigIoError;
}

std::int64_t ReceiverRigBackend::DialFrequencyHz() const {
    return std::llround(receiver_.DialHz());
}

rigctl::RigStatus ReceiverRigBackend::SetAntenna(int antenna) {
    return Report(receiver_.SelectInput(antenna - 1, ui::Origin::Remote));
}

int ReceiverRigBackend::Antenna() const {
    return receiver_.Input() + 1;
}

rigctl::RigStatus ReceiverRigBackend::SetAttenuationDb(int db) {
    if (db % ui::kAttenuatorStepDb != 0) {
        return rigctl::kRigInvalidArgument;
    }
    return Report(receiver_.SelectAttenuator(db / ui::kAttenuatorStepDb, ui::Origin::Remote));
}

int ReceiverRigBackend::AttenuationDb() const {
    return receiver_.AttenuatorDb();
}

std::vector<rigctl::OfferedMode> ReceiverRigBackend::OfferedModes() const {
    std::vector<rigctl::OfferedMode> offered;
    for (const RigModeName& named : kRigModeNames) {
        rigctl::OfferedMode mode{std::string(named.name), {}};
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
    const std::optional<receiver::Mode> ours = ModeNamed(mode.name);
    if (!ours) {
        return rigctl::kRigInvalidArgument;
    }
    receiver_.Settings().SetModeAndPassband(*ours, static_cast<int>(mode.passbandHz));
    lastModeName_ = mode.name;
    return rigctl::kRigOk;
}

rigctl::RigMode ReceiverRigBackend::Mode() const {
    const receiver::Mode current = receiver_.Settings().CurrentMode();
    rigctl::RigMode mode;
    mode.passbandHz = receiver_.Settings().PassbandHz();
    if (ModeNamed(lastModeName_) == current) {
        mode.name = lastModeName_;
        return mode;
    }
    for (const RigModeName& named : kRigModeNames) {
        if (named.mode == current) {
            mode.name = std::string(named.name);
            break;
        }
    }
    return mode;
}

std::vector<std::string> ReceiverRigBackend::TakeErrors() {
    return std::exchange(errors_, {});
}

}  // namespace quendal::remote

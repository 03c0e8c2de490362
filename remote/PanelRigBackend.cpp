/*
 * Carries rig-control requests to the panel controller and converts between the clients' units and
 * the controller's: hertz to whole kilohertz, antennas from 1 to inputs from 0, decibels to steps
 * of 10. The setters pass the outcome through Report, which turns it into a protocol status and
 * keeps its error texts until TakeErrors collects them.
 */
#include "remote/PanelRigBackend.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace quendal::remote {

rigctl::RigStatus PanelRigBackend::Report(ui::RequestOutcome outcome) {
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

rigctl::RigStatus PanelRigBackend::SetDialFrequencyHz(double hz) {
    // The dial moves in whole kilohertz, like a preset holding that value.
    const double kilohertz = std::round(hz / 1000.0);
    // Checked before the cast, since converting NaN or a value beyond the 32-bit range to an
    // integer is undefined.
    if (!std::isfinite(kilohertz) || kilohertz < std::numeric_limits<std::int32_t>::min() ||
        kilohertz > std::numeric_limits<std::int32_t>::max()) {
        return rigctl::kRigInvalidArgument;
    }
    return Report(controller_.TuneDial(static_cast<std::int32_t>(kilohertz), ui::Origin::Remote));
}

std::int64_t PanelRigBackend::DialFrequencyHz() const {
    return controller_.DialKHz() * 1000;
}

rigctl::RigStatus PanelRigBackend::SetAntenna(int antenna) {
    return Report(controller_.SelectInput(antenna - 1, ui::Origin::Remote));
}

int PanelRigBackend::Antenna() const {
    return controller_.Input() + 1;
}

rigctl::RigStatus PanelRigBackend::SetAttenuationDb(int db) {
    // 20 dB is step 2; 15 dB lies between steps and is refused rather than rounded.
    if (db % 10 != 0) {
        return rigctl::kRigInvalidArgument;
    }
    return Report(controller_.SelectAttenuator(db / 10, ui::Origin::Remote));
}

int PanelRigBackend::AttenuationDb() const {
    return controller_.Attenuator() * 10;
}

std::vector<std::string> PanelRigBackend::TakeErrors() {
    return std::exchange(errors_, {});
}

}  // namespace quendal::remote

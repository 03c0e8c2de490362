// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/MeterCalibrations.hpp"

#include <cmath>
#include <cstddef>

namespace quendal::receiver {
namespace {

// Numbered as the panel's buttons are: In1..In8, in the group they have always been kept in.
QString CalibrationKey(int input) {
    // The added one turns the zero-based index into the button's number: input 0 is kept as
    // receiver/meter_calibration_in1, input 7 as in8. Load and Save both build their keys here, so
    // a changed pattern loses sight of values already stored.
    return QStringLiteral("receiver/meter_calibration_in%1").arg(input + 1);
}

bool IsInput(int input) {
    return input >= 0 && input < kInputs;
}

}  // namespace

std::optional<double> MeterCalibrations::MeterCalibrationDb(int input) const {
    if (!IsInput(input)) {
        return std::nullopt;
    }
    return meterCalibrationDb_[static_cast<std::size_t>(input)];
}

bool MeterCalibrations::SetMeterCalibrationDb(int input, std::optional<double> offsetDb) {
    // An empty offset passes and clears the calibration; one that is given must be finite.
    if (!IsInput(input) || (offsetDb && !std::isfinite(*offsetDb))) {
        return false;
    }
    meterCalibrationDb_[static_cast<std::size_t>(input)] = offsetDb;
    return true;
}

void MeterCalibrations::Load(QSettings& settings) {
    for (int input = 0; input < kInputs; ++input) {
        bool valid = false;
        const double offset = settings.value(CalibrationKey(input)).toDouble(&valid);
        // A missing key or text that is no number leaves valid false, so the input becomes
        // uncalibrated instead of calibrated at 0 dB, replacing whatever was in memory.
        meterCalibrationDb_[static_cast<std::size_t>(input)] =
            valid && std::isfinite(offset) ? std::optional(offset) : std::nullopt;
    }
}

void MeterCalibrations::Save(QSettings& settings) const {
    for (int input = 0; input < kInputs; ++input) {
        if (const auto offset = meterCalibrationDb_[static_cast<std::size_t>(input)]) {
            settings.setValue(CalibrationKey(input), *offset);
        } else {
            // Without the removal a cleared calibration would return at the next Load.
            settings.remove(CalibrationKey(input));
        }
    }
}

}  // namespace quendal::receiver

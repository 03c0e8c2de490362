// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSettings>
#include <array>
#include <optional>

namespace quendal::receiver {

// The board's inputs, each with its own meter calibration.
inline constexpr int kInputs = 8;

// What belongs to the whole receiver, not to one channel, beside its source and corrections
// (SourceSettings): the meter's calibration on each input.
class MeterCalibrations {
public:
    // What to add to a reading in dBFS on input `input` (0..7) to get dBm; nothing until the
    // meter has been calibrated on that input.
    std::optional<double> MeterCalibrationDb(int input) const;
    // False, changing nothing, for an input the board has not or an offset that is no number.
    bool SetMeterCalibrationDb(int input, std::optional<double> offsetDb);

    void Load(QSettings& settings);
    void Save(QSettings& settings) const;

private:
    std::array<std::optional<double>, kInputs> meterCalibrationDb_{};
};

}  // namespace quendal::receiver

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quendal::operating {

// What a typed frequency comes to: the new dial, or a message why there is none.
struct TypedFrequency {
    std::optional<std::int64_t> dialHz;
    std::string message;  // empty when there is a dial
};

// Reads a frequency typed by the operator, independent of the locale:
//
//   [sign] number [unit]      spaces allowed before, after and between the parts
//
// - number: digits with at most one decimal separator, '.' or ',' ("7074.5",
//   "7074,5", ".5", "7."); no exponent, no grouping of thousands.
// - unit (any case): "Hz"; "k" or "kHz"; "M" or "MHz".
// - sign: '+' or '-' makes the number a step from `presentDialHz`; without a
//   unit a step is in Hz ("+5" is 5 Hz up, "-500" 500 Hz down, "+5k" 5 kHz up).
// - without sign and unit, the number is kHz when it has a decimal separator
//   or is below 100000, else Hz: "7074.5" and "14074" are kHz, "7074500" Hz.
// The result is rounded to the nearest Hz (halves away from zero) and must be
// above 0 Hz; anything else (empty, letters, two signs, two separators, a
// space inside the number, overflow) gives a message and no dial. The range of
// the receiver is not checked here.
TypedFrequency ParseTypedFrequency(std::string_view text, std::int64_t presentDialHz);

// The steps offered for tuning with the keyboard, smallest first: 1, 10, 100 Hz,
// 1 kHz, 5 kHz, 9 kHz (the medium-wave broadcast raster), 10 kHz, 100 kHz.
std::span<const std::int64_t> TuningStepsHz();

// A step as the operator reads it: "1 Hz", "100 Hz", "9 kHz", "1 MHz".
std::string TuningStepLabel(std::int64_t stepHz);

}  // namespace quendal::operating

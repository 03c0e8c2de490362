// SPDX-License-Identifier: GPL-3.0-or-later
#include "operating/TypedFrequency.hpp"

#include <array>
#include <limits>

namespace quendal::operating {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// A number of this many Hz or more without sign, unit or decimal separator is Hz.
constexpr std::uint64_t kHzFrom = 100000;
// Fraction digits that matter: 6 for Hz under MHz, one more for rounding.
constexpr int kFractionDigits = 7;

constexpr std::array<std::int64_t, 8> kSteps = {1, 10, 100, 1000, 5000, 9000, 10000, 100000};

// The length of the space at `at` (ASCII space or tab, or a no-break, narrow
// no-break or thin space as some keyboards and copies give), or 0.
std::size_t SpaceAt(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at);
    if (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) {
        return 1;
    }
    for (const std::string_view space : {"\xC2\xA0", "\xE2\x80\xAF", "\xE2\x80\x89"}) {
        if (rest.substr(0, space.size()) == space) {
            return space.size();
        }
    }
    return 0;
}

std::size_t SkipSpaces(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const std::size_t space = SpaceAt(text, at);
        if (space == 0) {
            break;
        }
        at += space;
    }
    return at;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsSeparator(char c) {
    return c == '.' || c == ',';
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Quoted(std::string_view text) {
    const std::size_t first = SkipSpaces(text, 0);
    std::size_t last = text.size();
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) {
        --last;
    }
    text = text.substr(first, last - first);
    constexpr std::size_t kLongest = 40;
    // Appended piece by piece: GCC 12 at -O3 warns falsely about "..." + string.
    std::string quoted(1, '"');
    quoted.append(text.substr(0, kLongest));
    quoted.append(text.size() > kLongest ? "...\"" : "\"");
    return quoted;
}

TypedFrequency Refuse(std::string message) {
    return TypedFrequency{std::nullopt, std::move(message)};
}

// The multiplier of a unit written in any case, or 0.
std::int64_t UnitMultiplier(std::string_view unit) {
    std::string lower;
    for (const char c : unit) {
        lower += Lower(c);
    }
    if (lower == "hz") {
        return 1;
    }
    if (lower == "k" || lower == "khz") {
        return 1000;
    }
    if (lower == "m" || lower == "mhz") {
        return 1000000;
    }
    return 0;
}

}  // namespace

TypedFrequency ParseTypedFrequency(std::string_view text, std::int64_t presentDialHz) {
    std::size_t at = SkipSpaces(text, 0);
    if (at == text.size()) {
        return Refuse("Type a frequency, e.g. 7074.5 (kHz), 7.0745M, 7074500 (Hz) or +5k");
    }

    int sign = 0;
    if (text[at] == '+' || text[at] == '-') {
        sign = text[at] == '+' ? 1 : -1;
        at = SkipSpaces(text, at + 1);
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            return Refuse("Only one sign, + or -, may stand before the number: " + Quoted(text));
        }
    }

    // The number: whole part (checked against overflow), fraction digits.
    std::uint64_t whole = 0;
    bool overflow = false;
    bool separator = false;
    int digits = 0;
    int fractionDigits = 0;
    std::uint64_t fraction = 0;  // the first kFractionDigits, padded below
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (IsDigit(c)) {
            ++digits;
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (!separator) {
                if (whole > (static_cast<std::uint64_t>(kMax) - digit) / 10) {
                    overflow = true;
                } else {
                    whole = whole * 10 + digit;
                }
            } else if (fractionDigits < kFractionDigits) {
                fraction = fraction * 10 + digit;
                ++fractionDigits;
            }
        } else if (IsSeparator(c)) {
            if (separator) {
                return Refuse("More than one decimal separator in " + Quoted(text));
            }
            separator = true;
        } else {
            break;
        }
    }
    if (digits == 0) {
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            return Refuse("Only one sign, + or -, may stand before the number: " + Quoted(text));
        }
        return Refuse(Quoted(text) + " is not a frequency: it has no number");
    }
    for (int i = fractionDigits; i < kFractionDigits; ++i) {
        fraction *= 10;
    }

    at = SkipSpaces(text, at);
    if (at < text.size() && (IsDigit(text[at]) || IsSeparator(text[at]))) {
        return Refuse("A space inside the number " + Quoted(text));
    }

    const std::size_t unitStart = at;
    while (at < text.size() && IsLetter(text[at])) {
        ++at;
    }
    const std::string_view unit = text.substr(unitStart, at - unitStart);
    std::int64_t multiplier = 0;
    if (!unit.empty()) {
        multiplier = UnitMultiplier(unit);
        if (multiplier == 0) {
            return Refuse("Unknown unit \"" + std::string(unit) + "\": use Hz, k or kHz, M or MHz");
        }
    } else if (sign != 0) {
        multiplier = 1;  // a step without a unit is in Hz
    } else {
        multiplier = (separator || (!overflow && whole < kHzFrom)) ? 1000 : 1;
    }
    at = SkipSpaces(text, at);
    if (at < text.size()) {
        if (text[at] == '+' || text[at] == '-') {
            return Refuse("Only one sign, + or -, may stand before the number: " + Quoted(text));
        }
        return Refuse("Unexpected \"" + std::string(text.substr(at)) + "\" after the frequency " +
                      Quoted(text.substr(0, at)));
    }

    // Hz = whole * multiplier + the fraction, rounded half away from zero.
    // fraction / 10^7 of the unit is fraction * multiplier / 10^6 tenths of Hz.
    const std::uint64_t tenths =
        fraction * static_cast<std::uint64_t>(multiplier) / 1000000;  // < 10^8
    const std::uint64_t fractionHz = tenths / 10 + (tenths % 10 >= 5 ? 1 : 0);
    const std::string tooLarge = Quoted(text) + " is too large a frequency";
    if (overflow || whole > static_cast<std::uint64_t>(kMax / multiplier)) {
        return Refuse(tooLarge);
    }
    const auto wholeHz = static_cast<std::int64_t>(whole) * multiplier;
    if (wholeHz > kMax - static_cast<std::int64_t>(fractionHz)) {
        return Refuse(tooLarge);
    }
    const std::int64_t magnitude = wholeHz + static_cast<std::int64_t>(fractionHz);

    std::int64_t result = magnitude;
    if (sign > 0) {
        if (presentDialHz > kMax - magnitude) {
            return Refuse(tooLarge);
        }
        result = presentDialHz + magnitude;
    } else if (sign < 0) {
        // magnitude <= kMax, so the difference fits whenever presentDialHz >= 0;
        // a negative present dial cannot come from the receiver but is handled.
        if (presentDialHz < std::numeric_limits<std::int64_t>::min() + magnitude) {
            return Refuse("The frequency must be above 0 Hz");
        }
        result = presentDialHz - magnitude;
    }
    if (result <= 0) {
        return Refuse("The frequency must be above 0 Hz; " + Quoted(text) + " gives " +
                      std::to_string(result) + " Hz");
    }
    return TypedFrequency{result, {}};
}

std::span<const std::int64_t> TuningStepsHz() {
    return kSteps;
}

std::string TuningStepLabel(std::int64_t stepHz) {
    if (stepHz >= 1000000 && stepHz % 1000000 == 0) {
        return std::to_string(stepHz / 1000000) + " MHz";
    }
    if (stepHz >= 1000 && stepHz % 1000 == 0) {
        return std::to_string(stepHz / 1000) + " kHz";
    }
    return std::to_string(stepHz) + " Hz";
}

}  // namespace quendal::operating

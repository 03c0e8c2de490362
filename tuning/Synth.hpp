#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quendal::tuning {

// The clock generator's PLL numerator, denominator and output divider.
struct SynthWords {
    std::int32_t PllP = 0;
    std::int32_t PllQ = 0;
    std::int32_t PllDivider = 0;

    friend bool operator==(const SynthWords&, const SynthWords&) = default;
};

inline constexpr std::int32_t kLowestPosition = 20;
inline constexpr std::int32_t kHighestPosition = 30000;
inline constexpr std::int32_t kFirstSearchedPosition = 2001;
inline constexpr std::int32_t kReferenceKilohertz = 10000;

inline constexpr std::int32_t kSearchQLow = 10;
inline constexpr std::int32_t kSearchQHigh = 100;
inline constexpr std::int32_t kSearchPLow = 500;
inline constexpr std::int32_t kSearchPHigh = 2000;

// Divider and Q order of a searched range.
struct SearchRange {
    std::int32_t divider;
    bool qDescending;
};

// The searched range that holds the position (2001..30000 only).
SearchRange SearchRangeFor(std::int32_t position);

// The pair the rule picks for a position in 2001..30000: the closest
// 10000 * P / (Q * D) to 4 * position, the first met in the range's order on a
// tie. Evaluated exactly in integers, trying only the nearest P for each Q.
SynthWords SearchPair(std::int32_t position);

// Sets the words for a position in 20..30000; any other position leaves them.
void ComputeSynth(std::int32_t position, SynthWords& words);

// The tuned frequency rounded to whole kHz (ties to even), by the formula that
// the position selects; nothing when the words cannot be evaluated (all zero
// before the first tuning).
std::optional<std::int64_t> DialKilohertz(std::int32_t position, const SynthWords& words);

// The frequency the words tune the board to, unrounded: the centre of what it
// receives. Bit 7 of the divider, not a position, picks the formula, as in the generator.
std::optional<double> TunedKilohertz(const SynthWords& words);

// The frequency label's text: the dial value plus the offset, then " kHz".
std::string DialFrequency(std::int32_t position, std::int32_t offset, const SynthWords& words);

// Exact integer quotient rounded to nearest, ties to even (both operands positive).
std::int64_t DivideRoundHalfEven(std::int64_t numerator, std::int64_t denominator);

}  // namespace quendal::tuning

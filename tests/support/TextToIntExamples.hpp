/*
 * A constant table of parsing cases that tests can loop over, each pairing an input text with the
 * number expected and with whether all of it was accepted.
 */
#pragma once

#include <cstdint>

namespace quendal::testing {

// Worked examples of the text-to-number rules: the text, its value, and
// whether the whole text was a number.
struct TextToIntExample {
    const char* text;
    std::int32_t value;
    bool whole;
};

// Rejected texts still have an exact value. "-12a" gives 12, without its sign, while "-2147483649"
// wraps and is negated to INT32_MAX. "4294967295" keeps its first nine digits, and "$100000000"
// its first eight hex digits.
inline constexpr TextToIntExample kTextToIntExamples[] = {
    {"6075", 6075, true},
    {"  6075", 6075, true},
    {"+6075", 6075, true},
    {"-20", -20, true},
    {"00012", 12, true},
    {"$1F", 31, true},
    {"x1F", 31, true},
    {"X1f", 31, true},
    {"0x1f", 31, true},
    {"0X1F", 31, true},
    {"$FFFFFFFF", -1, true},
    {"$7fffffff", INT32_MAX, true},
    {"2147483647", INT32_MAX, true},
    {"-2147483648", INT32_MIN, true},
    {"0", 0, true},
    {"-0", 0, true},
    {"", 0, false},
    {"   ", 0, false},
    {"\t5", 0, false},
    {"6075 kHz", 6075, false},
    {"6063 ", 6063, false},
    {"12.5", 12, false},
    {"-12a", 12, false},
    {"abc", 0, false},
    {"-$10", 0, false},
    {"+x10", 0, false},
    {"-", 0, false},
    {"$", 0, false},
    {"0x", 0, false},
    {"$1G", 1, false},
    {"2147483648", INT32_MIN, false},
    {"2147483649", -2147483647, false},
    {"-2147483649", INT32_MAX, false},
    {"99999999999", 999999999, false},
    {"4294967295", 429496729, false},
    {"$100000000", 0x10000000, false},
    {"$FFFFFFFFF", -1, false},
};

}  // namespace quendal::testing

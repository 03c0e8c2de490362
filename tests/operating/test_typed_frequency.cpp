// SPDX-License-Identifier: GPL-3.0-or-later
// Typed frequencies: a table of texts and the dial or message each gives.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "operating/TypedFrequency.hpp"

namespace quendal::operating {
namespace {

// Signed rows of the table step from this dial, so their results depend on it: "+5k" gives 7074000
// + 5000 = 7079000, and "-7073999" gives 1, the lowest dial accepted. Changing it means working
// out those rows again.
constexpr std::int64_t kPresent = 7074000;

// 0 can stand for a refusal because no accepted text gives it: "0.4 Hz" rounds to 0 and is
// refused. A refusal row must name a part of its message, since searching for an empty text
// succeeds in any message.
struct Typed {
    const char* text;
    std::int64_t dialHz;     // 0: refused
    const char* messageHas;  // for a refusal: a part of its message
};

// The first three tests walk these rows, so a new one is checked for its value, its message and
// its independence of the locale. The rows near 9223372036854775807 need exact arithmetic: a
// double cannot hold that number, yet "9223372036854775.807k" must give it to the last Hz. Limits
// come in pairs, as "99999" (kHz, 99999000) and "100000" (Hz, 100000).
const Typed kTable[] = {
    // A number without unit: kHz with a decimal separator or below 100000, else Hz.
    {"7074.5", 7074500, ""},
    {"7074,5", 7074500, ""},
    {"7074", 7074000, ""},
    {"14074", 14074000, ""},
    {"99999", 99999000, ""},
    {"100000", 100000, ""},
    {"7074500", 7074500, ""},
    {"30000000", 30000000, ""},
    {"150000.0", 150000000, ""},
    {"7074.", 7074000, ""},
    {".5", 500, ""},
    {"0,5", 500, ""},
    {"77.5", 77500, ""},
    {"007074", 7074000, ""},
    // Units, in any case, with or without a space.
    {"7.0745M", 7074500, ""},
    {"7.0745 MHz", 7074500, ""},
    {"7,0745 mhz", 7074500, ""},
    {"7.0745m", 7074500, ""},
    {"14074k", 14074000, ""},
    {"14074 kHz", 14074000, ""},
    {"14074 KHZ", 14074000, ""},
    {"7074500Hz", 7074500, ""},
    {"7074500 hz", 7074500, ""},
    {"100 Hz", 100, ""},
    {"1M", 1000000, ""},
    {"0.0775 MHz", 77500, ""},
    // Rounded to the nearest Hz, halves away from zero.
    {"7.07450049M", 7074500, ""},
    {"7.0745005M", 7074501, ""},
    {"1.4999 Hz", 1, ""},
    {"1.5 Hz", 2, ""},
    {"7074.5004", 7074500, ""},
    {"66.6666667", 66667, ""},
    // Steps from the present dial: Hz without a unit.
    {"+5k", 7079000, ""},
    {"-500", 7073500, ""},
    {"+5", 7074005, ""},
    {"- 1.5 kHz", 7072500, ""},
    {"+0,1M", 7174000, ""},
    {"+0", 7074000, ""},
    {"-7073999", 1, ""},
    // Spaces around and between the parts.
    {"  7074.5  ", 7074500, ""},
    {"\t14074\tkHz\t", 14074000, ""},
    {"7074\xC2\xA0kHz", 7074000, ""},
    // Refused.
    {"", 0, "Type a frequency"},
    {"   ", 0, "Type a frequency"},
    {"abc", 0, "no number"},
    {"k", 0, "no number"},
    {"-", 0, "no number"},
    {".", 0, "no number"},
    {"nan", 0, "no number"},
    {"NaN", 0, "no number"},
    {"inf", 0, "no number"},
    {"--5", 0, "one sign"},
    {"+-5", 0, "one sign"},
    {"+ -5", 0, "one sign"},
    {"5-", 0, "one sign"},
    {"7.0.1", 0, "than one decimal separator"},
    {"7,074.5", 0, "than one decimal separator"},
    {"7 074", 0, "space inside the number"},
    {"7074 .5", 0, "space inside the number"},
    {"7074x", 0, "Unknown unit \"x\""},
    {"7074 GHz", 0, "Unknown unit \"GHz\""},
    {"7e6", 0, "Unknown unit \"e\""},
    {"7k5", 0, "Unexpected \"5\""},
    {"7074 kHz!", 0, "Unexpected \"!\""},
    {"0", 0, "above 0 Hz"},
    {"0.0", 0, "above 0 Hz"},
    {"0.4 Hz", 0, "above 0 Hz"},
    {"-7074000", 0, "above 0 Hz"},
    {"-8M", 0, "above 0 Hz"},
    {"99999999999999999999", 0, "too large"},
    {"9223372036854775807", 9223372036854775807, ""},
    {"9223372036854775808", 0, "too large"},
    {"9223372036854775.807k", 9223372036854775807, ""},
    {"9223372036854775.808k", 0, "too large"},
    {"9223372036854M", 9223372036854000000, ""},
    {"9223372036855M", 0, "too large"},
    {"+9223372036854775807", 0, "too large"},
};

TEST(TypedFrequency, TableOfTexts) {
    for (const Typed& row : kTable) {
        const TypedFrequency result = ParseTypedFrequency(row.text, kPresent);
        if (row.dialHz != 0) {
            EXPECT_EQ(result.dialHz, std::optional<std::int64_t>(row.dialHz))
                << "\"" << row.text << "\": " << result.message;
            EXPECT_EQ(result.message, "") << "\"" << row.text << "\"";
        } else {
            EXPECT_EQ(result.dialHz, std::nullopt) << "\"" << row.text << "\"";
            EXPECT_NE(result.message.find(row.messageHas), std::string::npos)
                << "\"" << row.text << "\" gave \"" << result.message << "\"";
        }
    }
}

TEST(TypedFrequency, EveryRefusalSaysWhy) {
    for (const Typed& row : kTable) {
        const TypedFrequency result = ParseTypedFrequency(row.text, kPresent);
        // Both sides must agree, so a result with a dial and a message fails here, and so does one
        // with neither.
        EXPECT_EQ(result.dialHz.has_value(), result.message.empty()) << "\"" << row.text << "\"";
    }
}

// A locale with a decimal comma changes nothing.
TEST(TypedFrequency, IndependentOfTheLocale) {
    // With a null name setlocale only reports the current locale. The text is copied because later
    // calls to setlocale may overwrite it.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    bool switched = false;
    // setlocale returns null and changes nothing for a name that is not installed, so the first
    // one available stays in force.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            switched = true;
            break;
        }
    }
    for (const Typed& row : kTable) {
        const TypedFrequency result = ParseTypedFrequency(row.text, kPresent);
        // A refusal becomes 0 here, the same mark the table uses. EXPECT rather than ASSERT keeps
        // a wrong row from leaving the test before the locale is put back.
        EXPECT_EQ(result.dialHz.value_or(0), row.dialHz) << "\"" << row.text << "\"";
    }
    // The locale belongs to the whole process, so it is restored before GTEST_SKIP returns from
    // the test; otherwise later tests would run under it.
    std::setlocale(LC_ALL, before.c_str());
    if (!switched) {
        GTEST_SKIP() << "no locale with a decimal comma installed; checked under the C locale";
    }
}

TEST(TypedFrequency, StepsFromASmallOrLargeDial) {
    EXPECT_EQ(ParseTypedFrequency("+1", 1).dialHz, 2);
    EXPECT_EQ(ParseTypedFrequency("-1", 1).dialHz, std::nullopt);
    EXPECT_EQ(ParseTypedFrequency("-1", 2).dialHz, 1);
    EXPECT_EQ(ParseTypedFrequency("+1", 9223372036854775806).dialHz, 9223372036854775807);
    // The sum would be one more than the largest 64-bit value, so a refusal is expected instead of
    // a wrapped dial.
    EXPECT_EQ(ParseTypedFrequency("+2", 9223372036854775806).dialHz, std::nullopt);
    // Absolute texts ignore the present dial.
    EXPECT_EQ(ParseTypedFrequency("7074.5", 0).dialHz, 7074500);
    EXPECT_EQ(ParseTypedFrequency("7074.5", -5).dialHz, 7074500);
}

TEST(TuningSteps, TheListOffered) {
    // begin and end come from two separate calls, so TuningStepsHz has to hand out the same
    // storage both times.
    const std::vector<std::int64_t> steps(TuningStepsHz().begin(), TuningStepsHz().end());
    EXPECT_EQ(steps, (std::vector<std::int64_t>{1, 10, 100, 1000, 5000, 9000, 10000, 100000}));
    std::vector<std::string> labels;
    for (const std::int64_t step : steps) {
        labels.push_back(TuningStepLabel(step));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"1 Hz", "10 Hz", "100 Hz", "1 kHz", "5 kHz",
                                                "9 kHz", "10 kHz", "100 kHz"}));
    // A label takes the largest unit that divides the step evenly: 1000000 is 1 MHz, but 1500 is
    // no whole number of kHz and stays in Hz.
    EXPECT_EQ(TuningStepLabel(1000000), "1 MHz");
    EXPECT_EQ(TuningStepLabel(1500), "1500 Hz");
}

}  // namespace
}  // namespace quendal::operating

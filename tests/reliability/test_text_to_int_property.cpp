// SPDX-License-Identifier: GPL-3.0-or-later
// TextToInt against a plain reference on random texts: texts built from the
// characters that matter to it, and texts around well-formed numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "TextToIntExamples.hpp"
#include "TextToIntReference.hpp"
#include "panel/TextToInt.hpp"

namespace quendal::reliability {
namespace {

// Feeds the same random texts to TextToInt and to a reference implementation and reports each text
// where the number or the success flag differs. One generator supplies both kinds of text, so text
// #n depends on every draw before it and is reproduced by running from the start. The reference is
// itself held against fixed examples in a second test.
constexpr std::uint32_t kSeed = 20240611;
constexpr int kRandomTexts = 200000;

std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    // Unsigned matters here: a negative char would widen to an int that prints as eight hex
    // digits, too long for the buffer, while 0..255 gives two.
    for (const unsigned char c : text) {
        if (c >= 32 && c < 127) {
            quoted += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            quoted += escaped;
        }
    }
    return quoted + "\"";
}

// Mostly the characters the rules name, now and then anything at all.
std::string RandomText(std::mt19937& random) {
    // Space, 0 and x stand in the list twice and so come up twice as often as the rest, which
    // makes blanks and hex prefixes likelier.
    static const std::string kAlphabet = "0123456789  -+$xXabcdefABCDEFgG.\t0x";
    std::uniform_int_distribution<int> length(0, 14);
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string text;
    for (int n = length(random); n > 0; --n) {
        text += percent(random) < 5 ? static_cast<char>(anyByte(random)) : kAlphabet[pick(random)];
    }
    return text;
}

// A number in one of the accepted forms, sometimes with blanks before it or
// something after it, around the 32-bit limits as often as not.
std::string RandomNumberText(std::mt19937& random) {
    // Besides the limits themselves, the list holds values one digit short of them: 214748364
    // times ten is just below 2^31, and 268435456 times sixteen is 2^32.
    static const std::int64_t kEdges[] = {0,          1,          214748364,  214748365,
                                          268435455,  268435456,  2147483647, 2147483648,
                                          2147483649, 4294967295, 4294967296, 99999999999};
    std::uniform_int_distribution<int> percent(0, 99);
    std::int64_t magnitude;
    if (percent(random) < 50) {
        std::uniform_int_distribution<std::size_t> edge(0, std::size(kEdges) - 1);
        std::uniform_int_distribution<int> nudge(-2, 2);
        // Clamped because edge 0 with a nudge of -2 would go negative, giving "--2" in the minus
        // form and sixteen hex digits in the hex forms.
        magnitude = std::max<std::int64_t>(0, kEdges[edge(random)] + nudge(random));
    } else {
        magnitude = std::uniform_int_distribution<std::int64_t>(0, 99999999999)(random);
    }
    char body[32];
    switch (percent(random) % 6) {
        case 0:
            std::snprintf(body, sizeof body, "%lld", static_cast<long long>(magnitude));
            break;
        case 1:
            std::snprintf(body, sizeof body, "-%lld", static_cast<long long>(magnitude));
            break;
        case 2:
            // The width of 1 to 4 adds leading zeros to small numbers only: 7 at width 4 becomes
            // "+0007", while 12345 stays "+12345".
            std::snprintf(body, sizeof body, "+%0*lld", percent(random) % 4 + 1,
                          static_cast<long long>(magnitude));
            break;
        case 3:
            std::snprintf(body, sizeof body, "$%llX", static_cast<unsigned long long>(magnitude));
            break;
        case 4:
            std::snprintf(body, sizeof body, "0x%llx", static_cast<unsigned long long>(magnitude));
            break;
        default:
            std::snprintf(body, sizeof body, "X%llx", static_cast<unsigned long long>(magnitude));
            break;
    }
    std::string text(static_cast<std::size_t>(percent(random) % 3), ' ');
    text += body;
    if (percent(random) < 20) {
        // The tail may be empty or begin with digits, so the text can still be a whole number,
        // perhaps a longer one than was drawn.
        text += RandomText(random);
    }
    return text;
}

TEST(TextToIntProperty, AgreesWithTheReferenceOnRandomTexts) {
    std::mt19937 random(kSeed);
    int mismatches = 0;
    // Stops after ten mismatches, so that a broken rule does not flood the log with thousands of
    // failures.
    for (int n = 0; n < kRandomTexts && mismatches < 10; ++n) {
        const std::string text = n % 2 == 0 ? RandomText(random) : RandomNumberText(random);
        const ui::TextToIntResult actual = ui::TextToInt(text);
        const ReferenceResult expected = ReferenceTextToInt(text);
        // The value is compared even when both sides reject the text, so what comes back for a
        // malformed number is checked too.
        if (actual.value != expected.value || actual.wholeTextIsNumber != expected.whole) {
            ++mismatches;
            ADD_FAILURE() << "seed " << kSeed << ", text #" << n << " " << Quoted(text) << ": got "
                          << actual.value << (actual.wholeTextIsNumber ? "" : " (failed)")
                          << ", expected " << expected.value << (expected.whole ? "" : " (failed)");
        }
    }
}

// The reference itself against the worked examples of the rules, so that the
// random comparison measures against the right thing.
TEST(TextToIntProperty, ReferenceGivesTheWorkedExamples) {
    for (const testing::TextToIntExample& c : testing::kTextToIntExamples) {
        const ReferenceResult result = ReferenceTextToInt(c.text);
        // EXPECT rather than ASSERT lets the remaining examples run after one fails.
        EXPECT_EQ(result.value, c.value) << Quoted(c.text);
        EXPECT_EQ(result.whole, c.whole) << Quoted(c.text);
    }
}

}  // namespace
}  // namespace quendal::reliability

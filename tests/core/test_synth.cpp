/*
 * Pins down the path from a position to the synthesizer words, and from those words to the dial
 * text. ComputeSynth fills the words and DialFrequency reads them back, so the table cases run
 * both on one SynthWords in that order. The dial shows what the words yield, which can differ from
 * the position: 4001 reads 4000 kHz.
 */
#include <gtest/gtest.h>

#include "tuning/Synth.hpp"

namespace quendal::tuning {
namespace {

// ComputeSynth leaves the words alone outside 20..30000, so `before` supplies the earlier words
// that such a row expects to find again.
struct WordsCase {
    std::int32_t before;  // tuned first, or 0 for none
    std::int32_t position;
    SynthWords words;
    const char* dial;
};

class WordsTable : public ::testing::TestWithParam<WordsCase> {};

TEST_P(WordsTable, WordsAndDialText) {
    const WordsCase& c = GetParam();
    SynthWords words;
    if (c.before != 0) {
        ComputeSynth(c.before, words);
    }
    ComputeSynth(c.position, words);
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(DialFrequency(c.position, 0, words), c.dial);
}

// Words are listed as P, Q, divider. From 60 up the dial is 10000 * P / (4 * Q * divider): 6063
// gives 19160000 / 3160 = 6063.3. Below 60 it is 2500 over the divider's low seven bits: 20 gives
// 253 & 0x7F = 125, so 20 kHz.
INSTANTIATE_TEST_SUITE_P(
    Positions, WordsTable,
    ::testing::Values(
        WordsCase{20, 19, {1000, 40, 253}, "20 kHz"}, WordsCase{0, 20, {1000, 40, 253}, "20 kHz"},
        WordsCase{0, 40, {1000, 40, 190}, "40 kHz"}, WordsCase{0, 55, {1000, 40, 173}, "56 kHz"},
        WordsCase{0, 56, {1000, 40, 173}, "56 kHz"}, WordsCase{0, 59, {1000, 40, 170}, "60 kHz"},
        WordsCase{0, 60, {120, 40, 125}, "60 kHz"}, WordsCase{0, 800, {1600, 40, 125}, "800 kHz"},
        WordsCase{0, 801, {801, 50, 50}, "801 kHz"}, WordsCase{0, 2000, {2000, 50, 50}, "2000 kHz"},
        WordsCase{0, 2001, {1981, 99, 25}, "2001 kHz"},
        WordsCase{0, 2052, {1539, 75, 25}, "2052 kHz"},
        WordsCase{0, 2763, {1492, 54, 25}, "2763 kHz"},
        WordsCase{0, 3999, {1999, 50, 25}, "3998 kHz"},
        WordsCase{0, 4000, {2000, 50, 25}, "4000 kHz"},
        WordsCase{0, 4001, {512, 32, 10}, "4000 kHz"},
        WordsCase{0, 4002, {1601, 100, 10}, "4002 kHz"},
        WordsCase{0, 4053, {535, 33, 10}, "4053 kHz"},
        WordsCase{0, 6063, {1916, 79, 10}, "6063 kHz"},
        WordsCase{0, 8063, {516, 16, 10}, "8062 kHz"},
        WordsCase{0, 8375, {536, 16, 10}, "8375 kHz"},
        WordsCase{0, 10000, {520, 13, 10}, "10000 kHz"},
        WordsCase{0, 10001, {2000, 100, 5}, "10000 kHz"},
        WordsCase{0, 19995, {1999, 50, 5}, "19990 kHz"},
        WordsCase{0, 20000, {2000, 50, 5}, "20000 kHz"},
        WordsCase{0, 20001, {1984, 62, 4}, "20000 kHz"},
        WordsCase{0, 29992, {1967, 41, 4}, "29985 kHz"},
        WordsCase{0, 30000, {1968, 41, 4}, "30000 kHz"},
        WordsCase{30000, 30001, {1968, 41, 4}, "30000 kHz"},
        // Out of range: the earlier words, read by the formula the position selects.
        WordsCase{6063, 19, {1916, 79, 10}, "250 kHz"},
        WordsCase{800, 19, {1600, 40, 125}, "20 kHz"},
        WordsCase{20, 30001, {1000, 40, 253}, "247 kHz"},
        WordsCase{59, 30001, {1000, 40, 170}, "368 kHz"}));

TEST(ComputeSynth, PositionsOutsideTheRangeWriteNothing) {
    // 19 and 30001 sit just outside the range. The words start out default, so a different value
    // afterwards shows a write.
    for (const std::int32_t position : {INT32_MIN, -1, 0, 19, 30001, INT32_MAX}) {
        SynthWords words;
        ComputeSynth(position, words);
        EXPECT_EQ(words, SynthWords{}) << position;
    }
}

TEST(ComputeSynth, LowRangeDividerHasBit7AndNonZeroK) {
    for (std::int32_t position = 20; position <= 59; ++position) {
        SynthWords words;
        ComputeSynth(position, words);
        EXPECT_EQ(words.PllDivider & 0x80, 0x80) << position;
        // The low bits hold 2500 / position, rounded: 42 at position 59 (42.4) up to 125 at
        // position 20.
        EXPECT_GE(words.PllDivider & 0x7F, 42) << position;
        EXPECT_LE(words.PllDivider & 0x7F, 125) << position;
    }
}

TEST(DialFrequency, OffsetShiftsOnlyTheText) {
    SynthWords words;
    ComputeSynth(6063, words);
    EXPECT_EQ(DialFrequency(6063, 12, words), "6075 kHz");
    ComputeSynth(20, words);
    EXPECT_EQ(DialFrequency(20, -20, words), "0 kHz");
    EXPECT_EQ(DialFrequency(20, 20, words), "40 kHz");
}

TEST(DialFrequency, UnevaluableWordsGiveNoValue) {
    // Position 6063 selects the high formula and 19 the low one, so both must refuse default
    // words.
    EXPECT_FALSE(DialKilohertz(6063, SynthWords{}).has_value());
    EXPECT_FALSE(DialKilohertz(19, SynthWords{}).has_value());
}

TEST(DivideRoundHalfEven, TiesGoToTheEvenNeighbour) {
    EXPECT_EQ(DivideRoundHalfEven(125, 2), 62);  // 62.5
    EXPECT_EQ(DivideRoundHalfEven(127, 2), 64);  // 63.5
    // 45.45 and 44.6 both round to 45, which is why positions 55 and 56 share divider 173 (128 +
    // 45) in the table.
    EXPECT_EQ(DivideRoundHalfEven(2500, 55), 45);
    EXPECT_EQ(DivideRoundHalfEven(2500, 56), 45);
    EXPECT_EQ(DivideRoundHalfEven(10, 4), 2);  // 2.5
    EXPECT_EQ(DivideRoundHalfEven(7, 2), 4);   // 3.5
}

TEST(DialFrequency, HalfValuesCountAsTheSpecifiedTotals) {
    // Of the dial values ending in .5 above 4000, ties to even rounds 199 down.
    int halves = 0;
    int roundedDown = 0;
    for (std::int32_t position = 4001; position <= 30000; ++position) {
        SynthWords words;
        ComputeSynth(position, words);
        const std::int64_t numerator = 10000LL * words.PllP;
        const std::int64_t denominator = 4LL * words.PllQ * words.PllDivider;
        // Integer arithmetic finds exact ties: at 8063 the words 516, 16, 10 give 5160000 / 640 =
        // 8062.5, with remainder 320, half of 640. The even neighbour 8062 lies below, so it
        // counts as rounded down.
        if (2 * (numerator % denominator) == denominator) {
            ++halves;
            if (*DialKilohertz(position, words) * denominator < numerator) {
                ++roundedDown;
            }
        }
    }
    EXPECT_EQ(halves, 405);
    EXPECT_EQ(roundedDown, 199);
}

}  // namespace
}  // namespace quendal::tuning

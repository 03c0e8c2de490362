// The board as a plain object, driven the way a program without the panel
// drives it: its changes, the passes they make, and those passes on the wire.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Recorders.hpp"
#include "tuning/Board.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal::tuning {
namespace {

using testing::RecordingDriver;
using testing::RecordingErrorBox;

// Every change a program makes, the pass it expects (by the words' position,
// trim, input and attenuator) or none, and the streams the passes give on the
// wire against the designed operations of the tuning control.
TEST(Board, EachChangeReturnsThePassItMakes) {
    struct Step {
        const char* name;
        std::function<BoardChange(Board&)> change;
        bool passes;
        std::int32_t wordsPosition, trim, input, attenuator;
    };
    const Step steps[] = {
        {"to 6063",
         [](Board& b) {
             return b.SetTuning({30, 30000, 6063});
         },
         true, 6063, 127, 0, 0},
        {"the same",
         [](Board& b) {
             return b.SetTuning({30, 30000, 6063});
         },
         false, 0, 0, 0, 0},
        {"In8", [](Board& b) { return b.SelectInput(7); }, true, 6063, 127, 7, 0},
        {"In8 again", [](Board& b) { return b.SelectInput(7); }, true, 6063, 127, 7, 0},
        {"-20 dB", [](Board& b) { return b.SelectAttenuator(2); }, true, 6063, 127, 7, 2},
        {"trim 200",
         [](Board& b) {
             return b.SetTrim({0, 255, 200});
         },
         true, 6063, 200, 7, 2},
        {"trim 300 is 255",
         [](Board& b) {
             return b.SetTrim({0, 255, 300});
         },
         true, 6063, 255, 7, 2},
        {"offset 13",
         [](Board& b) {
             return b.SetOffset({-20, 20, 13});
         },
         true, 6063, 255, 7, 2},
        {"offset 13 again",
         [](Board& b) {
             return b.SetOffset({-20, 20, 13});
         },
         false, 0, 0, 0, 0},
        {"to 2052", [](Board& b) { return b.TuneTo(2052); }, true, 2052, 255, 7, 2},
        {"19: the words stay", [](Board& b) { return b.TuneTo(19); }, true, 2052, 255, 7, 2},
        {"In9 is refused", [](Board& b) { return b.SelectInput(8); }, false, 0, 0, 0, 0},
        {"step 3 is refused", [](Board& b) { return b.SelectAttenuator(3); }, false, 0, 0, 0, 0},
        {"minimum above maximum",
         [](Board& b) {
             return b.SetTuning({100, 99, 100});
         },
         false, 0, 0, 0, 0},
    };
    Board board;
    RecordingDriver driver;
    RecordingErrorBox box;
    ReceiverLink sent(driver, box);
    RecordingDriver referenceDriver;
    ReceiverLink reference(referenceDriver, box);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const BoardChange change = step.change(board);
        ASSERT_EQ(change.pass.has_value(), step.passes);
        if (!change.pass) {
            continue;
        }
        SynthWords words;
        ComputeSynth(step.wordsPosition, words);
        EXPECT_EQ(*change.pass, (ProgrammingPass{words, step.trim, step.input, step.attenuator}));
        sent.tuning.Send(*change.pass);
        reference.tuning.ApplyInput(step.input);
        reference.tuning.ApplyAttenuator(step.attenuator);
        reference.tuning.ComputeSynth(step.wordsPosition);
        reference.tuning.SendSynth(step.trim);
        ASSERT_EQ(driver.Writes(), referenceDriver.Writes());
    }
    EXPECT_EQ(board.Input(), 7);
    EXPECT_EQ(board.Attenuator(), 2);
    EXPECT_EQ(board.Tuning(), (ScrollRange{19, 30000, 19}));
    EXPECT_TRUE(box.messages.empty());
}

TEST(Board, StartsWithThePanelsDesignedValuesAndNoWords) {
    const Board board;
    EXPECT_EQ(board.Tuning(), (ScrollRange{30, 30000, 1212}));
    EXPECT_EQ(board.OffsetRange(), (ScrollRange{-20, 20, 12}));
    EXPECT_EQ(board.TrimRange(), (ScrollRange{0, 255, 127}));
    EXPECT_EQ(board.Words(), SynthWords{});
    EXPECT_FALSE(board.DialKilohertz());
    EXPECT_FALSE(board.TunedKilohertz());
    EXPECT_EQ(board.RealTunedHz(0.0), 0.0);
}

// A position outside the range widens it to exactly that position; the range
// rule then clamps as the tuning bar does.
TEST(Board, TuneToWidensTheLimitToThePosition) {
    Board board;
    const BoardChange below = board.TuneTo(20);
    EXPECT_TRUE(below.rangeChanged);
    EXPECT_EQ(board.Tuning(), (ScrollRange{20, 30000, 20}));
    const BoardChange above = board.TuneTo(30000);
    EXPECT_FALSE(above.rangeChanged);
    ASSERT_TRUE(board.SetTuning({100, 5000, 30000}).pass);
    EXPECT_EQ(board.Position(), 5000);
    EXPECT_TRUE(board.TuneTo(7000).rangeChanged);
    EXPECT_EQ(board.Tuning(), (ScrollRange{100, 7000, 7000}));
}

TEST(Board, DialAndRealFrequency) {
    Board board;
    board.TuneTo(4002);
    // 4002.5 kHz, shown as 4002 (ties to even), plus the offset of 12.
    EXPECT_EQ(board.DialKilohertz(), 4014);
    EXPECT_EQ(board.DialText(), "4014 kHz");
    EXPECT_DOUBLE_EQ(*board.TunedKilohertz(), 4002.5);
    EXPECT_DOUBLE_EQ(board.RealTunedHz(0.0), 4002500.0);
    EXPECT_DOUBLE_EQ(board.RealTunedHz(10.0), 4002500.0 * (1.0 + 10e-6));
}

// The position whose real frequency lies nearest, the reference's error
// included, against every position around it; the lower one on a tie.
TEST(NearestPosition, NoPositionAroundIsNearer) {
    struct Case {
        double boardHz;
        double ppm;
    };
    const Case cases[] = {
        {20000.0, 0.0},    {59500.0, 0.0},     {2052000.0, 0.0},    {3998600.0, 0.0},
        {6063290.0, 0.0},  {7074501.0, 0.0},   {19990000.0, 0.0},   {29984756.0, 0.0},
        {29999999.0, 0.0}, {7074501.0, 100.0}, {14074000.0, -50.0}, {29990000.0, 200.0},
    };
    for (const Case& c : cases) {
        const std::int32_t position = NearestPosition(c.boardHz, c.ppm);
        const double distance = std::fabs(RealTunedHz(position, c.ppm) - c.boardHz);
        const auto wanted = static_cast<std::int32_t>(std::lround(c.boardHz / 1000.0));
        for (std::int32_t other = std::max(kLowestPosition, wanted - 40);
             other <= std::min(kHighestPosition, wanted + 40); ++other) {
            const double otherDistance = std::fabs(RealTunedHz(other, c.ppm) - c.boardHz);
            EXPECT_TRUE(otherDistance > distance ||
                        (otherDistance == distance && other >= position))
                << c.boardHz << " Hz, " << c.ppm << " ppm: " << position << " against " << other;
        }
    }
}

}  // namespace
}  // namespace quendal::tuning

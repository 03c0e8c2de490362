#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PinScript.hpp"
#include "device/sim/I2cDecoder.hpp"

namespace quendal::device::sim {
namespace {

using quendal::testing::PinScript;

// The events of a stream, written compactly: "S" start, "R" repeated start,
// "P" stop, two hex digits a byte, "F<kind>" a fault.
std::string Decode(const std::vector<std::uint8_t>& states, bool finish = true) {
    I2cDecoder decoder;
    std::vector<I2cEvent> events;
    for (const std::uint8_t state : states) {
        decoder.Feed(state, events);
    }
    if (finish) {
        decoder.Finish(events);
    }
    std::string text;
    for (const I2cEvent& event : events) {
        if (!text.empty()) {
            text += ' ';
        }
        switch (event.kind) {
            case I2cEvent::Kind::Start:
                text += event.repeated ? "R" : "S";
                break;
            case I2cEvent::Kind::Stop:
                text += "P";
                break;
            case I2cEvent::Kind::Byte: {
                static constexpr char kDigits[] = "0123456789ABCDEF";
                text += kDigits[event.value >> 4];
                text += kDigits[event.value & 0x0F];
                break;
            }
            case I2cEvent::Kind::Fault:
                text += 'F';
                text += std::to_string(static_cast<int>(event.fault.kind));
                break;
        }
    }
    return text;
}

const std::string kInsideByte =
    "F" + std::to_string(static_cast<int>(BusFaultKind::ConditionInsideByte));
const std::string kBothLines =
    "F" + std::to_string(static_cast<int>(BusFaultKind::BothLinesChanged));
const std::string kNotStopped =
    "F" + std::to_string(static_cast<int>(BusFaultKind::TransactionNotStopped));

TEST(I2cDecoder, DecodesWriteTransactions) {
    PinScript script;
    script.Idle().Write({0xD2, 0x40, 0xA5}).Write({0xD0, 0x00, 0xFF});
    EXPECT_EQ(Decode(script.states), "S D2 40 A5 P S D0 00 FF P");
}

TEST(I2cDecoder, TheFramingsOwnStreamShape) {
    // Idle from both lines low, start, 0xD2 with its acknowledge, stop: the
    // bytes the bus framing lays out, where the stop's first step repeats the
    // acknowledge's last state and idle's second step is a stop on an idle bus.
    const std::vector<std::uint8_t> states = {0x00, 0x02, 0x03, 0x02, 0x00, 0x01, 0x03, 0x01, 0x01,
                                              0x03, 0x01, 0x00, 0x02, 0x00, 0x01, 0x03, 0x01, 0x00,
                                              0x02, 0x00, 0x00, 0x02, 0x00, 0x01, 0x03, 0x01, 0x00,
                                              0x02, 0x00, 0x01, 0x03, 0x01, 0x01, 0x00, 0x02, 0x03};
    EXPECT_EQ(Decode(states), "S D2 P");
}

TEST(I2cDecoder, RepeatedStartBetweenBytesIsLegitimate) {
    PinScript script;
    script.Idle().Start().Byte(0xD2).Byte(0x13).Start().Byte(0xD2).Byte(0x0C).Stop();
    EXPECT_EQ(Decode(script.states), "S D2 13 R D2 0C P");
}

TEST(I2cDecoder, SdaTogglingWhileSclHighInsideAByteIsAFault) {
    PinScript script;
    script.Idle().Start().Byte(0xD2).Byte(0x40);
    // Three bits of the next byte, then SCL high with SDA falling and rising again.
    script.Bit(true).Bit(false).Bit(true).Set(true, true).Set(false, true).Set(true, true);
    script.Idle().Write({0xD2, 0x13, 0x01});
    EXPECT_EQ(Decode(script.states), "S D2 40 " + kInsideByte + " S P S D2 13 01 P");
}

TEST(I2cDecoder, StopInsideAByteIsAFault) {
    PinScript script;
    script.Idle().Start().Byte(0xD2);
    // The stop's own clock pulse is the eighth bit: the acknowledge never comes.
    for (int bit = 0; bit < 7; ++bit) {
        script.Bit(false);
    }
    script.Stop();
    EXPECT_EQ(Decode(script.states), "S D2 " + kInsideByte);
}

TEST(I2cDecoder, BothLinesChangingTogetherDropsTheTransaction) {
    PinScript script;
    script.Idle().Start().Byte(0xD2).Set(true, false).Set(false, true).Set(false, false);
    EXPECT_EQ(Decode(script.states), "S D2 " + kBothLines);
}

TEST(I2cDecoder, BothLinesChangingOnAnIdleBusIsNoFault) {
    EXPECT_EQ(Decode({0x00, 0x03, 0x00, 0x03}), "");
}

TEST(I2cDecoder, AStreamEndingInsideATransactionIsReported) {
    PinScript whole;
    whole.Idle().Start().Byte(0xD2).Byte(0x13);
    EXPECT_EQ(Decode(whole.states), "S D2 13 " + kNotStopped);

    PinScript partial;
    partial.Idle().Start().Byte(0xD2).Bit(true).Bit(true);
    EXPECT_EQ(Decode(partial.states), "S D2 " + kNotStopped);
    EXPECT_EQ(Decode(partial.states, false), "S D2");
}

TEST(I2cDecoder, ClockPulsesOutsideATransactionAreIgnored) {
    PinScript script;
    script.Idle().Bit(false).Bit(true).Bit(false).Idle();
    EXPECT_EQ(Decode(script.states), "");
}

}  // namespace
}  // namespace quendal::device::sim

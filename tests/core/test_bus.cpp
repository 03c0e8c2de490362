/*
 * Compares, state by state, the port bytes that the bus calls append to a stream. Bit 1 of a state
 * is the clock and bit 0 the data line, and each state changes at most one of them, so the order
 * of states shows the order of edges. BeginStream empties the recorded states but keeps the line
 * levels, which lets a test leave its setup calls out of the comparison.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bus/BusFraming.hpp"

namespace quendal::bus {
namespace {

class BusFramingTest : public ::testing::Test {
protected:
    std::vector<std::uint8_t> Stream() const {
        const auto states = framing->Stream().States();
        return {states.begin(), states.end()};
    }

    std::unique_ptr<BusFraming> framing_ = std::make_unique<BusFraming>();
    // Must stay below framing_: members initialise in declaration order, and this pointer is taken
    // from it.
    BusFraming* framing = framing_.get();
};

// A data bit takes three states: data set with the clock low, clock high, clock low. A 1 is
// therefore 01 03 01 and a 0 is 00 02 00, and with the acknowledge clock a byte costs 27 states.
const std::vector<std::uint8_t> kAddressD2 = {
    0x02, 0x03,                                                              // idle
    0x02, 0x00,                                                              // start
    0x01, 0x03, 0x01, 0x01, 0x03, 0x01, 0x00, 0x02, 0x00, 0x01, 0x03, 0x01,  // 1 1 0 1
    0x00, 0x02, 0x00, 0x00, 0x02, 0x00, 0x01, 0x03, 0x01, 0x00, 0x02, 0x00,  // 0 0 1 0
    0x01, 0x03, 0x01,                                                        // acknowledge clock
    0x01, 0x00, 0x02, 0x03,                                                  // stop
};

TEST_F(BusFramingTest, OneAddressByteFromRest) {
    framing->BusIdle();
    framing->BusStart();
    EXPECT_TRUE(framing->BusWriteByte(0xD2));
    framing->BusStop();
    EXPECT_EQ(Stream(), kAddressD2);
    EXPECT_EQ(framing->PortByte() & (kSclBit | kSdaBit), kSclBit | kSdaBit);
}

TEST_F(BusFramingTest, OtherLinesRideOnEveryByte) {
    framing->SetPortByte(0x4C);
    framing->BusIdle();
    framing->BusStart();
    framing->BusWriteByte(0xD2);
    framing->BusStop();
    std::vector<std::uint8_t> expected;
    for (const std::uint8_t byte : kAddressD2) {
        // 0x4C shares no bit with the two bus lines, so the addition acts as an OR: 0x03 becomes
        // 0x4F.
        expected.push_back(static_cast<std::uint8_t>(byte + 0x4C));
    }
    EXPECT_EQ(Stream(), expected);
}

TEST_F(BusFramingTest, AllZeroAndAllOneBytes) {
    framing->BusStart();
    framing->BeginStream();
    framing->BusWriteByte(0x00);
    std::vector<std::uint8_t> zeros;
    for (int i = 0; i < 8; ++i) {
        zeros.insert(zeros.end(), {0x00, 0x02, 0x00});
    }
    zeros.insert(zeros.end(), {0x01, 0x03, 0x01});
    EXPECT_EQ(Stream(), zeros);

    framing->BeginStream();
    framing->BusWriteByte(0xFF);
    std::vector<std::uint8_t> ones;
    for (int i = 0; i < 9; ++i) {
        ones.insert(ones.end(), {0x01, 0x03, 0x01});
    }
    EXPECT_EQ(Stream(), ones);
}

TEST_F(BusFramingTest, AnyNonZeroLevelIsHigh) {
    // 2 and INT32_MIN have bit 0 clear, and two of the levels are negative, so testing the low bit
    // or testing for greater than zero would fail here.
    for (const std::int32_t level : {1, 2, -1, INT32_MIN}) {
        // The previous round left both lines high; without this reset the first state would be
        // 0x03, not 0x02.
        framing->SetPortByte(0);
        framing->BeginStream();
        framing->SetScl(level);
        framing->SetSda(level);
        EXPECT_EQ(Stream(), (std::vector<std::uint8_t>{0x02, 0x03})) << level;
    }
}

TEST_F(BusFramingTest, IdleAfterAStreamRepeatsTheHighState) {
    framing->BusIdle();
    framing->BusStop();
    framing->BeginStream();
    framing->BusIdle();
    EXPECT_EQ(Stream(), (std::vector<std::uint8_t>{0x03, 0x03}));
}

TEST_F(BusFramingTest, StreamPastTheBufferIsRefusedWithoutWritingPastIt) {
    // Stops one state short, so that SetScl(1) takes the last slot and SetSda(1) is the first call
    // refused.
    for (std::size_t i = 0; i + 1 < device::kOutBufferSize; ++i) {
        framing->SetScl(0);
    }
    framing->SetScl(1);
    EXPECT_EQ(framing->Stream().Size(), device::kOutBufferSize);
    EXPECT_THROW(framing->SetSda(1), BusOverflowError);
    EXPECT_EQ(framing->Stream().Size(), device::kOutBufferSize);
    // The refused call leaves the port byte alone as well: the data bit is still clear.
    EXPECT_EQ(framing->PortByte(), kSclBit);
}

}  // namespace
}  // namespace quendal::bus

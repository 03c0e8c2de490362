/*
 * Tests the simulated board and its driver from two sides. Some tests replay hand-made line states
 * straight into a SimBoard; others work through a SimDriver, either under a ReceiverLink or by
 * direct calls, and then inspect the board behind it. The checks read the register memories, the
 * frequency derived from them, the selector lines and the list of bus faults. Driver calls need an
 * order: Open, SetBitMode with mask 0xFF and mode 1, Write, and finally Close, which also ends the
 * stream for the board.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include "PinScript.hpp"
#include "Recorders.hpp"
#include "TempFolder.hpp"
#include "UploadHosts.hpp"
#include "device/sim/SimDriver.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal::device::sim {
namespace {

using quendal::testing::PinScript;
using quendal::testing::RecordingErrorBox;

// Replays the states in order on a fresh board. With endOfStream false the board is left as if
// more states may follow, so an open transaction is not yet a fault; with true it is reported as
// TransactionNotStopped.
SimBoard BoardAfter(const std::vector<std::uint8_t>& states, bool endOfStream = true) {
    SimBoard board;
    for (const std::uint8_t state : states) {
        board.Drive(state);
    }
    if (endOfStream) {
        board.EndOfStream();
    }
    return board;
}

// Positions across every range, passed one after another through one program
// and one board, as the panel would send them.
TEST(SimBoard, TunesToTheFrequencyOfTheWordsSent) {
    SimDriver driver;
    RecordingErrorBox errors;
    // Declared last and so destroyed first, while the driver and error box it was given still
    // exist.
    tuning::ReceiverLink link(driver, errors);
    const std::int32_t positions[] = {20,   40,   59,   60,    801,   2000, 2001,
                                      4002, 6063, 8375, 29992, 30000, 19,   30001};
    for (const std::int32_t position : positions) {
        link.tuning.ComputeSynth(position);
        link.tuning.SendSynth(127);
        const tuning::SynthWords& words = link.tuning.Words();
        const std::optional<BoardFrequency> frequency = driver.Board().Frequency();
        // Must stop the test on failure, because the lines below dereference the optional.
        ASSERT_TRUE(frequency) << position;
        EXPECT_EQ(frequency->pllP, words.PllP) << position;
        EXPECT_EQ(frequency->pllQ, words.PllQ) << position;
        EXPECT_EQ(frequency->divider, words.PllDivider) << position;
        // What the panel takes for the centre of the band is what the board tunes to.
        EXPECT_NEAR(tuning::TunedKilohertz(words).value_or(-1), frequency->Kilohertz(), 1e-9)
            << position;
        // numerator / denominator == 10000 P / (4 Q D), or 2500 / k with bit 7 of the divider.
        if ((words.PllDivider & 0x80) != 0) {
            // Cross-multiplied, so the check stays in integers. Position 20 has 125 in the
            // divider's low seven bits: 20 * 4 * 125 == 10000 * 1.
            EXPECT_TRUE(frequency->referenceDivided) << position;
            EXPECT_EQ(frequency->numerator * 4 * (words.PllDivider & 0x7F),
                      10000 * frequency->denominator)
                << position;
        } else {
            EXPECT_FALSE(frequency->referenceDivided) << position;
            // The same check with P and Q: for 6063, 479000 * 4 * 79 * 10 and 10000 * 1916 * 79
            // are both 1513640000.
            EXPECT_EQ(frequency->numerator * 4 * words.PllQ * words.PllDivider,
                      std::int64_t{10000} * words.PllP * frequency->denominator)
                << position;
        }
        // The products above would also accept 40 / 2 in place of 20 / 1. Lowest terms are what
        // lets KnownFrequencies compare numerator and denominator separately.
        EXPECT_EQ(std::gcd(frequency->numerator, frequency->denominator), 1) << position;
        EXPECT_EQ(driver.Board().Trim(), 127) << position;
        EXPECT_TRUE(driver.Board().Faults().empty()) << position;
    }
    EXPECT_TRUE(errors.messages.empty());
    EXPECT_EQ(driver.BaudRate(), 38400u);
}

TEST(SimBoard, KnownFrequencies) {
    struct Case {
        std::int32_t position;
        std::int64_t numerator, denominator;
    };
    // The first two rows divide the reference directly, the others go through P and Q. The result
    // need not equal the position: 29992 lands 7.244 kHz low.
    const Case cases[] = {
        {20, 20, 1},                               // 2500 / 125
        {55, 500, 9},                              // 2500 / 45
        {6063, 479000, 79},                        // 10000 * 1916 / (4 * 79 * 10) = 6063.291
        {8375, 8375, 1},    {29992, 1229375, 41},  // 29984.756
    };
    for (const Case& c : cases) {
        // A fresh driver for each row, so no register left by the row before can supply the
        // answer.
        SimDriver driver;
        RecordingErrorBox errors;
        tuning::ReceiverLink link(driver, errors);
        link.tuning.ComputeSynth(c.position);
        link.tuning.SendSynth(127);
        const std::optional<BoardFrequency> frequency = driver.Board().Frequency();
        ASSERT_TRUE(frequency) << c.position;
        EXPECT_EQ(frequency->numerator, c.numerator) << c.position;
        EXPECT_EQ(frequency->denominator, c.denominator) << c.position;
    }
}

TEST(SimBoard, NoFrequencyBeforeTheDividerIsWritten) {
    EXPECT_FALSE(SimBoard{}.Frequency());
    // The write reaches the divider register but leaves its low seven bits zero, so 2500 / k has
    // no value and the result must be empty.
    PinScript script;
    script.Idle().Write({0xD2, 0x0C, 0x80});  // bit 7 with a zero divisor
    EXPECT_FALSE(BoardAfter(script.states).Frequency());
}

TEST(SimBoard, ReadsInputAndAttenuatorLines) {
    EXPECT_FALSE(SimBoard{}.InputIndex());
    EXPECT_FALSE(SimBoard{}.AttenuatorIndex());
    struct Case {
        std::int32_t input, attenuator;
    };
    // Values go down as well as up, so lines must be cleared as well as set: a leftover from input
    // 7 would spoil input 3.
    const Case cases[] = {{0, 0}, {7, 2}, {3, 1}, {4, 0}, {1, 2}};
    SimDriver driver;
    RecordingErrorBox errors;
    tuning::ReceiverLink link(driver, errors);
    // No SendSynth follows. The P of 1916 expected after each pair of selections is the word
    // computed here.
    link.tuning.ComputeSynth(6063);
    for (const Case& c : cases) {
        link.tuning.SelectInput(c.input, 127);
        link.tuning.SelectAttenuator(c.attenuator, 127);
        // An empty optional compares unequal to a number, so an unreadable selection fails here
        // without a dereference.
        EXPECT_EQ(driver.Board().InputIndex(), c.input);
        EXPECT_EQ(driver.Board().AttenuatorIndex(), c.attenuator);
        EXPECT_EQ(driver.Board().Frequency()->pllP, 1916);
    }
    EXPECT_TRUE(driver.Board().Faults().empty());
    // The text counts from one, the index from zero.
    EXPECT_EQ(InputText(7), "In8");
    EXPECT_EQ(AttenuatorText(2), "-20 dB");
}

TEST(SimBoard, UploadsFillTheAddressedMemory) {
    Memory image{};
    for (std::size_t i = 0; i < image.size(); ++i) {
        // As 7 is odd, 256 consecutive cells hold 256 different values: cell 36 holds 255 and cell
        // 37 wraps to 6. A byte stored at the wrong address therefore shows in the comparison.
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    const testing::TempFolder folder;
    const std::filesystem::path path = folder.path / "quendal_sim_upload_image.bin";
    {
        // The inner scope closes the stream, which flushes the bytes to the file before the
        // uploads below.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(image.data()), image.size());
    }
    testing::FixedFileHost host(path.string());

    SimDriver driver;
    RecordingErrorBox errors;
    tuning::ReceiverLink link(driver, errors);
    link.tuning.UploadImage(tuning::kNonVolatileMemory, host);
    EXPECT_EQ(driver.Board().NonVolatileMemory(), image);
    // Has to be checked between the uploads: after the second one both memories hold the image,
    // and a write to the wrong memory would no longer show.
    EXPECT_EQ(driver.Board().WorkingRegisters(), Memory{});

    link.tuning.UploadImage(tuning::kWorkingRegisters, host);
    EXPECT_EQ(driver.Board().WorkingRegisters(), image);
    EXPECT_TRUE(driver.Board().Faults().empty());
    EXPECT_TRUE(errors.messages.empty());
    std::filesystem::remove(path);
}

TEST(SimBoard, AddressPointerIncrementsAndWraps) {
    PinScript script;
    // The byte after the address sets the pointer; each later byte is stored and moves it on by
    // one, so 0x22 goes to 0xFF and 0x33 wraps to 0x00.
    script.Idle().Write({0xD2, 0xFE, 0x11, 0x22, 0x33, 0x44});
    const SimBoard board = BoardAfter(script.states);
    EXPECT_EQ(board.WorkingRegisters()[0xFE], 0x11);
    EXPECT_EQ(board.WorkingRegisters()[0xFF], 0x22);
    EXPECT_EQ(board.WorkingRegisters()[0x00], 0x33);
    EXPECT_EQ(board.WorkingRegisters()[0x01], 0x44);
    EXPECT_TRUE(board.Faults().empty());
}

TEST(SimBoard, UnknownAddressIsAFaultAndItsBytesAreIgnored) {
    PinScript script;
    // The three bytes after 0xA0 must add no faults of their own, and the second write shows that
    // a new start makes the board listen again.
    script.Idle().Write({0xA0, 0x10, 0x55, 0x66}).Write({0xD2, 0x13, 0x7F});
    const SimBoard board = BoardAfter(script.states);
    ASSERT_EQ(board.Faults().size(), 1u);
    EXPECT_EQ(board.Faults()[0].kind, BusFaultKind::UnknownAddress);
    EXPECT_EQ(board.Faults()[0].description, "no device answers address 0xA0");
    Memory expected{};
    expected[0x13] = 0x7F;
    EXPECT_EQ(board.WorkingRegisters(), expected);
    EXPECT_EQ(board.NonVolatileMemory(), Memory{});
}

TEST(SimBoard, ABrokenByteStopsTheTransactionStoring) {
    PinScript script;
    script.Idle().Start().Byte(0xD2).Byte(0x40).Byte(0x11);
    // SDA toggles while SCL is high, two bits into the next byte.
    script.Bit(true).Set(false, false).Set(false, true).Set(true, true);
    // Bytes clocked afterwards belong to no transaction.
    script.Byte(0x22).Byte(0x33).Stop();
    // Byte(0x22) begins with both lines falling together. That is no fault here, because the
    // broken byte has already ended the transaction, so the count stays at one.
    const SimBoard board = BoardAfter(script.states);
    ASSERT_EQ(board.Faults().size(), 1u);
    EXPECT_EQ(board.Faults()[0].kind, BusFaultKind::ConditionInsideByte);
    Memory expected{};
    expected[0x40] = 0x11;
    EXPECT_EQ(board.WorkingRegisters(), expected);
}

TEST(SimBoard, TruncatedTransactionKeepsItsCompleteBytes) {
    PinScript script;
    script.Idle().Start().Byte(0xD2).Byte(0x13).Byte(0x7F).Bit(true).Bit(false);
    // The same states without an end: a half-clocked byte is no fault while more states may still
    // come.
    const SimBoard open = BoardAfter(script.states, false);
    EXPECT_TRUE(open.Faults().empty());
    const SimBoard ended = BoardAfter(script.states);
    ASSERT_EQ(ended.Faults().size(), 1u);
    EXPECT_EQ(ended.Faults()[0].kind, BusFaultKind::TransactionNotStopped);
    EXPECT_EQ(ended.WorkingRegisters()[0x13], 0x7F);
    // The two loose bits never made a byte, so the next register stays zero.
    EXPECT_EQ(ended.WorkingRegisters()[0x14], 0x00);
}

// Each test gets a new fixture with an unopened driver, and handle 0 stands for no open device.
// The stream has 90 states: 1 idle, 5 for the start, 27 for each of three bytes and 3 for the
// stop. Played in full, it puts 0x42 in working register 0x13.
class SimDriverTest : public ::testing::Test {
protected:
    SimDriver driver;
    DriverHandle handle = 0;
    std::uint32_t written = 0;
    const std::vector<std::uint8_t> stream = [] {
        PinScript script;
        script.Idle().Write({0xD2, 0x13, 0x42});
        return script.states;
    }();

    // Uses whatever handle the test holds at that moment, 0 before Open, and leaves the driver's
    // count in written.
    DriverStatus WriteStream() {
        return driver.Write(handle, stream.data(), static_cast<std::uint32_t>(stream.size()),
                            &written);
    }
};

TEST_F(SimDriverTest, CallsWithoutAnOpenHandleAreRefused) {
    EXPECT_EQ(driver.SetBitMode(0, 0xFF, 1), status::kInvalidHandle);
    EXPECT_EQ(driver.SetBaudRate(0, 38400), status::kInvalidHandle);
    EXPECT_EQ(WriteStream(), status::kInvalidHandle);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(driver.Close(0), status::kInvalidHandle);
    // Still empty, so the refused write did not drive a single state onto the board.
    EXPECT_FALSE(driver.Board().Lines());
}

TEST_F(SimDriverTest, OneDeviceOpenedOnce) {
    EXPECT_EQ(driver.Open(1, &handle), status::kDeviceNotFound);
    ASSERT_EQ(driver.Open(0, &handle), status::kOk);
    EXPECT_NE(handle, 0u);
    DriverHandle second = 0;
    EXPECT_EQ(driver.Open(0, &second), status::kDeviceNotOpened);
    // A handle that was never given out is refused even while the device is open.
    EXPECT_EQ(driver.SetBitMode(handle + 1, 0xFF, 1), status::kInvalidHandle);
    EXPECT_EQ(driver.Close(handle), status::kOk);
    // A handle from an earlier open is stale.
    EXPECT_EQ(driver.SetBitMode(handle, 0xFF, 1), status::kInvalidHandle);
    EXPECT_EQ(driver.Close(handle), status::kInvalidHandle);
}

TEST_F(SimDriverTest, OnlyBitBangOnAllLinesReachesTheBoard) {
    struct Case {
        bool setMode;
        std::uint8_t mask, mode;
        bool driven;
    };
    // SetBitMode accepts each of these settings, and Write reports the full count for every row.
    // Only the last row, all eight lines in mode 1, changes the register; the others count all 90
    // bytes as not driven.
    const Case cases[] = {
        {false, 0, 0, false},   {true, 0xFF, 0, false}, {true, 0x0F, 1, false},
        {true, 0xFF, 4, false}, {true, 0xFF, 1, true},
    };
    for (const Case& c : cases) {
        SimDriver fresh;
        DriverHandle h = 0;
        ASSERT_EQ(fresh.Open(0, &h), status::kOk);
        if (c.setMode) {
            EXPECT_EQ(fresh.SetBitMode(h, c.mask, c.mode), status::kOk);
            EXPECT_EQ(fresh.Mask(), c.mask);
            EXPECT_EQ(fresh.Mode(), c.mode);
        }
        std::uint32_t count = 0;
        EXPECT_EQ(fresh.Write(h, stream.data(), static_cast<std::uint32_t>(stream.size()), &count),
                  status::kOk);
        EXPECT_EQ(count, stream.size());
        EXPECT_EQ(fresh.Board().WorkingRegisters()[0x13], c.driven ? 0x42 : 0x00);
        EXPECT_EQ(fresh.BytesNotDriven(), c.driven ? 0u : stream.size());
    }
}

TEST_F(SimDriverTest, ClosingInsideATransactionIsAFault) {
    ASSERT_EQ(driver.Open(0, &handle), status::kOk);
    ASSERT_EQ(driver.SetBitMode(handle, 0xFF, 1), status::kOk);
    // Cutting 5 of the 90 states removes the 3 of the stop and the last 2 of the final acknowledge
    // clock, so the transaction is still open.
    const std::uint32_t cut = static_cast<std::uint32_t>(stream.size() - 5);
    ASSERT_EQ(driver.Write(handle, stream.data(), cut, &written), status::kOk);
    // No fault yet, as another Write could continue the transaction; Close is what turns it into
    // one.
    EXPECT_TRUE(driver.Board().Faults().empty());
    ASSERT_EQ(driver.Close(handle), status::kOk);
    ASSERT_EQ(driver.Board().Faults().size(), 1u);
    EXPECT_EQ(driver.Board().Faults()[0].kind, BusFaultKind::TransactionNotStopped);
}

}  // namespace
}  // namespace quendal::device::sim

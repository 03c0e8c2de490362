/*
 * Follows tuning requests and image uploads from their inputs to the bytes that reach the driver.
 * The register arithmetic is checked directly; everything else goes through a link whose recording
 * driver captures each write, and Transactions turns the captured pin states back into the bytes
 * sent on the bus. Positions must be computed before they are sent, since sending uses the words
 * last stored. The upload tests add a temporary image file and a host that supplies its name and
 * records progress and pauses.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Recorders.hpp"
#include "UploadHosts.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal::tuning {
namespace {

using testing::Call;
using testing::RecordingDriver;
using testing::RecordingErrorBox;

// Each threshold belongs to the class above it: 479 is still class 1 and 480 is already class 2.
// The same holds at 640 and 800.
TEST(RegisterValues, ChargePumpClassThresholds) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {{120, 1}, {479, 1}, {480, 2}, {639, 2},
                                                           {640, 3}, {799, 3}, {800, 4}, {2000, 4}};
    for (const auto& [pllP, pumpClass] : cases) {
        EXPECT_EQ(ChargePumpClass(pllP), pumpClass) << pllP;
    }
}

TEST(RegisterValues, WorkedPositions) {
    struct Case {
        std::int32_t position;
        std::uint8_t r40, r41, r42, r0C;
    };
    // Positions 25 and 500 share their three PLL bytes and differ only in the divider, 0xE4
    // against 0x7D, so the divider has to be checked on its own.
    const Case cases[] = {
        {25, 0xD1, 0xF0, 0x26, 0xE4},   {200, 0xC4, 0xC4, 0x26, 0x7D},
        {300, 0xC9, 0x28, 0x26, 0x7D},  {350, 0xCD, 0x5A, 0x26, 0x7D},
        {500, 0xD1, 0xF0, 0x26, 0x7D},  {801, 0xD1, 0x8C, 0xB0, 0x32},
        {2000, 0xD3, 0xE4, 0x30, 0x32},
    };
    for (const Case& c : cases) {
        SynthWords words;
        ComputeSynth(c.position, words);
        const RegisterValues values = ComputeRegisterValues(words, 200);
        EXPECT_EQ(values.pll0x40, c.r40) << c.position;
        EXPECT_EQ(values.pll0x41, c.r41) << c.position;
        EXPECT_EQ(values.pll0x42, c.r42) << c.position;
        EXPECT_EQ(values.divider0x0C, c.r0C) << c.position;
        // The trim does not depend on the position; it comes through as the 200 passed in.
        EXPECT_EQ(values.trim0x13, 200) << c.position;
    }
}

// The bytes of a stream with the bus lines masked off, decoded back into the
// bytes each transaction carried (sampled at each rising clock edge).
std::vector<std::vector<std::uint8_t>> Transactions(const std::vector<std::uint8_t>& stream) {
    std::vector<std::vector<std::uint8_t>> result;
    std::vector<int> bits;
    std::uint8_t previous = stream.empty() ? 0 : stream[0];
    // Starts at the second state because an edge needs a predecessor; a stream of zero or one
    // states yields no transactions.
    for (std::size_t i = 1; i < stream.size(); ++i) {
        const std::uint8_t now = stream[i];
        const bool sclHigh = (now & 2) != 0 && (previous & 2) != 0;
        // The data line falling while the clock stays high is a start condition. Clearing the bits
        // here also drops the stray bit left by the previous stop, whose clock rise is sampled
        // like any other.
        if (sclHigh && (previous & 1) && !(now & 1)) {
            result.emplace_back();
            bits.clear();
        } else if (!(previous & 2) && (now & 2) && !result.empty()) {
            bits.push_back(now & 1);
            // Eight data bits, most significant first, plus the acknowledge bit, which is counted
            // but not stored. For 0xD2 the samples are 1 1 0 1 0 0 1 0 and then 1.
            if (bits.size() == 9) {
                std::uint8_t byte = 0;
                for (int b = 0; b < 8; ++b) {
                    byte = static_cast<std::uint8_t>(byte << 1 | bits[b]);
                }
                result.back().push_back(byte);
                bits.clear();
            }
        }
        previous = now;
    }
    return result;
}

// The link is declared last so that the driver and box it is given outlive it.
class ProgrammingTest : public ::testing::Test {
protected:
    RecordingDriver driver;
    RecordingErrorBox box;
    std::unique_ptr<ReceiverLink> link = std::make_unique<ReceiverLink>(driver, box);
};

TEST_F(ProgrammingTest, PassIsThreeTransactionsIn317Bytes) {
    link->tuning.ComputeSynth(801);
    link->tuning.SendSynth(255);
    // The length adds up from the framing: 2 idle states, 3 transactions with 2 start and 4 stop
    // states each, and 11 bytes of 27 states, so 2 + 18 + 297 = 317. The idle states appear once,
    // as each stop already leaves both lines high.
    EXPECT_EQ(link->bus.Stream().Size(), kPassLength);
    const auto writes = driver.Writes();
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_EQ(writes[0].size(), kPassLength);
    EXPECT_EQ((std::vector<std::uint8_t>(writes[0].begin(), writes[0].begin() + 4)),
              (std::vector<std::uint8_t>{0x02, 0x03, 0x02, 0x00}));
    EXPECT_EQ(Transactions(writes[0]),
              (std::vector<std::vector<std::uint8_t>>{
                  {0xD2, 0x40, 0xD1, 0x8C, 0xB0}, {0xD2, 0x0C, 0x32}, {0xD2, 0x13, 0xFF}}));
    EXPECT_EQ(link->tuning.TargetAddress(), kWorkingRegisters);
    // One pass is open, bit mode, baud rate, write and close, so the three transactions share a
    // single write.
    EXPECT_EQ(driver.records.size(), 5u);
}

TEST_F(ProgrammingTest, InputAndAttenuatorRideOnEveryPinState) {
    link->tuning.ComputeSynth(6063);
    link->tuning.SelectInput(7, 127);
    link->tuning.SelectAttenuator(2, 127);
    const auto writes = driver.Writes();
    ASSERT_EQ(writes.size(), 2u);
    for (const std::uint8_t byte : writes[0]) {
        // Masking off the two bus lines leaves input 7 shifted left by two, which is 0x1C.
        ASSERT_EQ(byte & ~3, 0x1C);
    }
    for (const std::uint8_t byte : writes[1]) {
        // Attenuator 2 adds 0x40, while the 0x1C of the earlier input selection must survive.
        ASSERT_EQ(byte & ~3, 0x5C);
    }
    EXPECT_EQ(link->tuning.InputIndex(), 7);
    EXPECT_EQ(link->tuning.AttenuatorIndex(), 2);
}

TEST_F(ProgrammingTest, SameSelectionStillSendsWithTheTrimItIsGiven) {
    link->tuning.ComputeSynth(6063);
    link->tuning.SelectInput(0, 127);
    // Choosing the input already in use is not skipped, because the call also carries a trim that
    // may have changed.
    link->tuning.SelectInput(0, 0);
    const auto writes = driver.Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(Transactions(writes[0])[2], (std::vector<std::uint8_t>{0xD2, 0x13, 127}));
    EXPECT_EQ(Transactions(writes[1])[2], (std::vector<std::uint8_t>{0xD2, 0x13, 0}));
}

TEST_F(ProgrammingTest, OutOfRangePositionResendsTheEarlierWords) {
    link->tuning.ComputeSynth(2000);
    link->tuning.SendSynth(127);
    // 30001 is rejected without disturbing the stored words, so the next send repeats those of
    // position 2000.
    link->tuning.ComputeSynth(30001);
    link->tuning.SendSynth(127);
    const auto writes = driver.Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(Transactions(writes[0]), Transactions(writes[1]));
}

class UploadTest : public ProgrammingTest {
protected:
    // Fills the file with bytes counting up from first and wrapping at 256. A second call in the
    // same test replaces the file, since opening the stream truncates it.
    std::string WriteImage(std::size_t size, std::uint8_t first = 1) {
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i) {
            out.put(static_cast<char>(first + i));
        }
        return path.string();
    }
    // Tests that write no image are fine here: removing a missing file returns false and does not
    // throw.
    ~UploadTest() override { std::filesystem::remove(path); }

    // The process id keeps test processes running at the same time from sharing one file.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("quendal-image-" + std::to_string(::getpid()) + ".bin");
    testing::FixedFileHost host;
};

TEST_F(UploadTest, SixteenPagesWithProgressAndPauses) {
    host.file = WriteImage(256);
    link->tuning.UploadImage(kNonVolatileMemory, host);
    const auto writes = driver.Writes();
    ASSERT_EQ(writes.size(), kPageCount);
    for (std::size_t page = 0; page < kPageCount; ++page) {
        ASSERT_EQ(writes[page].size(), kPageLength);
        const auto transactions = Transactions(writes[page]);
        ASSERT_EQ(transactions.size(), 1u);
        // Every page is a transaction of its own: device address, start offset, then 16 data
        // bytes. Page 3, for example, starts at offset 48.
        std::vector<std::uint8_t> expected = {kNonVolatileMemory,
                                              static_cast<std::uint8_t>(page * 16)};
        for (std::size_t i = 0; i < 16; ++i) {
            // The cast matters for the very last byte, where 1 + 240 + 15 = 256 wraps to 0, just
            // as it does in the file.
            expected.push_back(static_cast<std::uint8_t>(1 + page * 16 + i));
        }
        EXPECT_EQ(transactions[0], expected) << page;
        // Each page reports twice: the index of its last byte (15, 31, up to 255), then 0.
        EXPECT_EQ(host.progress[2 * page], static_cast<std::int32_t>(page * 16 + 15));
        EXPECT_EQ(host.progress[2 * page + 1], 0);
    }
    EXPECT_EQ(host.pauses, std::vector<int>(16, 200));
    EXPECT_EQ(link->tuning.TargetAddress(), kNonVolatileMemory);
}

TEST_F(UploadTest, ShortFileKeepsTheRestOfTheBufferAndLongFileIsCut) {
    host.file = WriteImage(300, 0x10);
    link->tuning.UploadImage(kWorkingRegisters, host);
    // Only the first 256 of the 300 bytes are kept, and the last of them wraps to 0x0F.
    EXPECT_EQ(link->tuning.Image()[255], static_cast<std::uint8_t>(0x10 + 255));
    host.file = WriteImage(100, 0x80);
    link->tuning.UploadImage(kWorkingRegisters, host);
    EXPECT_EQ(link->tuning.Image()[0], 0x80);
    EXPECT_EQ(link->tuning.Image()[99], static_cast<std::uint8_t>(0x80 + 99));
    // The 100-byte file overwrites indexes 0 to 99 only, so index 100 still holds 0x74 from the
    // first upload. Both uploads send all sixteen pages regardless.
    EXPECT_EQ(link->tuning.Image()[100], static_cast<std::uint8_t>(0x10 + 100));
    EXPECT_EQ(driver.Writes().size(), 2 * kPageCount);
}

// An empty file is not an error. The buffer of a fresh link is all zeros, so the last page is
// offset 0xF0 followed by 16 zeros.
TEST_F(UploadTest, EmptyFileSendsTheBufferAsItWas) {
    host.file = WriteImage(0);
    link->tuning.UploadImage(kWorkingRegisters, host);
    const auto writes = driver.Writes();
    ASSERT_EQ(writes.size(), kPageCount);
    const auto last = Transactions(writes.back());
    EXPECT_EQ(last[0], (std::vector<std::uint8_t>{0xD2, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0, 0, 0}));
}

// A file that cannot be opened ends the upload quietly, without an exception. The target address
// keeps its initial 0, so it is set only after a successful open.
TEST_F(UploadTest, UnopenableOrNoFileSendsNothing) {
    for (const std::string file : {"", "*.bin", "/nonexistent/dir/x.bin"}) {
        host.file = file;
        link->tuning.UploadImage(kWorkingRegisters, host);
    }
    EXPECT_TRUE(driver.records.empty());
    EXPECT_TRUE(host.progress.empty());
    EXPECT_EQ(link->tuning.TargetAddress(), 0);
}

TEST_F(UploadTest, ReadFailureKeepsTargetAndSendsNothing) {
#ifdef _WIN32
    // The skip returns from the test at once, so the checks below do not run on Windows.
    GTEST_SKIP() << "Windows does not open a folder as a file: no read can fail after the open";
#endif
    host.file = std::filesystem::temp_directory_path().string();  // opens, but cannot be read
    // Unlike a failed open, a failed read throws, and it does so before the target address changes
    // or the driver is called.
    EXPECT_THROW(link->tuning.UploadImage(kNonVolatileMemory, host), ImageReadError);
    EXPECT_TRUE(driver.records.empty());
    EXPECT_EQ(link->tuning.TargetAddress(), 0);
}

TEST_F(UploadTest, RamAndEepromDifferOnlyInTheAddressByte) {
    host.file = WriteImage(256, 7);
    link->tuning.UploadImage(kNonVolatileMemory, host);
    link->tuning.UploadImage(kWorkingRegisters, host);
    const auto writes = driver.Writes();
    for (std::size_t page = 0; page < kPageCount; ++page) {
        auto eeprom = Transactions(writes[page])[0];
        // The second upload's writes follow the first sixteen, so the same page lies kPageCount
        // further on.
        auto ram = Transactions(writes[page + kPageCount])[0];
        EXPECT_EQ(eeprom[0], 0xD0);
        EXPECT_EQ(ram[0], 0xD2);
        // With the address byte removed, the offset and data must match exactly.
        eeprom.erase(eeprom.begin());
        ram.erase(ram.begin());
        EXPECT_EQ(eeprom, ram);
    }
}

}  // namespace
}  // namespace quendal::tuning

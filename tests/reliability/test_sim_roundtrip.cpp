// SPDX-License-Identifier: GPL-3.0-or-later
// Random register values, trims, images, raw transactions and selector lines,
// framed by the bus, sent by the device link and decoded by the simulated
// board: the board ends up holding exactly what was written.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Recorders.hpp"
#include "UploadHosts.hpp"
#include "device/sim/SimDriver.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal::reliability {
namespace {

using device::sim::SimDriver;
using tuning::ReceiverLink;

// Drives the send path from tuning and bus framing through the device link into a simulated board,
// then compares the board's memories and selector lines with values worked out in the test. A
// round sets input and attenuator, sends its data and checks the outcome. All rounds of a test
// share one link and one board, so what a round leaves behind is still there in the next. A
// reported round is therefore reproduced by running its test from round 0 with the same seed.
constexpr std::uint32_t kSeed = 31337;

class SimRoundTrip : public ::testing::Test {
protected:
    void SetUp() override { random.seed(kSeed); }

    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    // The messages call front() on lists that are normally empty. That works because gtest
    // evaluates the streamed part only when the expectation has failed, which here means the list
    // has an entry.
    void ExpectCleanBoard() {
        EXPECT_TRUE(box.messages.empty()) << box.messages.front();
        EXPECT_TRUE(driver.Board().Faults().empty()) << driver.Board().Faults().front().description;
        EXPECT_EQ(driver.BytesNotDriven(), 0u);
        EXPECT_FALSE(driver.IsOpen());
    }

    void ExpectSelectorLines(int input, int attenuator) {
        // ASSERT guards the dereference below, but it leaves only this helper; the calling test
        // carries on with its next check.
        ASSERT_TRUE(driver.Board().InputIndex().has_value());
        EXPECT_EQ(*driver.Board().InputIndex(), input);
        EXPECT_EQ(*driver.Board().AttenuatorIndex(), attenuator);
        EXPECT_EQ(*driver.Board().Lines() & 0x80, 0);
    }

    std::mt19937 random;
    SimDriver driver;
    testing::RecordingErrorBox box;
    std::int32_t trim = 0;
    // Built from driver and box, so it must stay declared below them: members are initialised in
    // declaration order.
    ReceiverLink link{driver, box};
};

TEST_F(SimRoundTrip, ProgrammingPassesLandInTheRegisters) {
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(::testing::Message() << "seed " << kSeed << ", round " << round);
        const int pllP = Uniform(120, 2000);
        const int pllQ = Uniform(10, 100);
        const int divider = Uniform(0, 255);
        const int input = Uniform(0, 7);
        const int attenuator = Uniform(0, 2);
        trim = Uniform(0, 255);
        // Any words, not only those a position gives: the pass is framed from them directly.
        link.tuning.ApplyInput(input);
        link.tuning.ApplyAttenuator(attenuator);
        tuning::FrameProgrammingPass(link.bus,
                                     tuning::ComputeRegisterValues({pllP, pllQ, divider}, trim));
        link.device.DevicePass(link.bus.Stream().States());

        const auto& registers = driver.Board().WorkingRegisters();
        // With pllP 1001 and pllQ 50, h is 500 - 4 = 496 and the pump class is 4. Register 0x40
        // then holds 0xC0 + 16 + 1 = 0xD1, 0x41 holds 240 and 0x42 holds 128 + 48 = 176. In the
        // drawn ranges h stays within 56..996 and pllQ - 2 below 128, so the added fields never
        // overlap.
        const int h = pllP / 2 - 4;
        const int pumpClass = pllP < 480 ? 1 : pllP < 640 ? 2 : pllP < 800 ? 3 : 4;
        ASSERT_EQ(registers[0x40], 0xC0 + 4 * pumpClass + h / 256);
        ASSERT_EQ(registers[0x41], h % 256);
        ASSERT_EQ(registers[0x42], (pllP % 2) * 128 + pllQ - 2);
        ASSERT_EQ(registers[0x0C], divider);
        ASSERT_EQ(registers[0x13], trim);
        ExpectSelectorLines(input, attenuator);
        ExpectCleanBoard();
    }
}

TEST_F(SimRoundTrip, UploadedImagesLandInTheirMemory) {
    quendal::testing::FixedFileHost host;
    host.file = ::testing::TempDir() + "quendal-roundtrip-" + std::to_string(::getpid()) + ".bin";

    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(::testing::Message() << "seed " << kSeed << ", round " << round);
        std::vector<char> image(static_cast<std::size_t>(Uniform(0, 300)));
        for (char& byte : image) {
            byte = static_cast<char>(Uniform(0, 255));
        }
        {
            std::FILE* file = std::fopen(host.file.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fwrite(image.data(), 1, image.size(), file);
            // Closing flushes the buffered bytes to disk, which has to happen before UploadImage
            // reads the file.
            std::fclose(file);
        }
        const int input = Uniform(0, 7);
        const int attenuator = Uniform(0, 2);
        link.tuning.ApplyInput(input);
        link.tuning.ApplyAttenuator(attenuator);
        const bool eeprom = Uniform(0, 1) == 1;
        // Copied before the upload, because a short file replaces only the start of the current
        // image: 10 bytes leave the other 246 as they were, whichever memory the earlier upload
        // went to. Of a 300-byte file only the first 256 count.
        tuning::ImageArray expected = link.tuning.Image();
        std::copy_n(image.begin(), std::min<std::size_t>(image.size(), 256), expected.begin());

        link.tuning.UploadImage(eeprom ? tuning::kNonVolatileMemory : tuning::kWorkingRegisters,
                                host);

        const auto& memory =
            eeprom ? driver.Board().NonVolatileMemory() : driver.Board().WorkingRegisters();
        ASSERT_TRUE(std::equal(memory.begin(), memory.end(), expected.begin()));
        ExpectSelectorLines(input, attenuator);
        ExpectCleanBoard();
    }
    std::remove(host.file.c_str());
}

// Transactions of any length to any register, straight through the bus framing.
TEST_F(SimRoundTrip, RawTransactionsWriteExactlyTheirBytes) {
    // Both models live across all rounds and are compared whole, so a stray write to an untouched
    // address also shows. They start zeroed, and the board has to start the same way.
    device::sim::Memory working{};
    device::sim::Memory nonVolatile{};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(::testing::Message() << "seed " << kSeed << ", round " << round);
        const int input = Uniform(0, 7);
        const int attenuator = Uniform(0, 2);
        link.tuning.ApplyInput(input);
        link.tuning.ApplyAttenuator(attenuator);

        link.bus.BeginStream();
        link.bus.BusIdle();
        for (int transactions = Uniform(1, 4); transactions > 0; --transactions) {
            const bool eeprom = Uniform(0, 1) == 1;
            device::sim::Memory& model = eeprom ? nonVolatile : working;
            auto pointer = static_cast<std::uint8_t>(Uniform(0, 255));
            link.bus.BusStart();
            link.bus.BusWriteByte(eeprom ? tuning::kNonVolatileMemory : tuning::kWorkingRegisters);
            link.bus.BusWriteByte(pointer);
            // Zero data bytes is a valid case: the transaction then only sets the pointer and the
            // model stays unchanged. Starting at 250, ten bytes land in 250..255 and 0..3.
            for (int n = Uniform(0, 40); n > 0; --n) {
                const auto value = static_cast<std::uint8_t>(Uniform(0, 255));
                link.bus.BusWriteByte(value);
                model[pointer++] = value;  // the generator's pointer wraps after 0xFF
            }
            link.bus.BusStop();
        }
        link.device.DevicePass(link.bus.Stream().States());

        ASSERT_EQ(driver.Board().WorkingRegisters(), working);
        ASSERT_EQ(driver.Board().NonVolatileMemory(), nonVolatile);
        ExpectSelectorLines(input, attenuator);
        ExpectCleanBoard();
    }
}

}  // namespace
}  // namespace quendal::reliability

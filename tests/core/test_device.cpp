/*
 * Runs the device unit against a recording driver and a recording error box, and checks what
 * reaches each of them. A test plants a failing status for a driver call, then compares the status
 * handed back, the calls and arguments the driver recorded, and the exact text shown. Showing an
 * error is a side effect: switching it off does not alter the returned status, and a failed call
 * does not stop a device pass.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Recorders.hpp"
#include "StatusTexts.hpp"
#include "device/D2XXUnit.hpp"

namespace quendal::device {
namespace {

using testing::Call;
using testing::RecordingDriver;
using testing::RecordingErrorBox;

TEST(StatusText, EveryDefinedText) {
    for (DriverStatus s = 0; s <= 17; ++s) {
        EXPECT_EQ(StatusText(s), testing::kExpectedStatusTexts[s]) << s;
    }
    // 18 is the first status past the defined texts; it and the largest 32-bit value give an empty
    // text.
    EXPECT_EQ(StatusText(18), "");
    EXPECT_EQ(StatusText(0xFFFFFFFF), "");
}

class D2XXUnitTest : public ::testing::Test {
protected:
    RecordingDriver driver;
    RecordingErrorBox box;
    // Declared last because it is built from driver and box: it is constructed after them and
    // destroyed before them.
    std::unique_ptr<D2XXUnit> unit = std::make_unique<D2XXUnit>(driver, box);
};

TEST_F(D2XXUnitTest, SuccessShowsNothing) {
    EXPECT_EQ(unit->OpenDevice(), 0u);
    EXPECT_EQ(unit->DeviceHandle(), RecordingDriver::kHandle);
    EXPECT_EQ(unit->WriteDevice(std::vector<std::uint8_t>(12)), 12u);
    EXPECT_EQ(unit->IoStatus(), 0u);
    EXPECT_TRUE(box.messages.empty());
}

// The message is compared whole, spacing included. A status without a text, such as 18, still
// produces one message, but an empty one that lacks even the call name.
struct ReportCase {
    Call call;
    DriverStatus status;
    const char* message;
};

class D2XXUnitReports : public D2XXUnitTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(D2XXUnitReports, FailingCallShowsItsNameAndText) {
    const ReportCase& c = GetParam();
    driver.failWith[c.call] = c.status;
    DriverStatus returned = 0;
    switch (c.call) {
        case Call::Open:
            returned = unit->OpenDevice();
            break;
        case Call::SetBitMode:
            returned = unit->SetDeviceBitMode(0xFF, 1);
            break;
        case Call::SetBaudRate:
            returned = unit->SetDeviceBaudRate();
            break;
        case Call::Write:
            // WriteDevice returns a byte count, which is 0 on failure, so the status has to be
            // fetched separately through IoStatus.
            EXPECT_EQ(unit->WriteDevice(std::vector<std::uint8_t>(5)), 0u);
            returned = unit->IoStatus();
            break;
        case Call::Close:
            returned = unit->CloseDevice();
            break;
    }
    EXPECT_EQ(returned, c.status);
    // Fatal on a mismatch, because the next check indexes the first message.
    ASSERT_EQ(box.messages.size(), 1u);
    EXPECT_EQ(box.messages[0], c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, D2XXUnitReports,
    ::testing::Values(ReportCase{Call::Open, 2, "FT_Open - Device not found..."},
                      ReportCase{Call::SetBitMode, 1, "FT_SetBitMode  - Invalid handle..."},
                      ReportCase{Call::SetBaudRate, 7, "FT_SetBaudRate - Invalid baud rate..."},
                      ReportCase{Call::Write, 8, "FT_Write Device not opened for erase..."},
                      ReportCase{Call::Write, 9, "FT_Write Device not opened for write..."},
                      ReportCase{Call::Close, 17, "FT_Close - Other error ..."},
                      ReportCase{Call::Open, 18, ""}, ReportCase{Call::Close, 0xFFFFFFFF, ""},
                      ReportCase{Call::Write, 0x80000000, ""}));

TEST_F(D2XXUnitTest, ReportSwitchOffStillReturnsTheStatus) {
    unit->SetReportErrors(false);
    driver.failWith[Call::Open] = 2;
    EXPECT_EQ(unit->OpenDevice(), 2u);
    EXPECT_TRUE(box.messages.empty());
}

// Even a failed open is followed by the other four calls, ending with the close, and each failure
// adds its own message in call order.
TEST_F(D2XXUnitTest, DevicePassMakesAllFiveCallsEvenWhenEveryOneFails) {
    for (const Call call :
         {Call::Open, Call::SetBitMode, Call::SetBaudRate, Call::Write, Call::Close}) {
        driver.failWith[call] = 4;
    }
    unit->DevicePass(std::vector<std::uint8_t>{0xAB, 0, 0});
    // A fatal check again, since the lines below index all five records.
    ASSERT_EQ(driver.records.size(), 5u);
    EXPECT_EQ(driver.records[0].argument, 0u);       // index 0
    EXPECT_EQ(driver.records[1].argument, 0xFF01u);  // mask FF, mode 1
    EXPECT_EQ(driver.records[2].argument, 38400u);
    EXPECT_EQ(driver.records[3].bytes, (std::vector<std::uint8_t>{0xAB, 0, 0}));
    EXPECT_EQ(driver.records[4].call, Call::Close);
    EXPECT_EQ(box.messages,
              (std::vector<std::string>{
                  "FT_Open - General IO error...", "FT_SetBitMode  - General IO error...",
                  "FT_SetBaudRate - General IO error...", "FT_Write - General IO error...",
                  "FT_Close - General IO error..."}));
}

TEST_F(D2XXUnitTest, WriteLongerThanTheBufferIsRefused) {
    // One byte more than the buffer holds. The length is refused before the driver is called, so
    // there is no partial write and no record of any call.
    EXPECT_THROW(unit->WriteDevice(std::vector<std::uint8_t>(kOutBufferSize + 1)),
                 std::out_of_range);
    EXPECT_TRUE(driver.records.empty());
}

}  // namespace
}  // namespace quendal::device

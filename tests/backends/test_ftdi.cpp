/*
 * Checks the FTDI backend from the tuning code down to the single libftdi calls, with a recorder
 * in libftdi's place. A fixture wires recorder, driver and receiver link together, runs one
 * programming pass, and the tests then compare the recorded calls, the message box texts and the
 * diagnostic stream. A table of scripted failures covers what a pass shows when one call goes
 * wrong. Other tests use the driver directly for handles, indexes and status codes, and the last
 * one opens the real libftdi, so its course depends on what is plugged in.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Recorders.hpp"
#include "device/D2XXUnit.hpp"
#include "device/ftdi/FtdiDriver.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The divisor an FT232R gets for a rate, as the adapter maker describes it: 3 MHz
// divided by the rate in eighths, rounded to the nearest eighth, the eighths coded
// in the top two bits of the value and bit 0 of the index.
struct Divisor {
    unsigned value;
    unsigned index;
    bool operator==(const Divisor&) const = default;
};

Divisor Ft232rDivisor(int rate) {
    static constexpr unsigned kEighthsCode[8] = {0, 3, 2, 4, 1, 5, 6, 7};
    // Works in half-eighths so that the integer division rounds to nearest: for 38400, 48000000 /
    // 38400 = 1250, and (1250 + 1) / 2 = 625 eighths.
    const long eighths = (3'000'000L * 8 * 2 / rate + 1) / 2;
    // 625 eighths are 78 whole (0x4E) and 1 left over; code 3 for one eighth fills bits 14 and 15,
    // which gives 0xC04E.
    const unsigned encoded =
        static_cast<unsigned>(eighths >> 3) | (kEighthsCode[eighths & 7] << 14);
    // Codes 4 to 7 reach bit 16, which does not fit the 16-bit value and so becomes bit 0 of the
    // index. Three eighths, code 4, set only that bit.
    return {encoded & 0xFFFF, encoded >> 16};
}

// Records every libftdi call and acts like libftdi where it matters: bit-bang is
// on after a successful ftdi_set_bitmode, and then ftdi_set_baudrate multiplies
// the rate by 4 before it works out the divisor.
class RecordingFtdiApi : public device::FtdiApi {
public:
    // What each call returns. The defaults make a whole pass succeed, so a test names only the
    // field it wants to go wrong.
    struct Script {
        int adapters = 1;
        int findResult = 0;  // used instead of `adapters` when negative
        int openResult = 0;
        int bitModeResult = 0;
        int baudRateResult = 0;
        int writeResult = -100;  // -100: take every byte
        int closeResult = 0;
    };

    explicit RecordingFtdiApi(std::vector<std::string>& calls, Script script)
        : calls_(calls), script_(script) {}

    int FindAll() override {
        calls_.push_back("find");
        // A negative result stands for a failed search, which the driver must tell apart from a
        // search that found 0 adapters.
        return script_.findResult < 0 ? script_.findResult : script_.adapters;
    }
    int OpenFound(int index) override {
        calls_.push_back("open " + std::to_string(index));
        return script_.openResult;
    }
    int SetBitMode(std::uint8_t mask, std::uint8_t mode) override {
        calls_.push_back("bitmode " + std::to_string(mask) + " " + std::to_string(mode));
        // A refused mode change leaves the flag as it was, so a later rate is not multiplied by
        // mistake.
        if (script_.bitModeResult == 0) {
            bitBang_ = mode != 0;
        }
        return script_.bitModeResult;
    }
    bool BitBangEnabled() const override { return bitBang_; }
    // Records the rate as passed and the divisor it leads to, so a test sees both. With bit-bang
    // on, 9600 is recorded with the divisor of 38400.
    int SetBaudRate(int rate) override {
        const Divisor divisor = Ft232rDivisor(bitBang_ ? rate * 4 : rate);
        calls_.push_back("baudrate " + std::to_string(rate) + " divisor " +
                         std::to_string(divisor.value) + "/" + std::to_string(divisor.index));
        return script_.baudRateResult;
    }
    int WriteData(const std::uint8_t*, int size) override {
        calls_.push_back("write " + std::to_string(size));
        // Other values go back unchanged: -1 acts as a failed write, 100 as a write that took only
        // part of the data.
        return script_.writeResult == -100 ? size : script_.writeResult;
    }
    int Close() override {
        calls_.push_back("close");
        // Bit-bang ends even when the scripted close fails, so the next open starts with rates
        // taken as they are.
        bitBang_ = false;
        return script_.closeResult;
    }
    void Release() override { calls_.push_back("release"); }
    std::string ErrorString() const override { return "libftdi says why"; }

private:
    // A reference, because the driver owns this object; the test reads the calls through its own
    // vector, which must outlive the driver.
    std::vector<std::string>& calls_;
    Script script_;
    bool bitBang_ = false;
};

struct FtdiFixture {
    explicit FtdiFixture(RecordingFtdiApi::Script script = {})
        : driver(std::make_unique<RecordingFtdiApi>(calls, script), diagnostics),
          link(driver, box) {}

    // One complete device pass: the synthesizer words are computed first, then sent. The tests
    // expect it to write 317 bytes.
    void ProgrammingPass() {
        link.tuning.ComputeSynth(6063);
        link.tuning.SendSynth(127);
    }

    // The order of these members matters: the driver holds references to the calls and the
    // diagnostics, and the link is built on the driver and the box. Members are built from the top
    // down and destroyed in reverse, so each outlives its users.
    std::vector<std::string> calls;
    std::ostringstream diagnostics;
    testing::RecordingErrorBox box;
    device::FtdiDriver driver;
    tuning::ReceiverLink link;
};

// The rate line of a good pass: a quarter of 38400 is passed, and the recorder's factor of 4
// brings back the divisor of 38400.
const std::string kPassRate = "baudrate 9600 divisor " +
                              std::to_string(Ft232rDivisor(38400).value) + "/" +
                              std::to_string(Ft232rDivisor(38400).index);

// Compares the entire list, so an extra, missing or reordered call fails. The rate has to follow
// the bit mode, since its factor of 4 depends on it.
TEST(FtdiDriver, DevicePassIsOneOpenBitBangRateWriteClose) {
    FtdiFixture fixture;
    fixture.ProgrammingPass();
    EXPECT_THAT(fixture.calls, ElementsAre("find", "open 0", "bitmode 255 1", kPassRate,
                                           "write 317", "close", "release"));
    EXPECT_TRUE(fixture.box.messages.empty());
    EXPECT_EQ(fixture.diagnostics.str(), "");
}

TEST(FtdiDriver, ProgramsTheDivisorTheMakersDriverUsesFor38400) {
    // 3 MHz / 38400 = 78.125: 78 with the code for one eighth.
    EXPECT_EQ(Ft232rDivisor(38400), (Divisor{0xC04E, 0}));
    FtdiFixture fixture;
    fixture.ProgrammingPass();
    // Without the correction libftdi would program the divisor of 153600.
    EXPECT_THAT(fixture.calls, ::testing::Contains(kPassRate));
    // 153600 gives 156 eighths, 19 whole and 4 over, so 0x4013 instead of 0xC04E. The check shows
    // that the two rates can be told apart by divisor.
    EXPECT_NE(Ft232rDivisor(38400 * 4), Ft232rDivisor(38400));
}

// Opens without setting a bit mode, so the driver must leave out the division by 4 that a pass
// needs.
TEST(FtdiDriver, RateIsPassedAsItIsWhileBitBangIsOff) {
    std::vector<std::string> calls;
    std::ostringstream diagnostics;
    device::FtdiDriver driver(std::make_unique<RecordingFtdiApi>(calls, RecordingFtdiApi::Script{}),
                              diagnostics);
    device::DriverHandle handle = 0;
    ASSERT_EQ(driver.Open(0, &handle), 0u);
    EXPECT_EQ(driver.SetBaudRate(handle, 38400), 0u);
    EXPECT_EQ(calls.back(), "baudrate 38400 divisor " + std::to_string(0xC04E) + "/0");
    EXPECT_EQ(device::LibftdiRateInBitBang(38400), 9600);
    // 38402 / 4 is 9600.5, and the half goes up.
    EXPECT_EQ(device::LibftdiRateInBitBang(38402), 9601);  // to the nearest multiple of 4
}

// One scripted failure and what it must show: the message texts are compared as a whole list, the
// diagnostic only as a part of the stream. The name becomes part of the test's name, so it must be
// unique and hold no spaces.
struct FailureCase {
    const char* name;
    RecordingFtdiApi::Script script;
    std::vector<std::string> messages;
    const char* diagnostic;
};

class FtdiFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FtdiFailures, ShowTheMakersTextsAndLibftdisReasonOnStderr) {
    const FailureCase& failure = GetParam();
    FtdiFixture fixture(failure.script);
    fixture.ProgrammingPass();
    EXPECT_EQ(fixture.box.messages, failure.messages);
    EXPECT_THAT(fixture.diagnostics.str(), HasSubstr(failure.diagnostic));
    // The context is let go of in every case, and exactly once.
    EXPECT_EQ(std::count(fixture.calls.begin(), fixture.calls.end(), "release"), 1);
}

// After a failed open the pass still makes its other four calls, and each reports the invalid
// handle, in this order. The two spaces after FT_SetBitMode belong to the text.
const std::vector<std::string> kUnopened = {
    "FT_SetBitMode  - Invalid handle...", "FT_SetBaudRate - Invalid handle...",
    "FT_Write - Invalid handle...", "FT_Close - Invalid handle..."};

std::vector<std::string> Then(std::string first, const std::vector<std::string>& rest) {
    std::vector<std::string> all = {std::move(first)};
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// When the open fails, five messages appear; when a later call fails, only its own does, because
// the handle stays valid for the calls after it. Results -1 and -2 of the rate call must lead to
// different texts.
INSTANTIATE_TEST_SUITE_P(
    Table, FtdiFailures,
    ::testing::Values(
        FailureCase{"NoAdapter",
                    {.adapters = 0},
                    Then("FT_Open - Device not found...", kUnopened),
                    "found 0 FTDI adapter"},
        FailureCase{"NoUsb",
                    {.findResult = -5},
                    Then("FT_Open - Device not found...", kUnopened),
                    "libftdi says why"},
        FailureCase{"NoPermission",
                    {.openResult = -4},
                    Then("FT_Open - Device not opened...", kUnopened),
                    "60-quendal-sdr.rules"},
        FailureCase{"CannotClaim",
                    {.openResult = -5},
                    Then("FT_Open - Device not opened...", kUnopened),
                    "libftdi says why"},
        FailureCase{"BitMode",
                    {.bitModeResult = -1},
                    {"FT_SetBitMode  - General IO error..."},
                    "setting the bit mode"},
        FailureCase{"RateRefused",
                    {.baudRateResult = -1},
                    {"FT_SetBaudRate - Invalid baud rate..."},
                    "setting the rate"},
        FailureCase{"RateNotSent",
                    {.baudRateResult = -2},
                    {"FT_SetBaudRate - General IO error..."},
                    "setting the rate"},
        FailureCase{"WriteFailed",
                    {.writeResult = -1},
                    {"FT_Write - General IO error..."},
                    "writing: libftdi says why"},
        FailureCase{"WriteShort",
                    {.writeResult = 100},
                    {"FT_Write - Failed to write..."},
                    "took 100 of 317 bytes"},
        FailureCase{"Close", {.closeResult = -1}, {"FT_Close - General IO error..."}, "closing"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(FtdiDriver, ShortWriteReportsTheCountTaken) {
    FtdiFixture fixture({.writeResult = 100});
    fixture.ProgrammingPass();
    // The pass has closed the adapter since the short write, yet the status of the write is still
    // there to read.
    EXPECT_EQ(fixture.link.device.IoStatus(), device::status::kFailedToWrite);
    EXPECT_EQ(fixture.link.device.WriteDevice(std::vector<std::uint8_t>(317)),
              0u);  // closed by now: nothing taken
}

TEST(FtdiDriver, HandlesOfClosedOrOtherAdaptersAreInvalid) {
    FtdiFixture fixture;
    device::DriverHandle first = 0;
    device::DriverHandle second = 0;
    ASSERT_EQ(fixture.driver.Open(0, &first), 0u);
    // The refused open must leave the handle at 0 and the first one usable, as the successful
    // close below shows.
    EXPECT_EQ(fixture.driver.Open(0, &second), device::status::kDeviceNotOpened);  // busy
    EXPECT_EQ(second, 0u);
    ASSERT_EQ(fixture.driver.Close(first), 0u);
    EXPECT_EQ(fixture.driver.Close(first), device::status::kInvalidHandle);
    ASSERT_EQ(fixture.driver.Open(0, &second), 0u);
    // A reopened adapter gets a new handle value; otherwise the old handle would reach it again.
    EXPECT_NE(second, first);
    EXPECT_EQ(fixture.driver.SetBaudRate(first, 38400), device::status::kInvalidHandle);
    EXPECT_EQ(fixture.driver.SetBaudRate(second, 38400), 0u);
}

TEST(FtdiDriver, IndexCountsOnlyTheAdaptersFound) {
    FtdiFixture fixture({.adapters = 2});
    device::DriverHandle handle = 0;
    // Indexes start at 0, so with two adapters 2 is one too many. The search's context is released
    // without an open, and the next Open searches anew.
    EXPECT_EQ(fixture.driver.Open(2, &handle), device::status::kDeviceNotFound);
    EXPECT_EQ(fixture.driver.Open(1, &handle), 0u);
    EXPECT_THAT(fixture.calls, ElementsAre("find", "release", "find", "open 1"));
}

TEST(FtdiDriver, EveryFailureHasItsStatus) {
    using device::FtdiFailure;
    // Plain numbers instead of the named constants, so that a changed constant is noticed too.
    // Several failures share a status: both kinds of refused open give 3.
    const std::pair<FtdiFailure, device::DriverStatus> expected[] = {
        {FtdiFailure::NotFound, 2},      {FtdiFailure::OpenFailed, 3},
        {FtdiFailure::AlreadyOpen, 3},   {FtdiFailure::HandleNotOpen, 1},
        {FtdiFailure::BitModeFailed, 4}, {FtdiFailure::RateUnsupported, 7},
        {FtdiFailure::RateFailed, 4},    {FtdiFailure::WriteFailed, 4},
        {FtdiFailure::WriteShort, 10},   {FtdiFailure::WriteTooLong, 6},
        {FtdiFailure::CloseFailed, 4},
    };
    for (const auto& [failure, status] : expected) {
        EXPECT_EQ(device::StatusForFtdiFailure(failure), status) << static_cast<int>(failure);
    }
}

TEST(LibftdiDriver, WithoutAdapterTheOpenIsNotFoundAndLibftdiIsLetGo) {
    std::ostringstream diagnostics;
    const std::unique_ptr<device::Driver> driver = device::MakeLibftdiDriver(diagnostics);
    device::DriverHandle handle = 0;
    const device::DriverStatus result = driver->Open(0, &handle);
    if (result != device::status::kDeviceNotFound) {
        // Has to come before GTEST_SKIP, which returns from the test at once.
        driver->Close(handle);
        GTEST_SKIP() << "an FTDI adapter is plugged in here (open gave " << result << ")";
    }
    EXPECT_EQ(handle, 0u);
    EXPECT_THAT(diagnostics.str(), HasSubstr("ftdi: "));
    EXPECT_EQ(driver->Close(handle), device::status::kInvalidHandle);
}

}  // namespace
}  // namespace quendal

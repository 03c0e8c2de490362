#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "Environment.hpp"
#include "Recorders.hpp"
#include "device/D2XXUnit.hpp"
#include "device/d2xx/D2xxDriver.hpp"
#include "device/d2xx/SharedLibrary.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Test-only controls exported by the stand-in library.
using RecordFunction = const char* (*)();
using ResetFunction = void (*)();
using FailFunction = void (*)(const char*, std::uint32_t);

using testing::SetEnvironment;

class D2xxStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        controls_ = device::SharedLibrary::Load(STAND_IN_D2XX, error);
        ASSERT_TRUE(controls_.IsLoaded()) << error;
        record_ = reinterpret_cast<RecordFunction>(controls_.Symbol("StandInRecord"));
        fail_ = reinterpret_cast<FailFunction>(controls_.Symbol("StandInFail"));
        auto reset = reinterpret_cast<ResetFunction>(controls_.Symbol("StandInReset"));
        // Checked before reset is called, since a symbol that was not found would be a call
        // through a null pointer.
        ASSERT_TRUE(record_ && fail_ && reset);
        reset();
    }

    std::string Record() const { return record_(); }

    device::SharedLibrary controls_;
    RecordFunction record_ = nullptr;
    FailFunction fail_ = nullptr;
    std::ostringstream diagnostics_;
    testing::RecordingErrorBox box_;
};

// A whole pass from the tuning down to the library. The handle shown as "adapter" is the one
// FT_Open gave out; a call with a different handle would be recorded as "other".
TEST_F(D2xxStandIn, ProgrammingPassMakesTheFiveCallsOnTheOpenedHandle) {
    device::D2xxDriver driver(STAND_IN_D2XX, diagnostics_);
    tuning::ReceiverLink link(driver, box_);
    link.tuning.ComputeSynth(6063);
    link.tuning.SendSynth(127);

    // Same bytes through a recording driver, to compare the checksum with.
    testing::RecordingDriver reference;
    testing::RecordingErrorBox referenceBox;
    tuning::ReceiverLink referenceLink(reference, referenceBox);
    referenceLink.tuning.ComputeSynth(6063);
    referenceLink.tuning.SendSynth(127);
    const std::vector<std::uint8_t> sent = reference.Writes().at(0);
    std::uint32_t sum = 0;
    for (std::uint8_t byte : sent) {
        sum = sum * 31 + byte;
    }

    EXPECT_EQ(Record(),
              "FT_Open 0\n"
              "FT_SetBitMode adapter FF 01\n"
              "FT_SetBaudRate adapter 38400\n"
              "FT_Write adapter 317 " +
                  std::to_string(sum) +
                  "\n"
                  "FT_Close adapter\n");
    EXPECT_EQ(sent.size(), 317u);
    EXPECT_TRUE(box_.messages.empty());
    EXPECT_EQ(diagnostics_.str(), "");
}

TEST_F(D2xxStandIn, LibraryStatusesAndCountsComeBackUnchanged) {
    device::D2xxDriver driver(STAND_IN_D2XX, diagnostics_);
    device::D2XXUnit unit(driver, box_);
    fail_("FT_Write", 10);
    unit.OpenDevice();
    EXPECT_EQ(unit.WriteDevice(std::vector<std::uint8_t>(300)),
              150u);  // the stand-in reports half taken on failure
    EXPECT_EQ(unit.IoStatus(), 10u);
    // As a signed 32-bit number this would be -16, so a signed or narrower type on the way could
    // change it.
    fail_("FT_SetBaudRate", 0xFFFFFFF0u);  // statuses are unsigned 32-bit all the way
    EXPECT_EQ(unit.SetDeviceBaudRate(), 0xFFFFFFF0u);
    EXPECT_THAT(box_.messages, ElementsAre("FT_Write - Failed to write...", ""));
}

TEST(D2xxLoading, MissingLibraryReportsNotFoundAndTheProgramGoesOn) {
    std::ostringstream diagnostics;
    testing::RecordingErrorBox box;
    const std::string missing = "no-such-folder/libftd2xx-missing";
    device::D2xxDriver driver(missing, diagnostics);
    device::D2XXUnit unit(driver, box);
    unit.ForgetHandle(0x1234);  // a stale handle from an earlier pass must not survive
    unit.DevicePass(std::vector<std::uint8_t>(317));
    unit.DevicePass(std::vector<std::uint8_t>(317));

    // A failed open does not cut the pass short: the four later calls are still made and each
    // reports its own invalid handle.
    const std::vector<std::string> pass = {
        "FT_Open - Device not found...",      "FT_SetBitMode  - Invalid handle...",
        "FT_SetBaudRate - Invalid handle...", "FT_Write - Invalid handle...",
        "FT_Close - Invalid handle...",
    };
    std::vector<std::string> twoPasses = pass;
    twoPasses.insert(twoPasses.end(), pass.begin(), pass.end());
    EXPECT_EQ(box.messages, twoPasses);
    EXPECT_EQ(unit.DeviceHandle(), 0u);
    // Said once, naming the library and where it was looked for.
    EXPECT_THAT(diagnostics.str(), HasSubstr(missing + ", looked for at that path"));
    EXPECT_THAT(diagnostics.str(), HasSubstr("QUENDAL_D2XX_LIBRARY"));
    // The first and the last occurrence are at the same place, so the text is not repeated
    // although two passes tried to open the adapter.
    EXPECT_EQ(diagnostics.str().find("cannot load"), diagnostics.str().rfind("cannot load"));
}

TEST(D2xxLoading, LibraryWithoutOneOfTheFunctionsIsNotUsed) {
    std::ostringstream diagnostics;
    device::D2xxDriver driver(STAND_IN_D2XX_WITHOUT_CLOSE, diagnostics);
    // The handle and the count start at values other than zero, so the zeros expected below show
    // that the driver wrote them itself.
    device::DriverHandle handle = 99;
    std::uint32_t written = 7;
    const std::uint8_t byte = 0;
    EXPECT_EQ(driver.Open(0, &handle), device::status::kDeviceNotFound);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(driver.SetBitMode(handle, 0xFF, 1), device::status::kInvalidHandle);
    EXPECT_EQ(driver.SetBaudRate(handle, 38400), device::status::kInvalidHandle);
    EXPECT_EQ(driver.Write(handle, &byte, 1, &written), device::status::kInvalidHandle);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(driver.Close(handle), device::status::kInvalidHandle);
    EXPECT_THAT(diagnostics.str(), HasSubstr("has no function FT_Close"));
}

// The variable is read at each call, not remembered: the second lookup in the same process has to
// follow the new value.
TEST(D2xxLoading, EnvironmentChoosesTheLibrary) {
    SetEnvironment("QUENDAL_D2XX_LIBRARY", "/opt/vendor/libftd2xx.so.1.4");
    EXPECT_EQ(device::D2xxLibraryFromEnvironment(), "/opt/vendor/libftd2xx.so.1.4");
    SetEnvironment("QUENDAL_D2XX_LIBRARY", "");
    EXPECT_EQ(device::D2xxLibraryFromEnvironment(), device::DefaultD2xxLibrary());
}

}  // namespace
}  // namespace quendal

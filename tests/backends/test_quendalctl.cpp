// SPDX-License-Identifier: GPL-3.0-or-later
// quendalctl's tune command over the real backends, as a user runs it: the
// registry of the program, the library chosen through the environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Environment.hpp"
#include "cli/Commands.hpp"
#include "device/AdapterRegistry.hpp"
#include "device/d2xx/SharedLibrary.hpp"

namespace quendal {
namespace {

using ::testing::HasSubstr;

using testing::SetEnvironment;

// The backends report their reasons on std::cerr; keep them for the test.
class CapturedStderr {
public:
    // Swapping the buffer returns the old one, which is kept for the destructor. The initializer
    // uses text_, so text_ must stay declared before saved_.
    CapturedStderr() : saved_(std::cerr.rdbuf(text_.rdbuf())) {}
    // The destructor's body runs before the members go, so std::cerr has its own buffer back
    // before text_ is destroyed.
    ~CapturedStderr() { std::cerr.rdbuf(saved_); }
    std::string Text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* saved_;
};

struct TuneRun {
    int status;
    std::string out;
    std::string err;
    std::string diagnostics;
};

// Runs the command inside the test process. What it writes to its error stream and what the
// backends put on std::cerr are kept apart, so a test can compare the first exactly and search the
// second.
TuneRun Tune(const std::string& adapter) {
    std::ostringstream out;
    std::ostringstream err;
    CapturedStderr diagnostics;
    const int status = cli::RunQuendalctl({"tune", "6063", "--adapter", adapter}, out, err,
                                          device::BuiltinAdapters());
    return {status, out.str(), err.str(), diagnostics.Text()};
}

// What the four calls after a failed open report, in the order of a pass. The two spaces after
// FT_SetBitMode belong to the text, which is compared exactly.
const char* const kUnopenedTexts[] = {
    "FT_SetBitMode  - Invalid handle...\n", "FT_SetBaudRate - Invalid handle...\n",
    "FT_Write - Invalid handle...\n", "FT_Close - Invalid handle...\n"};

TEST(QuendalctlD2xx, TuneMakesTheFiveCallsOfADevicePass) {
    std::string error;
    // Held for the whole test: the record lives inside the library and could be lost if the
    // program's own load were the last one to be released.
    const device::SharedLibrary standIn = device::SharedLibrary::Load(STAND_IN_D2XX, error);
    ASSERT_TRUE(standIn.IsLoaded()) << error;
    // Clears calls that an earlier test in this process may have recorded.
    reinterpret_cast<void (*)()>(standIn.Symbol("StandInReset"))();
    SetEnvironment("QUENDAL_D2XX_LIBRARY", STAND_IN_D2XX);

    const TuneRun run = Tune("d2xx");

    EXPECT_EQ(run.status, cli::kExitOk) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string record =
        reinterpret_cast<const char* (*)()>(standIn.Symbol("StandInRecord"))();
    std::vector<std::string> lines;
    std::istringstream recordLines(record);
    // The record ends with a newline, after which getline yields no further line, so five calls
    // give exactly five elements.
    for (std::string line; std::getline(recordLines, line);) {
        lines.push_back(line);
    }
    // The checksum is left open here; the space after 317 still pins the byte count, as 3170 would
    // not match.
    EXPECT_THAT(lines, ::testing::ElementsAre("FT_Open 0", "FT_SetBitMode adapter FF 01",
                                              "FT_SetBaudRate adapter 38400",
                                              ::testing::StartsWith("FT_Write adapter 317 "),
                                              "FT_Close adapter"));
}

TEST(QuendalctlD2xx, WithoutTheLibraryTheTextsAppearAndTheProgramGoesOn) {
    SetEnvironment("QUENDAL_D2XX_LIBRARY", "no-such-folder/no-such-d2xx-library");

    const TuneRun run = Tune("d2xx");

    // The exit status tells of the failed calls even though the command ran through and printed
    // its result.
    EXPECT_EQ(run.status, cli::kExitFailure);
    std::string expected = "FT_Open - Device not found...\n";
    for (const char* text : kUnopenedTexts) {
        expected += text;
    }
    EXPECT_EQ(run.err, expected);
    EXPECT_THAT(run.out, HasSubstr("dial "));  // the pass ran to its end
    EXPECT_THAT(run.diagnostics, HasSubstr("no-such-folder/no-such-d2xx-library"));
}

#ifdef QUENDAL_HAVE_LIBFTDI
TEST(QuendalctlFtdi, WithoutAnAdapterTheOpenIsNotFoundAndTheOtherCallsInvalid) {
    const TuneRun run = Tune("ftdi");
    // Calling rfind with position 0 tests only the start of the text. A run that succeeded, or
    // whose open failed in some other way, says nothing about an absent adapter, so it is skipped.
    if (run.status == cli::kExitOk || run.err.rfind("FT_Open - Device not found...", 0) != 0) {
        GTEST_SKIP() << "an FTDI adapter is plugged in here:\n" << run.err;
    }
    EXPECT_EQ(run.status, cli::kExitFailure);
    for (const char* text : kUnopenedTexts) {
        EXPECT_THAT(run.err, HasSubstr(text));
    }
    EXPECT_THAT(run.diagnostics, HasSubstr("ftdi: "));
}

TEST(QuendalctlFtdi, IsTheDefaultAdapterOnLinux) {
#if defined(_WIN32) || defined(__APPLE__)
    EXPECT_EQ(device::DefaultAdapterName(), "d2xx");
#else
    EXPECT_EQ(device::DefaultAdapterName(), "ftdi");
#endif
    // Holds on each platform built with libftdi, including those where d2xx is the default.
    EXPECT_TRUE(device::BuiltinAdapters().Contains("ftdi"));
}
#endif

// Stands outside the libftdi condition, so builds without that library check it too.
TEST(QuendalctlD2xx, IsRegisteredEverywhere) {
    EXPECT_TRUE(device::BuiltinAdapters().Contains("d2xx"));
}

}  // namespace
}  // namespace quendal

// SPDX-License-Identifier: GPL-3.0-or-later
// Every driver call failing with every kind of status, alone and all at once,
// in a programming pass and in an image upload.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Recorders.hpp"
#include "StatusTexts.hpp"
#include "UploadHosts.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal::tuning {
namespace {

using device::DriverStatus;
using testing::Call;
using testing::RecordingDriver;
using testing::RecordingErrorBox;

constexpr Call kPassCalls[] = {Call::Open, Call::SetBitMode, Call::SetBaudRate, Call::Write,
                               Call::Close};

// The names the operator sees, in call order; the bit-mode name ends in a blank.
std::string ReportedName(Call call) {
    switch (call) {
        case Call::Open:
            return "FT_Open";
        case Call::SetBitMode:
            return "FT_SetBitMode ";
        case Call::SetBaudRate:
            return "FT_SetBaudRate";
        case Call::Write:
            return "FT_Write";
        case Call::Close:
            return "FT_Close";
    }
    return "";
}

enum class Failing { Open, SetBitMode, SetBaudRate, Write, Close, All };
enum class Operation { ProgrammingPass, ImageUpload };

std::vector<Call> FailingCalls(Failing failing) {
    if (failing == Failing::All) {
        return {std::begin(kPassCalls), std::end(kPassCalls)};
    }
    return {kPassCalls[static_cast<int>(failing)]};
}

DriverStatus AllStatuses(int i) {
    return i <= 18 ? static_cast<DriverStatus>(i) : 0xFFFFFFFFu;
}

class FaultMatrix : public ::testing::TestWithParam<std::tuple<Operation, Failing, int>> {
protected:
    FaultMatrix() {
        host.file = image.string();
        std::ofstream out(image, std::ios::binary);
        for (int i = 0; i < 256; ++i) {
            out.put(static_cast<char>(i));
        }
    }
    ~FaultMatrix() override { std::filesystem::remove(image); }

    // One operation; returns how many streams (device passes) it sends.
    std::size_t Run(Operation operation) {
        if (operation == Operation::ProgrammingPass) {
            link.tuning.SendSynth(127);
            return 1;
        }
        link.tuning.UploadImage(kWorkingRegisters, host);
        return kPageCount;
    }

    static std::uint32_t StreamLength(Operation operation) {
        return operation == Operation::ProgrammingPass ? kPassLength : kPageLength;
    }

    RecordingDriver driver;
    RecordingErrorBox box;
    ReceiverLink link{driver, box};
    quendal::testing::FixedFileHost host;
    std::filesystem::path image = std::filesystem::temp_directory_path() /
                                  ("quendal-fault-matrix-" + std::to_string(::getpid()) + ".bin");
};

TEST_P(FaultMatrix, EveryFailureIsShownInCallOrderAndTheNextRunIsClean) {
    const auto [operation, failing, statusIndex] = GetParam();
    const DriverStatus status = AllStatuses(statusIndex);
    const std::vector<Call> failingCalls = FailingCalls(failing);
    link.tuning.ComputeSynth(6063);
    // A clean run first, so that the failing run and the one after it start
    // from the same bus lines and must send the same bytes.
    Run(operation);
    driver.records.clear();
    for (const Call call : failingCalls) {
        driver.failWith[call] = status;
    }

    const std::size_t streams = Run(operation);

    // The pass makes all of its calls, in order, whatever failed before.
    ASSERT_EQ(driver.records.size(), 5 * streams);
    for (std::size_t i = 0; i < driver.records.size(); ++i) {
        EXPECT_EQ(driver.records[i].call, kPassCalls[i % 5]) << "call " << i;
    }
    const auto writes = driver.Writes();
    ASSERT_EQ(writes.size(), streams);
    for (const auto& write : writes) {
        EXPECT_EQ(write.size(), StreamLength(operation));
    }

    std::vector<std::string> expected;
    for (std::size_t stream = 0; stream < streams; ++stream) {
        for (const Call call : failingCalls) {
            expected.push_back(status <= 17 ? ReportedName(call) +
                                                  quendal::testing::ExpectedStatusText(status)
                                            : "");
        }
    }
    EXPECT_EQ(box.messages, expected);
    if (failing == Failing::Write || failing == Failing::All) {
        EXPECT_EQ(link.device.IoStatus(), status);
    }

    // The driver recovers: the next run shows nothing and sends full streams.
    driver.failWith.clear();
    driver.records.clear();
    box.messages.clear();
    const std::vector<std::vector<std::uint8_t>> failedStreams = writes;
    ASSERT_EQ(Run(operation), streams);
    EXPECT_TRUE(box.messages.empty());
    EXPECT_EQ(link.device.IoStatus(), 0u);
    EXPECT_EQ(driver.records.size(), 5 * streams);
    // A failure leaves nothing behind: the clean run sends the same bytes.
    EXPECT_EQ(driver.Writes(), failedStreams);
}

std::string CaseName(const ::testing::TestParamInfo<FaultMatrix::ParamType>& info) {
    static const char* const kOperations[] = {"Pass", "Upload"};
    static const char* const kFailing[] = {"Open",  "SetBitMode", "SetBaudRate",
                                           "Write", "Close",      "AllCalls"};
    const auto [operation, failing, statusIndex] = info.param;
    char status[16];
    std::snprintf(status, sizeof status, "%X", AllStatuses(statusIndex));
    return std::string(kOperations[static_cast<int>(operation)]) + "_" +
           kFailing[static_cast<int>(failing)] + "_Status" + status;
}

// Statuses 1..17 (each with its text), 18 (the first without) and 0xFFFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    DriverFaults, FaultMatrix,
    ::testing::Combine(::testing::Values(Operation::ProgrammingPass, Operation::ImageUpload),
                       ::testing::Values(Failing::Open, Failing::SetBitMode, Failing::SetBaudRate,
                                         Failing::Write, Failing::Close, Failing::All),
                       ::testing::Range(1, 20)),
    CaseName);

}  // namespace
}  // namespace quendal::tuning

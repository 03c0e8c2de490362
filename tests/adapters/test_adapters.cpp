/*
 * Tests how adapters are registered and made by name, and how a tracing driver logs the calls it
 * passes on. The registry tests use small registries of their own as well as the built-in one. The
 * trace tests write to a file in a temporary folder, read it back and compare it line by line,
 * with either a recording driver or the simulator behind the trace.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Recorders.hpp"
#include "TempFolder.hpp"
#include "device/AdapterRegistry.hpp"
#include "device/TraceDriver.hpp"
#include "device/sim/SimDriver.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal::device {
namespace {

using quendal::testing::Call;
using quendal::testing::RecordingDriver;
using quendal::testing::RecordingErrorBox;

// Opens the file afresh at each call, so it sees only what the writer has already flushed. A file
// that cannot be opened gives an empty list.
std::vector<std::string> Lines(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

// `path` is built from `folder`, so the order of the two members matters. GoogleTest makes a new
// fixture for each test, so these members are not carried over from one test to the next.
class TempFile : public ::testing::Test {
protected:
    const testing::TempFolder folder;
    const std::filesystem::path path = folder.path / "trace.txt";
};

TEST(AdapterRegistry, MakesRegisteredAdaptersByName) {
    AdapterRegistry registry;
    registry.Register("rec", "records calls", [] { return std::make_unique<RecordingDriver>(); });
    registry.Register("alpha", "first", [] { return std::make_unique<sim::SimDriver>(); });
    EXPECT_TRUE(registry.Contains("rec"));
    // "rec" was registered first, so this order shows that names come back sorted and not in order
    // of registration.
    EXPECT_EQ(registry.Names(), (std::vector<std::string>{"alpha", "rec"}));
    ASSERT_EQ(registry.Adapters().size(), 2u);
    EXPECT_EQ(registry.Adapters()[1].description, "records calls");
    const std::unique_ptr<Driver> first = registry.Make("rec");
    const std::unique_ptr<Driver> second = registry.Make("rec");
    EXPECT_NE(dynamic_cast<RecordingDriver*>(first.get()), nullptr);
    // Both drivers are still alive here, so different addresses prove that each Make built a new
    // one.
    EXPECT_NE(first.get(), second.get());
}

TEST(AdapterRegistry, UnknownNameListsTheKnownOnes) {
    AdapterRegistry registry;
    registry.Register("sim", "", [] { return std::make_unique<sim::SimDriver>(); });
    registry.Register("rec", "", [] { return std::make_unique<RecordingDriver>(); });
    try {
        registry.Make("ftdx");
        FAIL() << "no error for an unknown name";
    } catch (const UnknownAdapterError& error) {
        // The message lists the names sorted too, though "sim" was registered first.
        EXPECT_STREQ(error.what(), "unknown adapter \"ftdx\" (known adapters: rec, sim)");
    }
    // With no adapters at all, the error has to be the same type.
    EXPECT_THROW(AdapterRegistry{}.Make("sim"), UnknownAdapterError);
}

TEST(AdapterRegistry, RefusesDuplicateEmptyOrFactorylessEntries) {
    AdapterRegistry registry;
    registry.Register("sim", "", [] { return std::make_unique<sim::SimDriver>(); });
    EXPECT_THROW(registry.Register("sim", "", [] { return std::make_unique<sim::SimDriver>(); }),
                 std::invalid_argument);
    EXPECT_THROW(registry.Register("", "", [] { return std::make_unique<sim::SimDriver>(); }),
                 std::invalid_argument);
    // The name is new and not empty, so only the missing factory can be the reason for the
    // refusal.
    EXPECT_THROW(registry.Register("none", "", nullptr), std::invalid_argument);
}

TEST(AdapterRegistry, BuiltinsHoldTheDefault) {
    const AdapterRegistry registry = BuiltinAdapters();
    EXPECT_TRUE(registry.Contains(DefaultAdapterName()));
    EXPECT_NE(dynamic_cast<sim::SimDriver*>(registry.Make("sim").get()), nullptr);
}

using TraceDriverTest = TempFile;

TEST_F(TraceDriverTest, OneLinePerCallInTheTraceFormat) {
    auto recording = std::make_unique<RecordingDriver>();
    // The recorder is told to fail two of the calls, to show that the trace both logs a failing
    // status and returns it unchanged.
    recording->failWith[Call::SetBaudRate] = status::kInvalidBaudRate;
    // The largest 32-bit value shows that statuses are written as unsigned: 4294967295, not -1.
    recording->failWith[Call::Close] = 0xFFFFFFFFu;
    TraceDriver trace(std::move(recording), path.string());

    DriverHandle handle = 0;
    std::uint32_t written = 0;
    const std::uint8_t bytes[] = {0x02, 0x03, 0x0A, 0xFF};
    EXPECT_EQ(trace.Open(0, &handle), status::kOk);
    EXPECT_EQ(handle, RecordingDriver::kHandle);
    EXPECT_EQ(trace.SetBitMode(handle, 0xFF, 0x01), status::kOk);
    EXPECT_EQ(trace.SetBaudRate(handle, 38400), status::kInvalidBaudRate);
    EXPECT_EQ(trace.Write(handle, bytes, 4, &written), status::kOk);
    EXPECT_EQ(written, 4u);
    // With no bytes the line must go straight from the count to the arrow, without an extra space.
    EXPECT_EQ(trace.Write(handle, bytes, 0, &written), status::kOk);
    EXPECT_EQ(trace.Close(handle), 0xFFFFFFFFu);
    EXPECT_EQ(trace.Open(-1, &handle), status::kOk);

    // Each line is on disk as soon as its call returns.
    EXPECT_EQ(Lines(path), (std::vector<std::string>{
                               "FT_Open 0 -> 0",
                               "FT_SetBitMode FF 01 -> 0",
                               "FT_SetBaudRate 38400 -> 7",
                               "FT_Write 4 02 03 0A FF -> 0",
                               "FT_Write 0 -> 0",
                               "FT_Close -> 4294967295",
                               "FT_Open -1 -> 0",
                           }));
    // `recording` was moved from, so the recorder is reached through the trace. All seven calls
    // must have arrived, the failed ones included; the first Write is the fourth, hence index 3.
    const auto& records = dynamic_cast<RecordingDriver&>(trace.Inner()).records;
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[3].bytes, (std::vector<std::uint8_t>{0x02, 0x03, 0x0A, 0xFF}));
}

TEST_F(TraceDriverTest, AProgrammingPassAppendsToEarlierRuns) {
    for (int run = 0; run < 2; ++run) {
        // Declared before `link` so that it is destroyed after it. The open and close lines
        // expected below come from the link's lifetime, as nothing here calls either directly.
        OpenedAdapter adapter = MakeAdapter(BuiltinAdapters(), "sim", path.string());
        RecordingErrorBox errors;
        tuning::ReceiverLink link(*adapter.driver, errors);
        link.tuning.ComputeSynth(6063);
        link.tuning.SendSynth(127);
        // `backend` reaches the simulator itself, past the trace that `driver` points to.
        EXPECT_EQ(dynamic_cast<sim::SimDriver&>(*adapter.backend).Board().Frequency()->pllP, 1916);
    }
    const std::vector<std::string> lines = Lines(path);
    // Two runs of five lines: the second run must add to the file and not replace it.
    ASSERT_EQ(lines.size(), 10u);
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(lines[run * 5 + 0], "FT_Open 0 -> 0");
        EXPECT_EQ(lines[run * 5 + 1], "FT_SetBitMode FF 01 -> 0");
        EXPECT_EQ(lines[run * 5 + 2], "FT_SetBaudRate 38400 -> 0");
        // rfind from position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(lines[run * 5 + 3].rfind("FT_Write 317 02 03 02 00 ", 0), 0u);
        // Each byte takes three characters, a space and two hex digits, and " -> 0" takes five: 12
        // + 951 + 5 = 968.
        EXPECT_EQ(lines[run * 5 + 3].size(), std::string("FT_Write 317").size() + 317 * 3 + 5);
        EXPECT_EQ(lines[run * 5 + 3].substr(lines[run * 5 + 3].size() - 16), "01 00 02 03 -> 0");
        EXPECT_EQ(lines[run * 5 + 4], "FT_Close -> 0");
    }
}

TEST_F(TraceDriverTest, UnopenableFileIsAnError) {
    // Its parent folders are never created, so the file cannot be opened for writing.
    const std::string missing = (path / "no" / "such" / "folder.txt").string();
    try {
        TraceDriver trace(std::make_unique<RecordingDriver>(), missing);
        FAIL() << "no error for " << missing;
    } catch (const TraceFileError& error) {
        EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
    }
    // The same error has to come through MakeAdapter when it sets up the trace.
    EXPECT_THROW(MakeAdapter(BuiltinAdapters(), "sim", missing), TraceFileError);
}

TEST(MakeAdapter, WithoutTraceTheBackendIsTheDriver) {
    OpenedAdapter adapter = MakeAdapter(BuiltinAdapters(), "sim");
    // Without a trace path there is no wrapper, so both members lead to the same object.
    EXPECT_EQ(adapter.driver.get(), adapter.backend);
    EXPECT_THROW(MakeAdapter(BuiltinAdapters(), "nope"), UnknownAdapterError);
}

}  // namespace
}  // namespace quendal::device

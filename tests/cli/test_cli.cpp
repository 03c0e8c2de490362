/*
 * Runs the command line in the test's own process and compares its exit status, standard output
 * and standard error with exact text. Status 2 stands for refused arguments and 1 for a run that
 * failed. The stream tests compare the printed pin states with FirstPassStream or play them into a
 * simulated board, which decodes them independently. The tune and upload tests use either that
 * board or scripted drivers from a registry of their own, whose failures have to be set before the
 * command runs. Pauses are recorded instead of waited for, and each run clears the record.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "QuendalctlRun.hpp"
#include "Recorders.hpp"
#include "TempFolder.hpp"
#include "cli/Commands.hpp"
#include "cli/VcdWriter.hpp"
#include "device/sim/SimDriver.hpp"

namespace quendal::cli {
namespace {

using quendal::testing::Call;
using quendal::testing::RecordingDriver;

using quendal::testing::pauses;
using quendal::testing::Quendalctl;
using quendal::testing::Result;
using quendal::testing::SplitLines;

// Words are split at white space, so the closing line break does no harm: "02 03" gives 2 and 3. A
// wrong length or a lower-case digit is reported without stopping, but a word that does not start
// with a hex digit makes stoi throw.
std::vector<std::uint8_t> ParseHex(const std::string& line) {
    std::vector<std::uint8_t> bytes;
    std::istringstream stream(line);
    for (std::string word; stream >> word;) {
        EXPECT_EQ(word.size(), 2u) << word;
        EXPECT_EQ(word.find_first_not_of("0123456789ABCDEF"), std::string::npos) << word;
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(word, nullptr, 16)));
    }
    return bytes;
}

TEST(Quendalctl, VersionAndHelp) {
    const Result version = Quendalctl({"--version"});
    EXPECT_EQ(version.status, 0);
    // The version macro has to be a string literal, because it is joined to its neighbours at
    // compile time.
    EXPECT_EQ(version.out, "quendalctl " QUENDAL_VERSION "\n");

    const Result help = Quendalctl({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"words", "stream", "tune"}) {
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
    }
    const Result tuneHelp = Quendalctl({"tune", "--help"});
    EXPECT_EQ(tuneHelp.status, 0);
    EXPECT_NE(tuneHelp.out.find("--adapter"), std::string::npos);
    EXPECT_NE(tuneHelp.out.find("sim: "), std::string::npos);
}

// Wrong usage must leave standard output empty, so that a script reading it never takes an error
// for data. Many cases sit one step outside a limit: 2147483648 and -2147483649 just miss 32 bits,
// positions 19 and 30001 miss 20 to 30000, and offset 21 misses 20. An upload needs exactly one of
// the two memory flags.
TEST(Quendalctl, BadArgumentsExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"words"},
        {"words", "abc"},
        {"words", "12kHz"},
        {"words", "0x10"},
        {"words", "2147483648"},
        {"words", "-2147483649"},
        {"words", "5", "3"},
        {"words", "1", "2", "3"},
        {"stream"},
        {"stream", "6063", "--input", "0"},
        {"stream", "6063", "--input", "9"},
        {"stream", "6063", "--atten", "5"},
        {"stream", "6063", "--atten", "-10"},
        {"stream", "6063", "--trim", "256"},
        {"stream", "6063", "--trim", "-1"},
        {"stream", "6063", "--format", "bin"},
        {"stream", "19"},
        {"stream", "30001"},
        {"tune", "6063", "--offset", "21"},
        {"tune", "6063", "--offset", "-21"},
        {"tune", "6063", "--adapter", "nonesuch"},
        {"tune", "6063", "--bogus"},
        {"upload"},
        {"upload", "image.bin"},
        {"upload", "image.bin", "--ram", "--eeprom"},
        {"upload", "image.bin", "--ram", "--adapter", "nonesuch"},
    };
    for (const auto& args : cases) {
        // The joined arguments name the failing case in the messages, as the loop has no other
        // label.
        std::string line;
        for (const std::string& arg : args) {
            line += arg + " ";
        }
        const Result result = Quendalctl(args);
        EXPECT_EQ(result.status, 2) << line;
        EXPECT_EQ(result.out, "") << line;
        EXPECT_NE(result.err, "") << line;
    }
    // A mistyped adapter name is answered with the names that would work.
    const std::string unknown = Quendalctl({"tune", "6063", "--adapter", "nonesuch"}).err;
    EXPECT_NE(unknown.find("known adapters: "), std::string::npos) << unknown;
    EXPECT_NE(unknown.find("sim"), std::string::npos) << unknown;
}

// Each line holds the position, P, Q, the divider and the resulting frequency in whole kHz. For
// 6063 that is 1916, 79, 10 and 6063, the same words the tune test shows for 6063.291 kHz. The
// last column need not equal the position: 4001 comes out as 4000. Neighbours such as 800 and 801
// or 2000 and 2001 stand on both sides of a change in how the words are chosen.
TEST(Words, PositionsAcrossAllRanges) {
    const std::pair<const char*, const char*> cases[] = {
        {"20", "20 1000 40 253 20"},         {"40", "40 1000 40 190 40"},
        {"55", "55 1000 40 173 56"},         {"59", "59 1000 40 170 60"},
        {"60", "60 120 40 125 60"},          {"800", "800 1600 40 125 800"},
        {"801", "801 801 50 50 801"},        {"2000", "2000 2000 50 50 2000"},
        {"2001", "2001 1981 99 25 2001"},    {"2052", "2052 1539 75 25 2052"},
        {"3999", "3999 1999 50 25 3998"},    {"4001", "4001 512 32 10 4000"},
        {"4002", "4002 1601 100 10 4002"},   {"6063", "6063 1916 79 10 6063"},
        {"8063", "8063 516 16 10 8062"},     {"8375", "8375 536 16 10 8375"},
        {"10001", "10001 2000 100 5 10000"}, {"19995", "19995 1999 50 5 19990"},
        {"20001", "20001 1984 62 4 20000"},  {"29992", "29992 1967 41 4 29985"},
    };
    for (const auto& [position, line] : cases) {
        const Result result = Quendalctl({"words", position});
        EXPECT_EQ(result.status, 0) << position;
        EXPECT_EQ(result.out, std::string(line) + "\n");
    }
}

// A position outside 20 to 30000 computes nothing and repeats the words before it. Thus 30001
// after 30000 shows 1968 41 4, while 18 or 2147483647 at the start of a run has nothing to repeat
// and shows zeros and a dash. Negative positions are read as numbers, not as options.
TEST(Words, WordsCarryFromOnePositionToTheNext) {
    EXPECT_EQ(Quendalctl({"words", "18", "21"}).out,
              "18 0 0 0 -\n19 0 0 0 -\n20 1000 40 253 20\n21 1000 40 247 21\n");
    EXPECT_EQ(Quendalctl({"words", "29999", "30001"}).out,
              "29999 1968 41 4 30000\n30000 1968 41 4 30000\n30001 1968 41 4 30000\n");
    EXPECT_EQ(Quendalctl({"words", "-2", "-1"}).out, "-2 0 0 0 -\n-1 0 0 0 -\n");
    EXPECT_EQ(Quendalctl({"words", "2147483647"}).out, "2147483647 0 0 0 -\n");
}

// Both ends count, so -49999 to 50000 is exactly 100000 positions. Index 50019 is position -49999
// + 50019 = 20, the first with words, and the last line still carries those of 30000.
TEST(Words, AtMostOneHundredThousandPositions) {
    const Result most = Quendalctl({"words", "-49999", "50000"});
    EXPECT_EQ(most.status, 0);
    const std::vector<std::string> lines = SplitLines(most.out);
    ASSERT_EQ(lines.size(), 100000u);
    EXPECT_EQ(lines.front(), "-49999 0 0 0 -");
    EXPECT_EQ(lines[50019], "20 1000 40 253 20");
    EXPECT_EQ(lines.back(), "50000 1968 41 4 30000");

    // The first range is one position too long. The second has 4294967296, which wraps to 0 in 32
    // bits, so a count kept in an int would let it through.
    for (const auto& range : std::vector<std::vector<std::string>>{
             {"words", "-49999", "50001"}, {"words", "-2147483648", "2147483647"}}) {
        const Result tooMany = Quendalctl(range);
        EXPECT_EQ(tooMany.status, 2);
        EXPECT_EQ(tooMany.out, "");
        EXPECT_NE(tooMany.err.find("100000"), std::string::npos) << tooMany.err;
    }
}

TEST(Stream, FirstPassOfAFreshProgram) {
    const Result result = Quendalctl({"stream", "6063"});
    ASSERT_EQ(result.status, 0);
    ASSERT_EQ(result.out.back(), '\n');
    EXPECT_EQ(SplitLines(result.out).size(), 1u);
    const std::vector<std::uint8_t> bytes = ParseHex(result.out);
    ASSERT_EQ(bytes.size(), 317u);
    EXPECT_EQ(result.out.substr(0, 12), "02 03 02 00 ");
    // The defaults of PassSettings and those of the command line must agree, position 6063
    // included. Changing one side alone breaks this comparison.
    EXPECT_EQ(bytes, FirstPassStream(PassSettings{}));
}

// The upper six bits hold the input and the attenuator and must stay the same through the whole
// stream, while the lower two change. The input less one is shifted up by two bits, and 10 dB adds
// 0x20 and 20 dB 0x40. Input 8 with 20 dB is therefore 0x1C + 0x40 = 0x5C.
TEST(Stream, InputAndAttenuatorOnEveryPinState) {
    struct Case {
        const char* input;
        const char* attenuator;
        std::uint8_t lines;
    };
    const Case cases[] = {
        {"1", "0", 0x00}, {"2", "0", 0x04}, {"4", "10", 0x2C}, {"8", "20", 0x5C}, {"5", "20", 0x50},
    };
    for (const Case& c : cases) {
        const Result result =
            Quendalctl({"stream", "801", "--input", c.input, "--atten", c.attenuator});
        ASSERT_EQ(result.status, 0);
        const std::vector<std::uint8_t> bytes = ParseHex(result.out);
        ASSERT_EQ(bytes.size(), 317u);
        for (const std::uint8_t byte : bytes) {
            // A fatal check stops at the first wrong state instead of reporting up to 317 of them.
            ASSERT_EQ(byte & 0xFC, c.lines) << c.input << " " << c.attenuator;
        }
    }
}

TEST(Stream, TrimReachesRegister0x13) {
    // The board sees what the stream carries.
    for (const std::int32_t trim : {0, 200, 255}) {
        PassSettings settings;
        settings.trim = trim;
        const std::vector<std::uint8_t> stream = FirstPassStream(settings);
        // A new board for each trim keeps a value left from the round before from hiding a stream
        // that sets nothing.
        device::sim::SimBoard board;
        for (const std::uint8_t state : stream) {
            board.Drive(state);
        }
        EXPECT_EQ(board.Trim(), trim);
        // A board that decodes the right trim could still have met a malformed transfer on the
        // way, so its list of faults has to be empty too.
        EXPECT_TRUE(board.Faults().empty());
    }
}

// Only wires that change are written. The repeated 0x03 therefore leaves no step 3, and going from
// 0x03 to 0x81 clears D1 and sets D7 at step 4. The closing step 5, equal to the number of states,
// gives the last state its length.
TEST(VcdWriter, OneWirePerLineAndOneStepPerState) {
    std::ostringstream out;
    const std::uint8_t states[] = {0x00, 0x02, 0x03, 0x03, 0x81};
    WriteVcd(out, states, "test");
    EXPECT_EQ(out.str(),
              "$comment\n  test\n$end\n"
              "$timescale 1 us $end\n"
              "$scope module adapter $end\n"
              "$var wire 1 ! D0 $end\n$var wire 1 \" D1 $end\n$var wire 1 # D2 $end\n"
              "$var wire 1 $ D3 $end\n$var wire 1 % D4 $end\n$var wire 1 & D5 $end\n"
              "$var wire 1 ' D6 $end\n$var wire 1 ( D7 $end\n"
              "$upscope $end\n$enddefinitions $end\n"
              "#0\n$dumpvars\n0!\n0\"\n0#\n0$\n0%\n0&\n0'\n0(\n$end\n"
              "#1\n1\"\n"
              "#2\n1!\n"
              "#4\n0\"\n1(\n"
              "#5\n");
}

TEST(Stream, VcdIsTheSameEveryTime) {
    const Result first = Quendalctl({"stream", "6063", "--format", "vcd"});
    const Result second = Quendalctl({"stream", "6063", "--format", "vcd"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, second.out);
    // The text searched for is six characters long, so finding it six from the end means that it
    // closes the file. The 317 is the number of states in the pass.
    EXPECT_EQ(first.out.rfind("\n#317\n"), first.out.size() - 6);
}

// The words computed by the program and the registers decoded by the board must tell the same
// story: 0C=0A is the divider 10 and 13=7F the trim 127. Nothing may appear on standard error.
TEST(Tune, ReportsWhatTheSimulatedBoardDecoded) {
    const Result result = Quendalctl({"tune", "6063", "--adapter", "sim"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "dial 6075 kHz\n"
              "words P=1916 Q=79 divider=10\n"
              "board registers 40=D3 41=BA 42=4D 0C=0A 13=7F\n"
              "board frequency 6063.291 kHz (P=1916 Q=79 divider=10) input In1 attenuator 0 dB "
              "trim 127\n"
              "board faults none\n");

    // Here the options are at their ends. Position 20 with an offset of -20 gives dial 0, the
    // divider 253 is FD in register 0C, and the trim of 0 must be sent as a real value, not taken
    // as absent.
    const Result low = Quendalctl({"tune", "20", "--adapter", "sim", "--input", "8", "--atten",
                                   "20", "--trim", "0", "--offset", "-20"});
    EXPECT_EQ(low.status, 0);
    EXPECT_EQ(low.out,
              "dial 0 kHz\n"
              "words P=1000 Q=40 divider=253\n"
              "board registers 40=D1 41=F0 42=26 0C=FD 13=00\n"
              "board frequency 20.000 kHz (P=1000 Q=40 divider=253) input In8 attenuator -20 dB "
              "trim 0\n"
              "board faults none\n");
}

// Registers scripted drivers under the name "failing" and under the default adapter's name, so a
// test can run without hardware and see which of them was created. The factories refer back to the
// fixture's members and must not outlive it.
class TuneWithRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& name : {std::string("failing"), device::DefaultAdapterName()}) {
            // The name is captured by value because the loop variable is gone when the factory
            // runs.
            registry.Register(name, "scripted", [this, name] {
                auto driver = std::make_unique<RecordingDriver>();
                if (name == "failing") {
                    // The map is copied when a driver is created, not at registration, so a test
                    // can still fill it after SetUp. Changes made once the command has returned do
                    // nothing.
                    driver->failWith = failures;
                }
                made.push_back(name);
                return driver;
            });
        }
    }

    device::AdapterRegistry registry;
    // Gives the status a driver call returns; a call that is not listed succeeds, and an empty map
    // means a run without failures.
    std::map<Call, device::DriverStatus> failures;
    // One name per driver created, in order.
    std::vector<std::string> made;
};

// A failed open does not end the pass: the later calls are still made and each failure gets its
// own line, in call order. The texts are compared exactly, uneven spaces included. The dial and
// the words are printed anyway because they do not depend on the device.
TEST_F(TuneWithRecorder, DriverFailuresGoToStderrAsTheErrorBoxShowsThem) {
    failures = {{Call::Open, 2}, {Call::SetBitMode, 1}, {Call::Write, 8}, {Call::Close, 17}};
    const Result result = Quendalctl({"tune", "6063", "--adapter", "failing"}, registry);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "FT_Open - Device not found...\n"
              "FT_SetBitMode  - Invalid handle...\n"
              "FT_Write Device not opened for erase...\n"
              "FT_Close - Other error ...\n");
    EXPECT_EQ(result.out, "dial 6075 kHz\nwords P=1916 Q=79 divider=10\n");
}

// The same adapter with an empty map succeeds, which shows that the errors in the test above come
// from the map and not from the name.
TEST_F(TuneWithRecorder, WithoutFailuresTheStatusIsZero) {
    const Result result = Quendalctl({"tune", "6063", "--adapter", "failing"}, registry);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
}

TEST_F(TuneWithRecorder, TheDefaultAdapterIsUsedWhenNoneIsNamed) {
    const Result result = Quendalctl({"tune", "6063"}, registry);
    EXPECT_EQ(result.status, 0);
    // Comparing the whole list also proves that just one driver was created and that "failing" was
    // left alone.
    EXPECT_EQ(made, std::vector<std::string>{device::DefaultAdapterName()});
}

// The trace has one line per driver call with the returned status after the arrow. The write
// follows at index 3 although setting the baud rate failed at index 2, so the trace shows that the
// pass went on.
TEST_F(TuneWithRecorder, TraceRecordsTheFailingCalls) {
    failures = {{Call::SetBaudRate, 7}};
    const testing::TempFolder folder;
    const std::filesystem::path path = folder.path / "quendal_cli_trace_test.txt";
    const Result result =
        Quendalctl({"tune", "6063", "--adapter", "failing", "--trace", path.string()}, registry);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "FT_SetBaudRate - Invalid baud rate...\n");
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "FT_SetBaudRate 38400 -> 7");
    // The 24 characters cover the call, the count of 317 and the first four states, the same four
    // that the stream command prints.
    EXPECT_EQ(lines[3].substr(0, 24), "FT_Write 317 02 03 02 00");
    std::filesystem::remove(path);

    // The folder "sub" does not exist, so the trace cannot be created. The empty output shows that
    // the command gives up before it prints the dial or the words.
    const Result unopenable =
        Quendalctl({"tune", "6063", "--trace", (path / "sub" / "trace.txt").string()}, registry);
    EXPECT_EQ(unopenable.status, 1);
    EXPECT_NE(unopenable.err.find("cannot open trace file"), std::string::npos);
    EXPECT_EQ(unopenable.out, "");
}

// Adds an image file in a temporary folder to the scripted adapters. The folder is declared before
// the path because members are initialised in that order and the path is built from it.
class Upload : public TuneWithRecorder {
protected:
    // The bytes run 1, 4, 7 and so on, cut to eight bits. As 3 shares no factor with 256, no value
    // repeats within 256 bytes, and a swapped or shifted page cannot pass for the right one. Each
    // call overwrites the same file, which is closed by the time the caller gets its path.
    std::string WriteImage(std::size_t size) {
        std::ofstream file(image, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i) {
            file.put(static_cast<char>(i * 3 + 1));
        }
        return image.string();
    }
    const testing::TempFolder folder;
    const std::filesystem::path image = folder.path / "quendal_cli_upload_test.bin";
};

// The image of 300 bytes is longer than the 16 * 16 = 256 bytes that are sent, so this also covers
// an image that does not fit whole. Progress goes to standard error and leaves only the result on
// standard output.
TEST_F(Upload, SimulatedBoardHoldsTheImageAfterSixteenPages) {
    for (const auto& [flag, memory] : {std::pair{"--eeprom", "D0"}, std::pair{"--ram", "D2"}}) {
        const Result result = Quendalctl({"upload", WriteImage(300), flag, "--adapter", "sim"});
        EXPECT_EQ(result.status, 0) << flag;
        // The conversion to a string makes this compare the text; two plain character pointers
        // would be compared by address.
        EXPECT_EQ(result.out, "uploaded \"" + image.string() + "\" to " +
                                  (memory == std::string("D0") ? "EEPROM" : "RAM") + " (" + memory +
                                  "), 16 pages of 16 bytes\nboard memory " + memory +
                                  " holds the image\n");
        const std::vector<std::string> progress = SplitLines(result.err);
        ASSERT_EQ(progress.size(), 16u) << result.err;
        EXPECT_EQ(progress.front(), "page 1 of 16 sent");
        EXPECT_EQ(progress.back(), "page 16 of 16 sent");
        // One pause of 200 ms is asked for after each page, the last included. The helper only
        // notes them, so the test does not take the 3.2 seconds.
        EXPECT_EQ(pauses, std::vector<int>(16, 200));
    }
}

// An image of 100 bytes still takes 16 pages. Each page opens and closes the device anew and
// leaves five trace lines, so page n has its write at index 5n + 3 and its close at 5n + 4.
TEST_F(Upload, EveryPageIsOneDevicePassWithOneWriteOf494Bytes) {
    const std::filesystem::path trace = folder.path / "quendal_cli_upload_trace.txt";
    const Result result = Quendalctl(
        {"upload", WriteImage(100), "--ram", "--adapter", "sim", "--trace", trace.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    std::ifstream file(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    std::filesystem::remove(trace);
    ASSERT_EQ(lines.size(), 16u * 5u);
    for (std::size_t page = 0; page < 16; ++page) {
        const std::string& write = lines[page * 5 + 3];
        // The count, then the 494 pin states of three hex digits each ("XX ").
        EXPECT_EQ(write.rfind("FT_Write 494 ", 0), 0u) << page;
        // The closing 5 is the length of " -> 0", so the line has 12 + 1482 + 5 = 1499 characters
        // and a failed write with a longer status would not fit.
        EXPECT_EQ(write.size(), std::string("FT_Write 494").size() + 494 * 3 + 5) << page;
        EXPECT_EQ(lines[page * 5 + 4], "FT_Close -> 0") << page;
    }
}

// A folder is tried besides a missing file because it exists and yet cannot be read as an image.
// No failures are set for the adapter, so the status of 1 can only come from the file, and the
// absence of pauses shows that no page was begun.
TEST_F(Upload, FileThatCannotBeReadSendsNothing) {
    const std::string missing = (folder.path / "no-such-image.bin").string();
    for (const std::string& file : {missing, folder.path.string()}) {
        made.clear();
        const Result result =
            Quendalctl({"upload", file, "--ram", "--adapter", "failing"}, registry);
        EXPECT_EQ(result.status, 1) << file;
        EXPECT_EQ(result.out, "") << file;
        EXPECT_NE(result.err.find(file), std::string::npos) << result.err;
        EXPECT_TRUE(pauses.empty()) << file;
    }
}

// The upload goes on after a failed page, so 16 pages give 32 lines, an error and then the
// progress line for each. The page counts as sent in that line even though the open failed; only
// the exit status of 1 sums up the failure.
TEST_F(Upload, DriverFailuresAreShownForEveryPage) {
    failures = {{Call::Open, 2}};
    const Result result =
        Quendalctl({"upload", WriteImage(16), "--eeprom", "--adapter", "failing"}, registry);
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> lines = SplitLines(result.err);
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[0], "FT_Open - Device not found...");
    EXPECT_EQ(lines[1], "page 1 of 16 sent");
}

}  // namespace
}  // namespace quendal::cli

// SPDX-License-Identifier: GPL-3.0-or-later
// Memories: the store's changes and their file, sorting and filtering, and
// import of our CSV and of gqrx bookmark files with bad lines.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OperatingTesting.hpp"
#include "TempFolder.hpp"
#include "operating/Csv.hpp"
#include "operating/MemoryStore.hpp"

namespace quendal::operating {
namespace {

using testing::FakeFiles;
using testing::kBoardWithOffset12;
using testing::ReadBytes;
using testing::WriteBytes;

// Arguments follow the field order of Memory: name, dial frequency in Hz, mode, filter width in
// Hz, then the optional input and attenuator. Nothing is checked or tidied here, so the tests can
// also build memories the store must refuse, such as an empty name or a frequency of -1.
Memory Make(std::string name, std::int64_t hz, std::string mode, int width,
            std::optional<int> input = std::nullopt, std::optional<int> attenuator = std::nullopt) {
    // The braces fill Memory by position, so a field added or moved in the struct has to be
    // matched here. The strings come by value and are moved on.
    return Memory{std::move(name), hz, std::move(mode), width, input, attenuator};
}

// Strips the ids, so a store's list can be compared with plain expected memories, or with what a
// second store read from the file. The order is kept and counts in the comparison.
std::vector<Memory> MemoriesOf(const std::vector<StoredMemory>& stored) {
    std::vector<Memory> memories;
    for (const StoredMemory& entry : stored) {
        memories.push_back(entry.memory);
    }
    return memories;
}

// For tests where only the choice of entries and their order matter. Entries with equal names
// cannot be told apart in the result.
std::vector<std::string> NamesOf(const std::vector<StoredMemory>& stored) {
    std::vector<std::string> names;
    for (const StoredMemory& entry : stored) {
        names.push_back(entry.memory.name);
    }
    return names;
}

// Names that need quoting, and every optional field set and unset.
const std::vector<Memory> kAwkward = {
    Make("FT8 40 m", 7074000, "USB", 2700, 1, 0),
    Make("Radio, \"the\" station", 6070000, "AM", 6000),
    Make("#1 net", 3573000, "LSB", 2400, std::nullopt, 20),
    Make("Grüße ✓ 日本", 10000000, "CW", 500, 8, std::nullopt),
    Make("FM; repeater", 29600000, "FM", 12000, 2, 10),
};

// Writer and parser are checked against each other here. The header is also pinned as literal
// text, because a column renamed in both at once would still survive the round trip while files
// already saved would stop reading.
TEST(MemoryCsv, RoundTripKeepsEveryField) {
    const std::string text = MemoriesToCsv(kAwkward);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "name,dial_hz,mode,filter_width_hz,input,attenuator_db");
    // No limits are passed, so this is the reading the store's own file gets. The format has to be
    // recognised from the text alone.
    const ParsedMemories parsed = ParseMemoryFile(text);
    EXPECT_EQ(parsed.format, MemoryFileFormat::Csv);
    EXPECT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.problems.empty());
    EXPECT_EQ(parsed.memories, kAwkward);
}

// Quoting doubles each quote inside and then wraps the whole: say "hi" ends in three quotes, two
// for the doubled inner one and one that closes the field. A leading space or # also brings
// quotes, though neither splits a field. The empty field stays bare, which is how unset optional
// values are written.
TEST(MemoryCsv, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(CsvField("plain"), "plain");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
    EXPECT_EQ(CsvField(" padded"), "\" padded\"");
    EXPECT_EQ(CsvField("#hash"), "\"#hash\"");
    EXPECT_EQ(CsvField(""), "");
}

// Columns are found by header name without regard to case, and the unknown column "extra" is
// passed over. With no width column the mode's default steps in, 2700 Hz for USB and 500 Hz for
// CW. Modes come out in capitals, and the carriage returns must not stick to the last field.
TEST(MemoryCsv, ColumnsInAnyOrderAndOptionalOnesLeftOut) {
    const ParsedMemories parsed = ParseMemoryCsv(
        "Mode,Dial_Hz,extra,Name\r\n"
        "usb,14074000,x,FT8 20 m\r\n"
        "cw,7030000,y,QRP\r\n");
    EXPECT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.problems.empty());
    EXPECT_EQ(parsed.memories, (std::vector<Memory>{Make("FT8 20 m", 14074000, "USB", 2700),
                                                    Make("QRP", 7030000, "CW", 500)}));
}

// A refusal of the whole file goes into error, apart from the problems of single lines. Empty text
// has no header at all; the second text has one without dial_hz, and the message must name that
// missing column so the operator can mend it.
TEST(MemoryCsv, AFileThatIsNoneIsRefusedWhole) {
    EXPECT_NE(ParseMemoryCsv("").error, "");
    EXPECT_NE(ParseMemoryCsv("frequency,name\n7074000,FT8\n").error.find("dial_hz"),
              std::string::npos);
    EXPECT_NE(ParseMemoryFile("just some text\n").error, "");
}

TEST(MemoryCsv, BadLinesAreReportedByNumberAndTheRestKept) {
    const std::string text =
        "name,dial_hz,mode,filter_width_hz,input,attenuator_db\n"  // 1
        "FT8 40 m,7074000,USB,2700,1,0\n"                          // 2
        "\"Radio, \"\"the\"\" station\",6070000,AM,6000,,\n"       // 3
        "Bad freq,70k,USB,2700,,\n"                                // 4
        "Bad mode,7000000,XYZ,2700,,\n"                            // 5
        "Too few,7000000,USB\n"                                    // 6
        "\"Two\nlines\",10000000,AM,6000,2,10\n"                   // 7, 8
        "Bad input,7000000,USB,2700,9,\n"                          // 9
        "Bad att,7000000,USB,2700,1,15\n"                          // 10
        "\"unclosed,7000000,USB,2700,,\n"                          // 11
        "\n"                                                       // 12
        "Next good,3573000,usb,,3,20\n"                            // 13
        ",7000000,USB,2700,,\n"                                    // 14
        "Zero,0,USB,2700,,\n"                                      // 15
        "Bad width,7000000,USB,wide,,\n";                          // 16
    const ParsedMemories parsed = ParseMemoryFile(text);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.memories,
              (std::vector<Memory>{Make("FT8 40 m", 7074000, "USB", 2700, 1, 0),
                                   Make("Radio, \"the\" station", 6070000, "AM", 6000),
                                   Make("Next good", 3573000, "USB", 2700, 3, 20)}));
    std::vector<int> lines;
    for (const LineProblem& problem : parsed.problems) {
        lines.push_back(problem.line);
        EXPECT_NE(problem.message, "") << "line " << problem.line;
    }
    EXPECT_EQ(lines, (std::vector<int>{4, 5, 6, 7, 9, 10, 11, 14, 15, 16}));
    EXPECT_NE(parsed.problems[1].message.find("XYZ"), std::string::npos);
    EXPECT_NE(parsed.problems[3].message.find("control character"), std::string::npos);
    EXPECT_NE(parsed.problems[6].message.find("quote"), std::string::npos);
}

const char* const kGqrxBookmarks =
    "# Tag name          ;  color\n"                                                     // 1
    "Untagged            ; #c0c0c0\n"                                                    // 2
    "FT8                 ; #ff0000\n"                                                    // 3
    "Broadcast           ; #00ff00\n"                                                    // 4
    "\n"                                                                                 // 5
    "# Frequency ; Name                     ; Modulation          ;  Bandwidth; Tags\n"  // 6
    "     7074000; FT8 40m                  ; USB                 ;       2800; FT8\n"
    "    14074000; FT8 20m                  ; USB                 ;       2800; FT8,Untagged\n"
    "     6070000; CFRX Toronto             ; AM                  ;      10000; Broadcast\n"
    "    10000000; WWV 10 MHz               ; AM-Sync             ;       5000; Untagged\n"
    "     3573000; Low CW                   ; CW-L                ;        500; Untagged\n"
    "    14060000; CW QRP                   ; CW-U                ;        300; Untagged\n"
    "    29600000; FM calling               ; Narrow FM           ;      10000; Untagged\n"
    "    98500000; Broadcast FM             ; WFM (stereo)        ;     160000; Broadcast\n"
    "    94000000; Mono FM                  ; WFM (mono)          ;     160000; Broadcast\n"
    "   100000000; IQ recording             ; Raw I/Q             ;     100000; Untagged\n"  // 16
    "       abc  ; Bad frequency            ; USB                 ;       2800; Untagged\n"  // 17
    "     5000000; No bandwidth             ; AM                  ;           ; Untagged\n"
    "     7200000; Only three fields        ; LSB\n"
    "     7100000; Switched off             ; Demod Off           ;       2800; Untagged\n"  // 20
    "     7100000\n";                                                                        // 21

// Of the 15 bookmark rows, 11 are kept and 4 reported. Several modulations fold into one mode:
// AM-Sync into AM, CW-L and CW-U into CW, Narrow FM and both WFM kinds into FM. No limits are
// given, so 98.5 MHz with a 160000 Hz filter stays as it is. An empty or missing bandwidth takes
// the mode's default, 6000 Hz for AM and 2700 Hz for LSB.
TEST(GqrxBookmarks, MapsTheModulationsAndReportsWhatItCannot) {
    const ParsedMemories parsed = ParseMemoryFile(kGqrxBookmarks);
    EXPECT_EQ(parsed.format, MemoryFileFormat::GqrxBookmarks);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.memories, (std::vector<Memory>{
                                   Make("FT8 40m", 7074000, "USB", 2800),
                                   Make("FT8 20m", 14074000, "USB", 2800),
                                   Make("CFRX Toronto", 6070000, "AM", 10000),
                                   Make("WWV 10 MHz", 10000000, "AM", 5000),
                                   Make("Low CW", 3573000, "CW", 500),
                                   Make("CW QRP", 14060000, "CW", 300),
                                   Make("FM calling", 29600000, "FM", 10000),
                                   Make("Broadcast FM", 98500000, "FM", 160000),
                                   Make("Mono FM", 94000000, "FM", 160000),
                                   Make("No bandwidth", 5000000, "AM", 6000),
                                   Make("Only three fields", 7200000, "LSB", 2700),
                               }));
    // An ASSERT, since the lines below index the list and must not run when it is shorter.
    ASSERT_EQ(parsed.problems.size(), 4u);
    EXPECT_EQ(parsed.problems[0].line, 16);
    EXPECT_NE(parsed.problems[0].message.find("Raw I/Q"), std::string::npos);
    EXPECT_EQ(parsed.problems[1].line, 17);
    EXPECT_NE(parsed.problems[1].message.find("abc"), std::string::npos);
    EXPECT_EQ(parsed.problems[2].line, 20);
    EXPECT_NE(parsed.problems[2].message.find("Demod Off"), std::string::npos);
    EXPECT_EQ(parsed.problems[3].line, 21);
}

// The column heading alone must identify the format when no tag section stands before it.
TEST(GqrxBookmarks, WindowsLineEndsAndNoTagSection) {
    const ParsedMemories parsed = ParseMemoryFile(
        "# Frequency ; Name ; Modulation ; Bandwidth ; Tags\r\n"
        "7074000 ; FT8 ; USB ; 2800 ; Untagged\r\n");
    EXPECT_EQ(parsed.format, MemoryFileFormat::GqrxBookmarks);
    EXPECT_EQ(parsed.memories, (std::vector<Memory>{Make("FT8", 7074000, "USB", 2800)}));
    EXPECT_TRUE(parsed.problems.empty());
}

// What an import takes, line by line, with the panel's offset at 12 kHz: the
// board's 20..30000 kHz are 32..30012 kHz on the dial, and each mode has the
// receiver's narrowest to widest filter.
TEST(MemoryImport, EachLineIsTakenInChangedOrRefusedWithItsReason) {
    // Starts with the unit because each case puts its own frequency in front, written in kHz
    // without trailing zeros: 31999 Hz gives "31.999", 19000 Hz gives "19". The range in the
    // message is the board's own range moved by the offset, 20 + 12 = 32 and 30000 + 12 = 30012.
    const std::string outside =
        " kHz is outside what the board tunes: 32 to 30012 kHz "
        "(20 to 30000 kHz plus the offset of 12 kHz)";
    // Three outcomes fit in here: kept with no reason is taken as it stands, kept with a reason
    // was changed on the way in, and not kept with a reason was refused.
    struct Case {
        std::string line;
        std::optional<Memory> kept;  // as taken in; nothing when refused
        std::string reason;          // the refusal or the change; empty for neither
    };
    // A frequency out of range refuses the line, while a filter width out of range is only moved
    // to the nearest edge. Both edges of the dial are tried from each side: 32000 is kept and
    // 31999 refused, 30012000 is kept and 30012001 refused. The order of the rows matters, since a
    // row's place gives its line number further down.
    const Case cases[] = {
        {"In range,7074000,USB,2700", Make("In range", 7074000, "USB", 2700), ""},
        {"Not offered but in range,14074000,USB,2800",
         Make("Not offered but in range", 14074000, "USB", 2800), ""},
        {"Default width,6000000,AM,", Make("Default width", 6000000, "AM", 6000), ""},
        {"Lowest,32000,AM,6000", Make("Lowest", 32000, "AM", 6000), ""},
        {"Below the lowest,31999,AM,6000", std::nullopt, "31.999" + outside},
        {"Below 20 kHz,19000,CW,500", std::nullopt, "19" + outside},
        {"Highest,30012000,FM,12000", Make("Highest", 30012000, "FM", 12000), ""},
        {"Above the highest,30012001,FM,12000", std::nullopt, "30012.001" + outside},
        {"Two metres,145500000,FM,12000", std::nullopt, "145500" + outside},
        {"50 GHz,50000000000,USB,2700", std::nullopt, "50000000" + outside},
        {"AM narrow,6000000,AM,2999", Make("AM narrow", 6000000, "AM", 3000),
         "the AM filter width 2999 Hz is outside AM's 3000 to 10000 Hz: set to 3000 Hz"},
        {"AM wide,6000000,AM,10001", Make("AM wide", 6000000, "AM", 10000),
         "the AM filter width 10001 Hz is outside AM's 3000 to 10000 Hz: set to 10000 Hz"},
        {"USB narrow,14074000,USB,1000", Make("USB narrow", 14074000, "USB", 1800),
         "the USB filter width 1000 Hz is outside USB's 1800 to 3600 Hz: set to 1800 Hz"},
        {"LSB wide,3573000,LSB,4000", Make("LSB wide", 3573000, "LSB", 3600),
         "the LSB filter width 4000 Hz is outside LSB's 1800 to 3600 Hz: set to 3600 Hz"},
        {"CW narrow,7030000,CW,50", Make("CW narrow", 7030000, "CW", 100),
         "the CW filter width 50 Hz is outside CW's 100 to 1000 Hz: set to 100 Hz"},
        {"CW wide,7030000,CW,2400", Make("CW wide", 7030000, "CW", 1000),
         "the CW filter width 2400 Hz is outside CW's 100 to 1000 Hz: set to 1000 Hz"},
        {"FM narrow,29600000,FM,5000", Make("FM narrow", 29600000, "FM", 8000),
         "the FM filter width 5000 Hz is outside FM's 8000 to 15000 Hz: set to 8000 Hz"},
        {"FM broadcast width,29600000,FM,160000", Make("FM broadcast width", 29600000, "FM", 15000),
         "the FM filter width 160000 Hz is outside FM's 8000 to 15000 Hz: set to 15000 Hz"},
        {"Wider than any file holds,29600000,FM,5000000",
         Make("Wider than any file holds", 29600000, "FM", 15000),
         "the FM filter width 5000000 Hz is outside FM's 8000 to 15000 Hz: set to 15000 Hz"},
        {"No width,6000000,AM,0", Make("No width", 6000000, "AM", 3000),
         "the AM filter width 0 Hz is outside AM's 3000 to 10000 Hz: set to 3000 Hz"},
        // Refused for what it is, whatever else it holds.
        {"Wide and far,50000000000,FM,160000", std::nullopt, "50000000" + outside},
        {"Bad dial,70k,USB,2700", std::nullopt,
         "the frequency \"70k\" is not a whole number of Hz"},
        {"Bad mode,7000000,RTTY,2700", std::nullopt,
         "unknown mode \"RTTY\" (AM, USB, LSB, CW or FM)"},
        {"Too few,7000000", std::nullopt, "2 fields where the header has 4"},
        {"Zero,0,USB,2700", std::nullopt, "the frequency must be above 0 Hz"},
        {"Bad width,7000000,USB,wide", std::nullopt,
         "the filter width \"wide\" is not a whole number of Hz"},
        {",7000000,USB,2700", std::nullopt, "the name is empty"},
    };
    // The header stops at four columns, so no row needs fields for input and attenuator, and "Too
    // few" is measured against 4.
    std::string text = "name,dial_hz,mode,filter_width_hz\n";
    for (const Case& c : cases) {
        text += c.line + "\n";
    }
    // Passing the limits is what turns on the checks against the board and the fitting of filter
    // widths; the call without them further down does neither.
    const ParsedMemories parsed = ParseMemoryFile(text, kBoardWithOffset12);
    ASSERT_EQ(parsed.error, "");
    // Messages are keyed by line so each case can look up its own. Reading a map with [] would add
    // an empty entry for a line without a message, which is why the checks below ask count first.
    std::map<int, std::string> refused;
    std::map<int, std::string> changed;
    for (const LineProblem& problem : parsed.problems) {
        refused[problem.line] = problem.message;
    }
    for (const LineProblem& change : parsed.adjusted) {
        changed[change.line] = change.message;
    }
    std::vector<Memory> kept;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const int line = static_cast<int>(i) + 2;
        if (c.kept) {
            kept.push_back(*c.kept);
            EXPECT_EQ(refused.count(line), 0u) << c.line << ": " << refused[line];
            EXPECT_EQ(changed.count(line) ? changed[line] : "", c.reason) << c.line;
        } else {
            EXPECT_EQ(refused.count(line) ? refused[line] : "(taken in)", c.reason) << c.line;
            // A refused line must not also be announced as changed. "Wide and far" has both a
            // frequency and a width out of range, and only the frequency may be reported.
            EXPECT_EQ(changed.count(line), 0u) << c.line;
        }
    }
    EXPECT_EQ(parsed.memories, kept);

    // Our own file at start is read as it is: nothing refused or changed for the board.
    const ParsedMemories loaded = ParseMemoryFile(text);
    EXPECT_TRUE(loaded.adjusted.empty());
    // Looks for single memories instead of comparing the whole list, because the unreadable lines
    // among the cases are left out of this reading too.
    const auto has = [&](const Memory& memory) {
        return std::find(loaded.memories.begin(), loaded.memories.end(), memory) !=
               loaded.memories.end();
    };
    // Both would come out differently in an import: 50 GHz is refused there and the 160000 Hz
    // filter becomes 15000 Hz. Read as the store's own file, they must come back untouched, or a
    // start would lose or alter what the operator had saved.
    EXPECT_TRUE(has(Make("50 GHz", 50000000000, "USB", 2700)));
    EXPECT_TRUE(has(Make("FM broadcast width", 29600000, "FM", 160000)));
}

// The edges move with the offset, in gqrx's bookmarks as in our CSV.
TEST(MemoryImport, TheEdgesMoveWithTheOffset) {
    struct Case {
        ImportLimits limits;
        std::int64_t hz;
        std::string reason;  // empty when taken in
    };
    // The first two values are the dial's edges in Hz, the third is the offset in kHz. With -20
    // kHz the board's 20 to 30000 kHz become 0 to 29980 kHz; with 20 kHz they become 40 to 30020
    // kHz.
    constexpr ImportLimits kLowest{0, 29980000, -20};
    constexpr ImportLimits kHighest{40000, 30020000, 20};
    const std::string lowestRange =
        " kHz is outside what the board tunes: 0 to 29980 kHz (20 to 30000 kHz plus the offset "
        "of -20 kHz)";
    const std::string highestRange =
        " kHz is outside what the board tunes: 40 to 30020 kHz (20 to 30000 kHz plus the offset "
        "of 20 kHz)";
    // With the lower edge at 0 the smallest frequency tried is 1 Hz, as a memory's frequency must
    // be above 0 whatever the limits say. 30000 kHz, the board's own upper end, is refused once a
    // negative offset has moved the edge below it.
    const Case cases[] = {
        {kLowest, 1, ""},
        {kLowest, 19999, ""},
        {kLowest, 29980000, ""},
        {kLowest, 29980001, "29980.001" + lowestRange},
        {kLowest, 30000000, "30000" + lowestRange},
        {kHighest, 39999, "39.999" + highestRange},
        {kHighest, 40000, ""},
        {kHighest, 30020000, ""},
        {kHighest, 30020001, "30020.001" + highestRange},
    };
    for (const Case& c : cases) {
        const std::string text = "# Frequency ; Name ; Modulation ; Bandwidth ; Tags\n" +
                                 std::to_string(c.hz) + " ; Edge ; USB ; 2700 ; Untagged\n";
        const ParsedMemories parsed = ParseMemoryFile(text, c.limits);
        ASSERT_EQ(parsed.format, MemoryFileFormat::GqrxBookmarks);
        if (c.reason.empty()) {
            EXPECT_EQ(parsed.memories, (std::vector<Memory>{Make("Edge", c.hz, "USB", 2700)}))
                << c.hz;
            // The message is built only when the check fails, that is when problems holds at least
            // one entry, so taking element 0 here does not read an empty list.
            EXPECT_TRUE(parsed.problems.empty()) << c.hz << ": " << parsed.problems[0].message;
        } else {
            EXPECT_TRUE(parsed.memories.empty()) << c.hz;
            ASSERT_EQ(parsed.problems.size(), 1u) << c.hz;
            EXPECT_EQ(parsed.problems[0], (LineProblem{2, c.reason}));
        }
    }
}

// MemoryProblem judges a finished memory and is stricter than the file parser: "usb" is refused
// here, while the parser raises it to capitals first. A name of spaces alone counts as empty.
// Inputs 0 and 9 lie just outside what is accepted, and attenuator values of 5 and -10 are refused
// where 0, 10 and 20 pass.
TEST(MemoryValidation, WhatIsRefused) {
    struct Case {
        Memory memory;
        const char* has;
    };
    const Case cases[] = {
        {Make("", 7074000, "USB", 2700), "name"},
        {Make("   ", 7074000, "USB", 2700), "name"},
        {Make("a\tb", 7074000, "USB", 2700), "control"},
        {Make("x", 0, "USB", 2700), "above 0"},
        {Make("x", -1, "USB", 2700), "above 0"},
        {Make("x", 7074000, "usb", 2700), "mode"},
        {Make("x", 7074000, "WFM", 2700), "mode"},
        {Make("x", 7074000, "USB", 0), "width"},
        {Make("x", 7074000, "USB", kWidestMemoryFilterHz + 1), "width"},
        {Make("x", 7074000, "USB", 2700, 0), "input"},
        {Make("x", 7074000, "USB", 2700, 9), "input"},
        {Make("x", 7074000, "USB", 2700, 1, 5), "attenuator"},
        {Make("x", 7074000, "USB", 2700, 1, -10), "attenuator"},
    };
    for (const Case& c : cases) {
        const std::string problem = MemoryProblem(c.memory);
        EXPECT_NE(problem.find(c.has), std::string::npos)
            << c.memory.name << " " << c.memory.dialHz << ": \"" << problem << "\"";
    }
    // The other half of the check: an empty string means nothing is wrong, and the rules above
    // must not catch names with commas, quotes, a leading # or letters beyond ASCII.
    for (const Memory& good : kAwkward) {
        EXPECT_EQ(MemoryProblem(good), "") << good.name;
    }
}

// Runs a store against files held in memory, so a test can look at the saved bytes, plant a file
// or make reading fail. The store is built from files, and members are built in the order they are
// declared, so files has to stay above it.
class Store : public ::testing::Test {
protected:
    FakeFiles files;
    MemoryStore store{files, "memories.csv"};
    // What the listener heard, in order. Tests clear it after their preparations, so that what
    // they count comes only from the steps under test.
    std::vector<MemoryChange> changes;

    // The listener is in place before the body of any test runs, so no change made there can go
    // unheard.
    void SetUp() override {
        store.AddListener([this](const MemoryChange& change) { changes.push_back(change); });
    }

    // What a fresh store reads from the file.
    std::vector<Memory> Reloaded() {
        // A second store on the same files and path shares no memory with the first, so it can
        // only know what was really saved. It has no listener and leaves changes alone. The checks
        // on its report also make a test fail when a saved file reads with problems.
        MemoryStore fresh(files, "memories.csv");
        const ImportReport report = fresh.Load();
        EXPECT_EQ(report.error, "");
        EXPECT_TRUE(report.problems.empty());
        return MemoriesOf(fresh.All());
    }
};

TEST_F(Store, AddEditRenameRemoveEachSavedAndHeard) {
    EXPECT_EQ(store.Load().added, 0u);
    EXPECT_EQ(Reloaded(), std::vector<Memory>{}) << "a missing file is an empty list";
    changes.clear();

    const StoreResult first = store.Add(Make("  FT8 40 m ", 7074000, "USB", 2700, 1, 0));
    ASSERT_TRUE(first.Ok()) << first.error;
    const StoreResult second = store.Add(Make("CFRX", 6070000, "AM", 6000));
    ASSERT_TRUE(second.Ok());
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(Reloaded(), (std::vector<Memory>{Make("FT8 40 m", 7074000, "USB", 2700, 1, 0),
                                               Make("CFRX", 6070000, "AM", 6000)}))
        << "names are kept without the spaces at their ends";

    // A copy, so setting its fields leaves the store as it is until Edit hands the whole memory
    // back under the same id.
    Memory edited = *store.Find(second.id);
    edited.filterWidthHz = 8000;
    edited.input = 3;
    ASSERT_TRUE(store.Edit(second.id, edited).Ok());
    // The comma in the new name forces quotes in the file, so the reload below also shows that a
    // rename is saved in a form that reads back.
    ASSERT_TRUE(store.Rename(first.id, "FT8, 40 m").Ok());
    EXPECT_EQ(Reloaded(), (std::vector<Memory>{Make("FT8, 40 m", 7074000, "USB", 2700, 1, 0),
                                               Make("CFRX", 6070000, "AM", 8000, 3)}));

    ASSERT_TRUE(store.Remove(first.id).Ok());
    EXPECT_EQ(store.Find(first.id), nullptr);
    EXPECT_EQ(Reloaded(), (std::vector<Memory>{Make("CFRX", 6070000, "AM", 8000, 3)}));

    using Kind = MemoryChange::Kind;
    // Two adds, an edit, a rename and a removal. A rename is heard as Edited, with the id of the
    // memory it touched, so listeners need no separate case for it.
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes[0].kind, Kind::Added);
    EXPECT_EQ(changes[0].id, first.id);
    EXPECT_EQ(changes[1].kind, Kind::Added);
    EXPECT_EQ(changes[2].kind, Kind::Edited);
    EXPECT_EQ(changes[2].id, second.id);
    EXPECT_EQ(changes[3].kind, Kind::Edited);
    EXPECT_EQ(changes[3].id, first.id);
    EXPECT_EQ(changes[4].kind, Kind::Removed);
    // Loading and the reloads in between must not write, or more than five paths would be listed.
    EXPECT_EQ(files.committedPaths, std::vector<std::string>(5, "memories.csv"))
        << "one atomic save per change";
}

TEST_F(Store, RefusedChangesChangeNothing) {
    // One good memory gives the refused edits something real to miss and the file some content to
    // stay equal to.
    const StoreResult kept = store.Add(Make("Kept", 7074000, "USB", 2700));
    const std::string before = files.files["memories.csv"];
    changes.clear();

    const StoreResult bad = store.Add(Make("", 7074000, "USB", 2700));
    EXPECT_FALSE(bad.changed);
    EXPECT_NE(bad.error, "");
    EXPECT_FALSE(store.Edit(kept.id, Make("Kept", 7074000, "XYZ", 2700)).changed);
    EXPECT_FALSE(store.Rename(kept.id, "").changed);
    // 999 is an id this store has not given out. An unknown id must be answered with changed left
    // false, for each of the three calls that take one.
    EXPECT_FALSE(store.Rename(999, "x").changed);
    EXPECT_FALSE(store.Remove(999).changed);
    EXPECT_FALSE(store.Edit(999, Make("x", 1, "AM", 1)).changed);

    // A refusal has to leave three things alone: the list, the bytes of the file and the
    // listeners, who would otherwise redraw or react for nothing.
    EXPECT_EQ(store.Size(), 1u);
    EXPECT_EQ(files.files["memories.csv"], before);
    EXPECT_TRUE(changes.empty());
}

TEST_F(Store, SortsByFrequencyOrNameAndFilters) {
    for (const Memory& memory :
         {Make("beta", 14074000, "USB", 2700), Make("Alpha", 7074000, "USB", 2700),
          Make("gamma", 6070000, "AM", 6000), Make("alpha", 3573000, "CW", 500),
          Make("Äpfel", 7074500, "LSB", 2700)}) {
        ASSERT_TRUE(store.Add(memory).Ok());
    }
    // In Hz the order is 3573000, 6070000, 7074000, 7074500, 14074000, which differs from the
    // order of adding, so a list handed back unsorted would fail.
    EXPECT_EQ(NamesOf(store.Sorted(MemorySort::ByFrequency)),
              (std::vector<std::string>{"alpha", "gamma", "Alpha", "Äpfel", "beta"}));
    // Case does not count; equal names go by frequency.
    const std::vector<std::string> byName = NamesOf(store.Sorted(MemorySort::ByName));
    // "alpha" and "Alpha" count as equal, so 3573 kHz goes before 7074 kHz. Only the first four
    // places are compared; that is enough to show that "Äpfel" does not come before "gamma".
    EXPECT_EQ(std::vector<std::string>(byName.begin(), byName.begin() + 4),
              (std::vector<std::string>{"alpha", "Alpha", "beta", "gamma"}));

    struct Filter {
        const char* text;
        std::vector<std::string> names;  // by frequency
    };
    // The text is looked for in the name, the mode and the frequency, and one match is enough.
    // Frequencies match in kHz and in Hz: "7074" finds 7074000 and 7074500, "7074.5" only the
    // latter, "14074000" is plain Hz. Spaces around the text are ignored, an empty text lets
    // everything through, and case is ignored for letters such as ä as well.
    const Filter filters[] = {
        {"", {"alpha", "gamma", "Alpha", "Äpfel", "beta"}},
        {"ALPHA", {"alpha", "Alpha"}},
        {"äpf", {"Äpfel"}},
        {"am", {"gamma"}},  // the name, and the mode AM
        {"cw", {"alpha"}},
        {"7074", {"Alpha", "Äpfel"}},
        {"7074.5", {"Äpfel"}},
        {"14074000", {"beta"}},
        {" 6070 ", {"gamma"}},
        {"nothing", {}},
    };
    for (const Filter& filter : filters) {
        EXPECT_EQ(NamesOf(store.Filtered(filter.text, MemorySort::ByFrequency)), filter.names)
            << "\"" << filter.text << "\"";
    }
}

TEST_F(Store, ImportsOurCsvKeepingTheGoodLinesAndSkippingDuplicates) {
    ASSERT_TRUE(store.Add(Make("Already here", 7074000, "USB", 2700, 1, 0)).Ok());
    changes.clear();
    const std::string text =
        "name,dial_hz,mode,filter_width_hz,input,attenuator_db\n"
        "Already here,7074000,USB,2700,1,0\n"
        "New one,6070000,AM,6000,,\n"
        "Broken,,USB,2700,,\n"
        "Another,14074000,USB,2700,,\n";
    const ImportReport report = store.Import(text, kBoardWithOffset12);
    EXPECT_EQ(report.error, "");
    EXPECT_EQ(report.saveError, "");
    EXPECT_EQ(report.added, 2u);
    EXPECT_EQ(report.duplicates, 1u);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].line, 4);
    EXPECT_EQ(NamesOf(store.All()),
              (std::vector<std::string>{"Already here", "New one", "Another"}));
    EXPECT_EQ(Reloaded(), MemoriesOf(store.All()));
    // An import is heard as a single Reset, however many memories it brings, so a listener has to
    // reread the whole list instead of waiting for one Added per memory.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, MemoryChange::Kind::Reset);

    // The same file again adds nothing.
    const ImportReport again = store.Import(text, kBoardWithOffset12);
    EXPECT_EQ(again.added, 0u);
    EXPECT_EQ(again.duplicates, 3u);
}

TEST_F(Store, ImportsAGqrxBookmarkFile) {
    files.files["/home/op/.config/gqrx/bookmarks.csv"] = kGqrxBookmarks;
    const ImportReport report =
        store.ImportFile("/home/op/.config/gqrx/bookmarks.csv", kBoardWithOffset12);
    EXPECT_EQ(report.error, "");
    // Eleven rows parse, and the two broadcast FM stations at 98.5 and 94 MHz then fall to the
    // board's limit of 30012 kHz, which leaves nine.
    EXPECT_EQ(report.added, 9u);
    // The broadcast FM stations lie beyond what the board tunes.
    std::vector<int> lines;
    for (const LineProblem& problem : report.problems) {
        lines.push_back(problem.line);
    }
    EXPECT_EQ(lines, (std::vector<int>{14, 15, 16, 17, 20, 21}));
    EXPECT_EQ(report.problems[0].message,
              "98500 kHz is outside what the board tunes: 32 to 30012 kHz "
              "(20 to 30000 kHz plus the offset of 12 kHz)");
    // Each of the nine widths already fits its mode; 10000 Hz for AM sits exactly on the upper
    // edge and must pass without a message.
    EXPECT_TRUE(report.adjusted.empty());
    EXPECT_EQ(Reloaded(), MemoriesOf(store.All()));
    // A missing file is an error when the operator asks to import it, unlike the store's own file,
    // whose absence at Load means an empty list.
    EXPECT_NE(store.ImportFile("/nowhere.csv", kBoardWithOffset12).error, "");
}

TEST_F(Store, ExportWritesOurCsv) {
    for (const Memory& memory : kAwkward) {
        ASSERT_TRUE(store.Add(memory).Ok());
    }
    std::string error;
    // The outcome comes back as a bool and the reason through error, which is why it is printed
    // when the call fails.
    ASSERT_TRUE(store.ExportFile("export.csv", error)) << error;
    // The exported file and the exported string must both equal the plain CSV of the memories in
    // the order they were added; the store's ids leave no trace in them.
    EXPECT_EQ(files.files["export.csv"], MemoriesToCsv(kAwkward));
    EXPECT_EQ(store.ExportCsv(), MemoriesToCsv(kAwkward));
}

TEST_F(Store, ALoadedFileWithBadLinesIsKeptAsItWasBeforeTheFirstSave) {
    const std::string original =
        "name,dial_hz,mode,filter_width_hz,input,attenuator_db\n"
        "Good,7074000,USB,2700,,\n"
        "From a newer version,7074000,DRM,10000,,\n";
    files.files["memories.csv"] = original;
    const ImportReport report = store.Load();
    EXPECT_EQ(report.added, 1u);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].line, 3);
    ASSERT_TRUE(store.Add(Make("New", 6070000, "AM", 6000)).Ok());
    EXPECT_EQ(files.files["memories.csv.bak"], original);
    EXPECT_EQ(Reloaded(), (std::vector<Memory>{Make("Good", 7074000, "USB", 2700),
                                               Make("New", 6070000, "AM", 6000)}));
    // Made once: a later save leaves the copy alone.
    files.files["memories.csv.bak"] = "kept";
    // The marker put in place of the copy shows whether this save writes it again: a second copy
    // would replace "kept" with the file's current content.
    ASSERT_TRUE(store.Add(Make("Newer", 5000000, "AM", 6000)).Ok());
    EXPECT_EQ(files.files["memories.csv.bak"], "kept");
}

// Every damage gets a copy of its own, numbered in the order made; a start
// that finds the same damaged file again (nothing was changed since) names
// the copy it has, without another.
TEST_F(Store, DamagedFilesAreKeptInNumberedBackupsNeverWrittenOver) {
    // With the plain .bak name already taken, the copy has to go to the next free name,
    // memories.csv.1.bak, and this older one must still hold its text at the end.
    files.files["memories.csv.bak"] = "made by an older version";
    const std::string first = "name,dial_hz,mode\nGood,7074000,USB\nBad,1,XYZ\n";
    files.files["memories.csv"] = first;
    // Load itself makes the copy, before any change is saved, and Repair then tells where it is
    // and what was wrong. The damaged file stays in place until the next change.
    store.Load();
    ASSERT_TRUE(store.Repair().has_value());
    EXPECT_EQ(store.Repair()->backupPath, "memories.csv.1.bak");
    EXPECT_EQ(store.Repair()->problems.size(), 1u);
    EXPECT_EQ(files.files["memories.csv.1.bak"], first);
    EXPECT_EQ(files.files["memories.csv"], first) << "replaced only by the next change";

    store.Load();
    EXPECT_EQ(store.Repair()->backupPath, "memories.csv.1.bak");
    EXPECT_EQ(files.files.count("memories.csv.2.bak"), 0u);

    // This text is refused as a whole, so Repair carries an error and not just problems of single
    // lines. Its content differs from the copy already made, hence a second number.
    const std::string second = "not a memory file at all\n";
    files.files["memories.csv"] = second;
    store.Load();
    EXPECT_NE(store.Repair()->error, "");
    EXPECT_EQ(store.Repair()->backupPath, "memories.csv.2.bak");
    EXPECT_EQ(files.files["memories.csv.2.bak"], second);
    EXPECT_EQ(files.files["memories.csv.1.bak"], first);
    EXPECT_EQ(files.files["memories.csv.bak"], "made by an older version");

    // The save may replace the damaged file because a copy of it exists by now. This is where it
    // differs from a file that could not be read, which is not saved over.
    ASSERT_TRUE(store.Add(Make("New", 6070000, "AM", 6000)).Ok());
    store.Load();
    EXPECT_FALSE(store.Repair().has_value()) << "the saved file is whole again";
}

// What is saved must be read at the next start: a change that would take the
// file past its limit is refused and leaves the store and the file as they were.
TEST_F(Store, AChangeThatWouldOutgrowTheFileIsRefused) {
    const StoreResult kept = store.Add(Make("Kept", 7074000, "USB", 2700));
    ASSERT_TRUE(kept.Ok());
    const std::string before = files.files["memories.csv"];
    // The name alone is as long as the whole file may be, so together with the header any file
    // holding it is past the limit.
    const std::string huge(kMemoryFileLimit, 'x');

    const StoreResult added = store.Add(Make(huge, 6070000, "AM", 6000));
    EXPECT_FALSE(added.changed);
    EXPECT_NE(added.error.find("4 MiB"), std::string::npos) << added.error;
    const StoreResult renamed = store.Rename(kept.id, huge);
    EXPECT_FALSE(renamed.changed);
    // The new name must not linger in memory either, or each later save would fail because of a
    // change that was reported as refused.
    EXPECT_EQ(store.Find(kept.id)->name, "Kept");
    // "Small" would fit by itself, yet it is not added: an import that would outgrow the file is
    // refused whole, so the operator does not end up with an unnamed part of it.
    const ImportReport imported = store.Import(
        "name,dial_hz,mode\nSmall,3573000,LSB\n" + huge + ",7000000,USB\n", kBoardWithOffset12);
    EXPECT_EQ(imported.added, 0u);
    EXPECT_NE(imported.error.find("4 MiB"), std::string::npos) << imported.error;

    EXPECT_EQ(store.Size(), 1u);
    EXPECT_EQ(files.files["memories.csv"], before);
}

TEST_F(Store, AFileThatCouldNotBeReadIsNeverSavedOver) {
    files.files["memories.csv"] = "precious\n";
    // The file is there, but reading it fails. That must not be mistaken for a missing file, which
    // would count as an empty list and let the next save wipe out the content.
    files.failRead = true;
    const ImportReport report = store.Load();
    EXPECT_EQ(report.error, FakeFiles::kReadError);
    files.failRead = false;
    const StoreResult added = store.Add(Make("New", 6070000, "AM", 6000));
    // changed and error answer different questions: the memory is in the list, but it was not
    // saved. Callers have to look at both, as changed alone does not mean the file holds it.
    EXPECT_TRUE(added.changed);
    EXPECT_NE(added.error, "");
    EXPECT_NE(store.SaveError(), "");
    EXPECT_EQ(files.files["memories.csv"], "precious\n");
    EXPECT_TRUE(files.committedPaths.empty());
    // Once it reads, saving goes on.
    files.files["memories.csv"] = "name,dial_hz,mode\nA,7074000,USB\n";
    // A Load that succeeds lifts the block on saving; no new store is needed.
    store.Load();
    ASSERT_TRUE(store.Add(Make("B", 6070000, "AM", 6000)).Ok());
}

TEST(StoreOnDisk, RoundTripThroughTheRealFile) {
    quendal::testing::TempFolder folder;
    // Nothing here creates the folder "sub", so saving has to create it on the way to the first
    // file.
    const std::string path = (folder.path / "sub" / "memories.csv").string();
    DiskDataFiles disk;
    {
        // The store lives in a block of its own and is gone before the next one is opened, so the
        // second can only get its memories from the disk.
        MemoryStore store(disk, path);
        store.Load();
        for (const Memory& memory : kAwkward) {
            ASSERT_TRUE(store.Add(memory).Ok()) << store.SaveError();
        }
        // Index 1 is the name with comma and quotes. The expected list drops the same index, so
        // the two have to be changed together.
        ASSERT_TRUE(store.Remove(store.All()[1].id).Ok());
    }
    std::vector<Memory> expected = kAwkward;
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(ReadBytes(path), MemoriesToCsv(expected));
    MemoryStore again(disk, path);
    const ImportReport report = again.Load();
    EXPECT_EQ(report.error, "");
    EXPECT_EQ(MemoriesOf(again.All()), expected);
    // Nothing else is left in the folder (no temporary file).
    std::size_t entries = 0;
    // The loop only counts, which is why its variable is marked as possibly unused. A count of one
    // also rules out a backup copy, as the file was never damaged.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(folder.path / "sub")) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(StoreOnDisk, AFolderInPlaceOfTheFileIsAnErrorAndStaysAFolder) {
    quendal::testing::TempFolder folder;
    const std::filesystem::path path = folder.path / "memories.csv";
    std::filesystem::create_directory(path);
    DiskDataFiles disk;
    MemoryStore store(disk, path.string());
    store.Load();
    const StoreResult result = store.Add(Make("x", 7074000, "USB", 2700));
    // As with an unreadable file, the change is kept in the list and the failure to save is
    // reported beside it. The folder must survive the attempt to save in its place.
    EXPECT_TRUE(result.changed);
    EXPECT_NE(result.error, "");
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(MemoryFiles, TheDefaultPlaceIsTheDataFolderNotInitTxt) {
    // The full path depends on the system and the user, so only the file's name is checked.
    const std::string path = DefaultMemoryFilePath();
    EXPECT_NE(path.find("memories.csv"), std::string::npos);
    EXPECT_EQ(path.find("init.txt"), std::string::npos);
}

// quendalctl (its own application name) reads the file the window's program keeps.
TEST(MemoryFiles, AnotherProgramFindsTheWindowProgramsFile) {
#ifdef _WIN32
    GTEST_SKIP() << "quendalctl serves web pages only on Linux and macOS";
#endif
    // The application name belongs to the whole process and is shared with the tests that run
    // later, so it is remembered here and put back before anything is checked.
    const QString running = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("quendal-sdr"));
    const std::string window = DefaultMemoryFilePath();
    QCoreApplication::setApplicationName(QStringLiteral("quendalctl"));
    const std::string own = DefaultMemoryFilePath();
    // Asked while the name is still quendalctl: the answer has to be the window program's path in
    // spite of the name now set.
    const std::string found = WindowProgramMemoryFilePath();
    QCoreApplication::setApplicationName(running);
    EXPECT_EQ(found, window);
    // Shows that the default path really follows the application name. If both names gave the same
    // path, the check above would prove nothing.
    EXPECT_NE(own, window);
}

}  // namespace
}  // namespace quendal::operating

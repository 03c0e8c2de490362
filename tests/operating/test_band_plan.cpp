// SPDX-License-Identifier: GPL-3.0-or-later
// The band plan: the shipped file reads without a bad line and has the real
// edges per region; a user's file adds to it; bad lines are reported by number.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "OperatingTesting.hpp"
#include "TempFolder.hpp"
#include "operating/BandPlan.hpp"

namespace quendal::operating {
namespace {

using testing::FakeFiles;
using testing::ReadBytes;
using testing::WriteBytes;

// The file as shipped, from the source tree.
BandPlan Shipped() {
    // ReadBytes gives an empty string for a file it cannot open, so the check that follows catches
    // a wrong path, and its message shows the path.
    const std::string text = ReadBytes(QUENDAL_BANDPLAN_SOURCE);
    EXPECT_FALSE(text.empty()) << QUENDAL_BANDPLAN_SOURCE;
    BandPlan plan;
    const std::vector<BandPlanProblem> problems = plan.Add(text, "bandplan.csv");
    for (const BandPlanProblem& problem : problems) {
        // Reports each bad line and goes on, so one run lists them all. An ASSERT would not
        // compile here, as it cannot be used in a function that returns a value.
        ADD_FAILURE() << problem.file << ":" << problem.line << ": " << problem.message;
    }
    return plan;
}

// The one segment of `kind` named `name` among `segments`, or nothing.
std::optional<BandSegment> Find(const std::vector<BandSegment>& segments, SegmentKind kind,
                                const std::string& name) {
    // Goes through all segments instead of stopping at the first match, because a second match
    // means the plan holds a duplicate. In that case the test fails and the last one is returned.
    std::optional<BandSegment> found;
    for (const BandSegment& segment : segments) {
        if (segment.kind == kind && segment.name == name) {
            EXPECT_FALSE(found.has_value()) << "two segments " << name;
            found = segment;
        }
    }
    return found;
}

TEST(ShippedBandPlan, ParsesWithoutABadLineWithin20kHzTo30MHz) {
    const BandPlan plan = Shipped();
    // A floor rather than an exact count, so entries can be added to the file without touching the
    // test, while a mostly empty plan still fails.
    EXPECT_GT(plan.Segments().size(), 60u);
    for (const BandSegment& segment : plan.Segments()) {
        EXPECT_GE(segment.lowHz, 20000) << segment.name;
        EXPECT_LE(segment.highHz, 30000000) << segment.name;
        // `regions` is a set of bits: "1" reads as 1 and "123" as 7. With no bit set, a segment
        // would belong to no region.
        EXPECT_NE(segment.regions, 0u) << segment.name;
    }
}

// One band as it must appear in one region, both edges included.
struct Edge {
    int region;
    SegmentKind kind;
    const char* name;
    std::int64_t lowHz;
    std::int64_t highHz;
};

// Names must match the file exactly and can differ by region: "80 m" in region 1 is "80/75 m" in
// regions 2 and 3. A time signal is a single frequency, so its two edges are equal.
const Edge kEdges[] = {
    {1, SegmentKind::Amateur, "2200 m", 135700, 137800},
    {2, SegmentKind::Amateur, "630 m", 472000, 479000},
    {1, SegmentKind::Amateur, "160 m", 1810000, 2000000},
    {2, SegmentKind::Amateur, "160 m", 1800000, 2000000},
    {3, SegmentKind::Amateur, "160 m", 1800000, 2000000},
    {1, SegmentKind::Amateur, "80 m", 3500000, 3800000},
    {2, SegmentKind::Amateur, "80/75 m", 3500000, 4000000},
    {3, SegmentKind::Amateur, "80/75 m", 3500000, 3900000},
    {1, SegmentKind::Amateur, "60 m", 5351500, 5366500},
    {1, SegmentKind::Amateur, "40 m", 7000000, 7200000},
    {2, SegmentKind::Amateur, "40 m", 7000000, 7300000},
    {3, SegmentKind::Amateur, "40 m", 7000000, 7200000},
    {2, SegmentKind::Amateur, "30 m", 10100000, 10150000},
    {3, SegmentKind::Amateur, "20 m", 14000000, 14350000},
    {1, SegmentKind::Amateur, "17 m", 18068000, 18168000},
    {2, SegmentKind::Amateur, "15 m", 21000000, 21450000},
    {3, SegmentKind::Amateur, "12 m", 24890000, 24990000},
    {1, SegmentKind::Amateur, "10 m", 28000000, 29700000},
    {1, SegmentKind::Broadcast, "LW", 148500, 283500},
    {1, SegmentKind::Broadcast, "MW", 526500, 1606500},
    {2, SegmentKind::Broadcast, "MW", 525000, 1705000},
    {3, SegmentKind::Broadcast, "MW", 526500, 1606500},
    {1, SegmentKind::Broadcast, "41 m", 7200000, 7450000},
    {2, SegmentKind::Broadcast, "41 m", 7300000, 7400000},
    {2, SegmentKind::Broadcast, "49 m", 5900000, 6200000},
    {3, SegmentKind::Broadcast, "31 m", 9400000, 9900000},
    {1, SegmentKind::Broadcast, "11 m", 25670000, 26100000},
    {1, SegmentKind::TimeSignal, "DCF77", 77500, 77500},
    {2, SegmentKind::TimeSignal, "WWVB", 60000, 60000},
    {1, SegmentKind::TimeSignal, "MSF", 60000, 60000},
    {3, SegmentKind::TimeSignal, "RBU", 66667, 66667},
    {2, SegmentKind::TimeSignal, "CHU", 7850000, 7850000},
};

TEST(ShippedBandPlan, KnownEdgesPerRegion) {
    const BandPlan plan = Shipped();
    for (const Edge& edge : kEdges) {
        // The segment holding the middle of the band, as the band view asks.
        const std::int64_t middle = (edge.lowHz + edge.highHz) / 2;
        // The query is a range of one frequency, such as 5359000 for 60 m. Several segments may
        // lie there, as on 60 kHz, where MSF and WWVB share the spot, so kind and name pick out
        // the right one.
        const std::optional<BandSegment> segment =
            Find(plan.Overlapping(middle, middle, edge.region), edge.kind, edge.name);
        // Fatal, since the lines below dereference the result; the first band not found ends the
        // test.
        ASSERT_TRUE(segment.has_value()) << edge.name << " in region " << edge.region;
        EXPECT_EQ(segment->lowHz, edge.lowHz) << edge.name << " in region " << edge.region;
        EXPECT_EQ(segment->highHz, edge.highHz) << edge.name << " in region " << edge.region;
    }
}

TEST(ShippedBandPlan, RegionsDiffer) {
    const BandPlan plan = Shipped();
    // 7.25 MHz: amateur only in region 2, broadcasting in 1 and 3.
    EXPECT_TRUE(
        Find(plan.Overlapping(7250000, 7250000, 2), SegmentKind::Amateur, "40 m").has_value());
    // In region 1, 40 m stops at 7200000 and 41 m takes over up to 7450000, so 7250000 has changed
    // hands.
    EXPECT_FALSE(
        Find(plan.Overlapping(7250000, 7250000, 1), SegmentKind::Amateur, "40 m").has_value());
    EXPECT_TRUE(
        Find(plan.Overlapping(7250000, 7250000, 1), SegmentKind::Broadcast, "41 m").has_value());
    // In region 2, 41 m starts only at 7300000, where 40 m ends.
    EXPECT_FALSE(
        Find(plan.Overlapping(7250000, 7250000, 2), SegmentKind::Broadcast, "41 m").has_value());
    // Long wave broadcasting is region 1's alone; 1.65 MHz is MW only in region 2.
    EXPECT_TRUE(plan.Overlapping(200000, 200000, 2).empty());
    // In region 1, MW ends at 1606500 and 160 m begins at 1810000, which leaves this frequency in
    // a gap. In region 2, MW reaches 1705000.
    EXPECT_EQ(plan.Overlapping(1650000, 1650000, 1).size(), 0u);
    EXPECT_EQ(plan.Overlapping(1650000, 1650000, 2).size(), 1u);
    // No region, no segment.
    EXPECT_TRUE(plan.Overlapping(0, 40000000, 0).empty());
    // A region number outside 1 to 3 matches nothing, even with a range that covers the whole
    // plan, and raises no error.
    EXPECT_TRUE(plan.Overlapping(0, 40000000, 4).empty());
}

TEST(ShippedBandPlan, TimeSignalsAndOverlapQueries) {
    const BandPlan plan = Shipped();
    // Everything on 10 MHz in region 2: WWV, WWVH, BPM.
    std::vector<std::string> names;
    for (const BandSegment& segment : plan.Overlapping(9999000, 10001000, 2)) {
        names.push_back(segment.name);
    }
    // The comparison is sensitive to order. The three share one frequency and are not in
    // alphabetical order, so this also pins how ties are arranged.
    EXPECT_EQ(names, (std::vector<std::string>{"WWV", "WWVH", "BPM"}));
    // 40..80 kHz: JJY 40, RTZ, the three on 60 kHz, RBU, BPC, DCF77, by frequency.
    names.clear();
    for (const BandSegment& segment : plan.Overlapping(40000, 80000, 1)) {
        names.push_back(segment.name);
    }
    // JJY is there twice because it has two entries, one on 40 kHz and one among the three on 60
    // kHz. Overlapping returns segments, not distinct stations.
    EXPECT_EQ(names, (std::vector<std::string>{"JJY", "RTZ", "MSF", "WWVB", "JJY", "RBU", "BPC",
                                               "DCF77"}));
    // The edges themselves overlap: [7200000, 7200000] touches 40 m and 41 m in region 1.
    std::vector<std::string> touching;
    for (const BandSegment& segment : plan.Overlapping(7200000, 7200000, 1)) {
        touching.push_back(segment.name);
    }
    EXPECT_EQ(touching, (std::vector<std::string>{"40 m", "41 m"}));
    // A range whose low end is above its high end gives no segments instead of being swapped
    // round.
    EXPECT_TRUE(plan.Overlapping(7200001, 7199999, 1).empty()) << "an empty range";
    // The WWV list is complete.
    std::vector<std::int64_t> wwv;
    for (const BandSegment& segment : plan.Overlapping(0, 30000000, 1)) {
        // An exact match, so that WWVH and WWVB do not slip into the list.
        if (segment.name == "WWV") {
            wwv.push_back(segment.lowHz);
        }
    }
    EXPECT_EQ(
        wwv, (std::vector<std::int64_t>{2500000, 5000000, 10000000, 15000000, 20000000, 25000000}));
}

TEST(BandPlanFile, BadLinesAreReportedWithTheirNumbers) {
    BandPlan plan;
    // The adjacent literals join into one text. The numbers at the right are the line numbers
    // expected in the reports; they count comments, the header and blank lines too, so adding a
    // line shifts all those after it.
    const std::vector<BandPlanProblem> problems = plan.Add(
        "# comment\n"                                  // 1
        "low_hz,high_hz,kind,regions,name,note\n"      // 2
        "7000000,7100000,amateur,1,40 m CW,\n"         // 3
        "7100000,7000000,amateur,1,backwards,\n"       // 4
        "7000000,7100000,military,1,unknown kind,\n"   // 5
        "7000000,7100000,amateur,4,no such region,\n"  // 6
        "7000000,7100000,amateur,,no region,\n"        // 7
        "7 MHz,7100000,amateur,1,not Hz,\n"            // 8
        "7000000,7100000,amateur,1\n"                  // 9
        "7000000,7100000,amateur,1,,\n"                // 10
        "\n"                                           // 11
        "0,7100000,amateur,1,zero,\n"                  // 12
        "\"7000000,7100000,amateur,1,open quote,\n"    // 13
        "77500,77500,TIME-SIGNAL,123,DCF77\n",         // 14
        "user.csv");
    std::vector<int> lines;
    for (const BandPlanProblem& problem : problems) {
        EXPECT_EQ(problem.file, "user.csv");
        lines.push_back(problem.line);
    }
    EXPECT_EQ(lines, (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 12, 13}));
    ASSERT_EQ(plan.Segments().size(), 2u);
    EXPECT_EQ(plan.Segments()[0],
              (BandSegment{7000000, 7100000, SegmentKind::Amateur, 1u, "40 m CW", ""}));
    // The kind was written in capitals, so case does not matter. Regions "123" set three bits, 1 +
    // 2 + 4 = 7, and the absent note becomes an empty string.
    EXPECT_EQ(plan.Segments()[1],
              (BandSegment{77500, 77500, SegmentKind::TimeSignal, 7u, "DCF77", ""}));

    BandPlan none;
    // When the only line is refused, the plan stays empty and the problem still carries its line
    // number, starting from 1.
    const std::vector<BandPlanProblem> refused = none.Add("1,2,amateur,1,x\n", "user.csv");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].line, 1);
    EXPECT_TRUE(none.Segments().empty());
}

TEST(BandPlanFile, TheUsersFileAddsEntries) {
    FakeFiles files;
    // The real shipped text is placed under an installed path in the fake, so the loader runs on
    // real contents without touching the disk.
    files.files["/usr/share/quendal-sdr/bandplan.csv"] = ReadBytes(QUENDAL_BANDPLAN_SOURCE);
    files.files["/home/op/.local/share/quendal-sdr/bandplan.csv"] =
        "low_hz,high_hz,kind,regions,name,note\n"
        "5258500,5264000,amateur,1,60 m (UK),national allocation\n"
        "4625000,4625000,broadcast,123,UVB-76,\n"
        "bad line\n";
    const LoadedBandPlan loaded = LoadBandPlan(files, "/usr/share/quendal-sdr/bandplan.csv",
                                               "/home/op/.local/share/quendal-sdr/bandplan.csv");
    ASSERT_EQ(loaded.problems.size(), 1u);
    // Problems carry the path given to the loader, which tells the user's file from the shipped
    // one. The line number starts afresh in each file: the bad line is the fourth of the user's.
    EXPECT_EQ(loaded.problems[0].file, "/home/op/.local/share/quendal-sdr/bandplan.csv");
    EXPECT_EQ(loaded.problems[0].line, 4);
    // The two good lines are kept although a bad one follows them.
    EXPECT_EQ(loaded.plan.Segments().size(), Shipped().Segments().size() + 2);
    const std::vector<BandSegment> uk = loaded.plan.Overlapping(5260000, 5260000, 1);
    // Exactly one, because the shipped 60 m band begins at 5351500, well above 5260000.
    ASSERT_EQ(uk.size(), 1u);
    EXPECT_EQ(uk[0].name, "60 m (UK)");
    EXPECT_EQ(uk[0].note, "national allocation");
    EXPECT_TRUE(loaded.plan.Overlapping(5260000, 5260000, 2).empty());

    // Without a user file the shipped one is all; without the shipped one, a problem.
    const LoadedBandPlan plain =
        LoadBandPlan(files, "/usr/share/quendal-sdr/bandplan.csv", "/home/op/none.csv");
    // A user file that does not exist is normal and is not reported.
    EXPECT_TRUE(plain.problems.empty());
    EXPECT_EQ(plain.plan.Segments().size(), Shipped().Segments().size());
    const LoadedBandPlan missing = LoadBandPlan(files, "/nowhere/bandplan.csv", "");
    ASSERT_EQ(missing.problems.size(), 1u);
    EXPECT_EQ(missing.problems[0].line, 0);
    EXPECT_EQ(LoadBandPlan(files, "", "").problems.size(), 1u);
}

// The build tree holds a copy where a program in <build>/ui finds it.
TEST(BandPlanFile, TheBuildTreeHasItBesideTheProgram) {
    // The macro has to be a string literal, as it is joined to "/ui" by the compiler.
    const std::string found = FindShippedBandPlan(QUENDAL_BUILD_DIR "/ui");
    // Fatal, because canonical throws for a path that does not exist.
    ASSERT_NE(found, "");
    // Both sides are made canonical, so a symbolic link or a ".." on the way does not matter, only
    // that it is the same file.
    EXPECT_EQ(std::filesystem::canonical(found),
              std::filesystem::canonical(QUENDAL_BUILD_DIR "/share/quendal-sdr/bandplan.csv"));
    // Fails when the copy in the build tree is out of date with the source.
    EXPECT_EQ(ReadBytes(found), ReadBytes(QUENDAL_BANDPLAN_SOURCE));
    const std::vector<std::string> candidates = ShippedBandPlanCandidates("/opt/q/bin");
    // Only the first two places and their order are fixed: the share folder beside the program's
    // own folder, then the program's folder itself. More may follow.
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], "/opt/q/share/quendal-sdr/bandplan.csv");
    EXPECT_EQ(candidates[1], "/opt/q/bin/bandplan.csv");
}

// An installed tree: <prefix>/bin and <prefix>/share/quendal-sdr.
TEST(BandPlanFile, AnInstalledProgramFindsItUnderItsPrefix) {
    quendal::testing::TempFolder prefix;
    std::filesystem::create_directories(prefix.path / "bin");
    std::filesystem::create_directories(prefix.path / "share" / "quendal-sdr");
    const std::string installed = (prefix.path / "share" / "quendal-sdr" / "bandplan.csv").string();
    // The header line alone is enough for the file to be found; the search does not need any
    // entries in it.
    WriteBytes(installed, "low_hz,high_hz,kind,regions,name,note\n");
    EXPECT_EQ(FindShippedBandPlan((prefix.path / "bin").string()), installed);
    // From <prefix>/deeper/bin, the share folder one level up would be <prefix>/deeper/share,
    // which does not exist, and the search must not climb on to <prefix>/share. It may still find
    // a copy elsewhere on the machine, so the test asks only that the result is not under this
    // prefix.
    EXPECT_EQ(
        FindShippedBandPlan((prefix.path / "deeper" / "bin").string()).find(prefix.path.string()),
        std::string::npos);
}

}  // namespace
}  // namespace quendal::operating

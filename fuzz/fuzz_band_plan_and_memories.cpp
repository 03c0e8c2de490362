// SPDX-License-Identifier: GPL-3.0-or-later
// The band plan's and the memory files' readers on any text: whatever it holds,
// every segment kept is one the plan can use, the segments found for a range are
// exactly those that overlap it, in order; every memory kept passes the checks a
// memory must pass and comes back unchanged through the CSV that saves it; every
// skipped line is one of the text's.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "operating/BandPlan.hpp"
#include "operating/Csv.hpp"
#include "operating/Memory.hpp"

namespace {

using namespace quendal::operating;

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// A line number can name any line of the text, and the one after a last line end.
int LastLine(std::string_view text) {
    return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

bool Trim(const std::string& text) {
    return Trimmed(text) == text;
}

void CheckBandPlan(std::string_view text) {
    BandPlan plan;
    const std::vector<BandPlanProblem> problems = plan.Add(text, "plan.csv");
    for (const BandPlanProblem& problem : problems) {
        Require(problem.file == "plan.csv", "a problem names its file");
        Require(problem.line >= 1 && problem.line <= LastLine(text), "a problem names a line");
        Require(!problem.message.empty(), "a problem says what it is");
    }
    for (const BandSegment& segment : plan.Segments()) {
        Require(segment.lowHz > 0 && segment.lowHz <= segment.highHz, "0 < low <= high");
        Require(segment.regions >= 1 && segment.regions <= 7, "in some of the regions 1..3");
        Require(!segment.name.empty() && Trim(segment.name) && Trim(segment.note),
                "a name, and both trimmed");
        Require(SegmentKindName(segment.kind) == "amateur" ||
                    SegmentKindName(segment.kind) == "broadcast" ||
                    SegmentKindName(segment.kind) == "time-signal",
                "a known kind");
    }
    // A range around the first segment (or anywhere), as the band view asks for one.
    const std::int64_t low = plan.Segments().empty() ? 1 : plan.Segments().front().lowHz;
    const std::int64_t high = low + static_cast<std::int64_t>(text.size()) * 1000;
    for (int region = 1; region <= 3; ++region) {
        const std::vector<BandSegment> found = plan.Overlapping(low, high, region);
        const auto wanted = [&](const BandSegment& segment) {
            return segment.InRegion(region) && segment.lowHz <= high && segment.highHz >= low;
        };
        Require(std::all_of(found.begin(), found.end(), wanted), "only overlapping segments");
        Require(static_cast<std::size_t>(std::count_if(
                    plan.Segments().begin(), plan.Segments().end(), wanted)) == found.size(),
                "every overlapping segment");
        Require(std::is_sorted(found.begin(), found.end(),
                               [](const BandSegment& a, const BandSegment& b) {
                                   return a.lowHz != b.lowHz ? a.lowHz < b.lowHz
                                                             : a.highHz < b.highHz;
                               }),
                "by lower, then upper edge");
    }
}

void CheckMemories(const ParsedMemories& parsed, std::string_view text) {
    if (!parsed.error.empty()) {
        Require(parsed.memories.empty() && parsed.problems.empty(), "a file refused whole");
        return;
    }
    for (const LineProblem& problem : parsed.problems) {
        Require(problem.line >= 1 && problem.line <= LastLine(text), "a problem names a line");
        Require(!problem.message.empty(), "a problem says what it is");
    }
    for (const Memory& memory : parsed.memories) {
        Require(MemoryProblem(memory).empty(), "every memory kept is a good one");
        Require(Trim(memory.name), "a trimmed name");
    }
    // What the memory list saves, read again.
    const ParsedMemories saved = ParseMemoryCsv(MemoriesToCsv(parsed.memories));
    Require(saved.error.empty() && saved.problems.empty(), "a saved list reads back whole");
    Require(saved.memories == parsed.memories, "a saved list reads back unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckBandPlan(text);
    const ParsedMemories file = ParseMemoryFile(text);
    CheckMemories(file, text);
    CheckMemories(ParseMemoryCsv(text), text);
    CheckMemories(ParseGqrxBookmarks(text), text);
    return 0;
}

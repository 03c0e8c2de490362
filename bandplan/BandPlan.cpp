// SPDX-License-Identifier: GPL-3.0-or-later
#include "bandplan/BandPlan.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "files/Csv.hpp"

namespace quendal::bandplan {

using files::CsvRecord;
using files::ReadCsv;
using files::Trimmed;

namespace {

// Reads band plans from CSV text and finds the segments that overlap a stretch of frequencies in
// one region. Add checks the header against these names, then each row by itself: a good row joins
// segments_, a bad one becomes a problem with its file and line, and the rows after it are still
// read. Calls to Add accumulate, so a plan can come from several files. Overlapping filters what
// has been gathered and returns sorted copies.
const char* const kColumns[] = {"low_hz", "high_hz", "kind", "regions", "name", "note"};
constexpr int kRequiredColumns = 5;  // the note may be left out

// Digits alone are accepted, after trimming: a sign, a decimal point or a unit such as "7000 kHz"
// gives nullopt. from_chars by itself would take a minus sign and stop quietly at the first other
// character.
std::optional<std::int64_t> ParseHz(std::string_view text) {
    text = Trimmed(text);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // With only digits left, this catches a number too large for 64 bits.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Compares with SegmentKindName, so the spellings live in one place. A new kind must also be added
// to this list, or files cannot name it. The match is exact; Add lowers the text first.
std::optional<SegmentKind> KindFromName(std::string_view name) {
    for (const SegmentKind kind :
         {SegmentKind::Amateur, SegmentKind::Broadcast, SegmentKind::TimeSignal}) {
        if (SegmentKindName(kind) == name) {
            return kind;
        }
    }
    return std::nullopt;
}

// Changes only A to Z, so the result does not depend on the locale.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lower;
}

}  // namespace

std::string_view SegmentKindName(SegmentKind kind) {
    switch (kind) {
        case SegmentKind::Amateur:
            return "amateur";
        case SegmentKind::Broadcast:
            return "broadcast";
        case SegmentKind::TimeSignal:
            return "time-signal";
    }
    return "amateur";
}

std::vector<BandPlanProblem> BandPlan::Add(std::string_view text, const std::string& fileName) {
    std::vector<BandPlanProblem> problems;
    const std::vector<CsvRecord> records = ReadCsv(text, /*comments=*/true);
    if (records.empty() || !records.front().error.empty()) {
        problems.push_back({fileName, records.empty() ? 1 : records.front().line,
                            "no header line \"low_hz,high_hz,kind,regions,name,note\""});
        return problems;
    }
    const CsvRecord& header = records.front();
    bool headerGood = header.fields.size() >= kRequiredColumns;
    // The limit of 6 is the length of kColumns. Header columns beyond it are accepted unchecked,
    // and a header of five, without the note, passes too.
    for (std::size_t i = 0; headerGood && i < header.fields.size() && i < 6; ++i) {
        headerGood = Lower(Trimmed(header.fields[i])) == kColumns[i];
    }
    if (!headerGood) {
        problems.push_back({fileName, header.line,
                            "the header line must be \"low_hz,high_hz,kind,regions,name,note\""});
        return problems;
    }
    for (std::size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& record = records[r];
        auto problem = [&](std::string message) {
            problems.push_back({fileName, record.line, std::move(message)});
        };
        if (!record.error.empty()) {
            problem(record.error);
            continue;
        }
        // The header sets the upper limit: under a five-column header a row with a note is
        // refused, under the full one 5 or 6 fields will do.
        if (record.fields.size() < kRequiredColumns ||
            record.fields.size() > header.fields.size()) {
            problem(std::to_string(record.fields.size()) + " fields where " +
                    std::to_string(kRequiredColumns) + ".." + std::to_string(header.fields.size()) +
                    " belong");
            continue;
        }
        BandSegment segment;
        const std::optional<std::int64_t> low = ParseHz(record.fields[0]);
        const std::optional<std::int64_t> high = ParseHz(record.fields[1]);
        // Equal edges are allowed, so a segment may be a single frequency; 0 is not.
        if (!low || !high || *low <= 0 || *high < *low) {
            problem("the edges \"" + std::string(Trimmed(record.fields[0])) + "\", \"" +
                    std::string(Trimmed(record.fields[1])) +
                    "\" are not whole numbers of Hz with 0 < low_hz <= high_hz");
            continue;
        }
        segment.lowHz = *low;
        segment.highHz = *high;
        const std::optional<SegmentKind> kind = KindFromName(Lower(Trimmed(record.fields[2])));
        if (!kind) {
            problem("unknown kind \"" + std::string(Trimmed(record.fields[2])) +
                    "\" (amateur, broadcast or time-signal)");
            continue;
        }
        segment.kind = *kind;
        const std::string_view regions = Trimmed(record.fields[3]);
        bool regionsGood = !regions.empty();
        // Each digit sets one bit, region 1 the lowest: "13" sets bits 0 and 2, which is 5, and
        // "123" gives 7. A repeated digit changes nothing. After one bad character regionsGood
        // stays false and the row is dropped below.
        for (const char c : regions) {
            regionsGood = regionsGood && c >= '1' && c <= '3';
            if (regionsGood) {
                segment.regions |= 1u << (c - '1');
            }
        }
        if (!regionsGood) {
            problem("the regions \"" + std::string(regions) +
                    "\" are not ITU regions written as digits 1..3, e.g. 123");
            continue;
        }
        segment.name = std::string(Trimmed(record.fields[4]));
        if (segment.name.empty()) {
            problem("the name is empty");
            continue;
        }
        if (record.fields.size() > 5) {
            segment.note = std::string(Trimmed(record.fields[5]));
        }
        // Reached only when the row has passed the checks above, so segments_ holds no half-filled
        // entry. Rows are not compared with each other: duplicates and overlaps are kept.
        segments_.push_back(std::move(segment));
    }
    return problems;
}

std::vector<BandSegment> BandPlan::Overlapping(std::int64_t lowHz, std::int64_t highHz,
                                               int region) const {
    std::vector<BandSegment> result;
    for (const BandSegment& segment : segments_) {
        // Both ends count as inside: a segment ending at 7200000 is found by a search that starts
        // at 7200000.
        if (segment.InRegion(region) && segment.lowHz <= highHz && segment.highHz >= lowHz) {
            result.push_back(segment);
        }
    }
    // By lower edge, then the narrower first. Segments with the same edges keep the order in which
    // they were added, which is why the sort is stable.
    std::stable_sort(result.begin(), result.end(), [](const BandSegment& a, const BandSegment& b) {
        return a.lowHz != b.lowHz ? a.lowHz < b.lowHz : a.highHz < b.highHz;
    });
    return result;
}

}  // namespace quendal::bandplan

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The band plan's segments and its file format, with the standard library
// only: the window (through operating/) and quendalctl's picture read the same
// files with it.
namespace quendal::bandplan {

enum class SegmentKind { Amateur, Broadcast, TimeSignal };

// "amateur", "broadcast", "time-signal".
std::string_view SegmentKindName(SegmentKind kind);

// A stretch of spectrum, or one frequency (lowHz == highHz), of the band plan.
struct BandSegment {
    std::int64_t lowHz = 0;
    std::int64_t highHz = 0;  // inclusive
    SegmentKind kind = SegmentKind::Amateur;
    unsigned regions = 0;  // bit 1 << (r - 1) for ITU region r = 1, 2, 3
    std::string name;      // e.g. "40 m", "MW", "DCF77"
    std::string note;      // e.g. the station's place, "tropical zone", "secondary"

    bool InRegion(int region) const {
        return region >= 1 && region <= 3 && ((regions >> (region - 1)) & 1u) != 0;
    }
    friend bool operator==(const BandSegment&, const BandSegment&) = default;
};

// A band plan file's lines that were skipped, with the file's name.
struct BandPlanProblem {
    std::string file;
    int line = 0;
    std::string message;
};

// The band plan: the file shipped with the program, extended by the user's.
//
// File format (CSV, '#' starts a comment line), a header line, then a
// segment a line:
//   low_hz,high_hz,kind,regions,name,note
//   7000000,7200000,amateur,13,40 m,
//   77500,77500,time-signal,123,DCF77,"Mainflingen, Germany"
// kind: amateur, broadcast or time-signal; regions: the ITU regions it holds
// for, as digits ("1", "23", "123"); 0 < low_hz <= high_hz.
class BandPlan {
public:
    // Appends the segments of a band plan text; bad lines are skipped and
    // returned (with `fileName`). A text without the header line is refused
    // whole (one problem, line 1).
    std::vector<BandPlanProblem> Add(std::string_view text, const std::string& fileName);

    // Segments of `region` (1..3) overlapping [lowHz, highHz] (both
    // included), by lower edge, then upper edge, then file order.
    std::vector<BandSegment> Overlapping(std::int64_t lowHz, std::int64_t highHz, int region) const;

    // All, in the order read.
    const std::vector<BandSegment>& Segments() const { return segments_; }

private:
    std::vector<BandSegment> segments_;
};

// The most a band plan file may hold, the shipped one and the user's alike:
// the shipped plan is some 4 KB, so this leaves room for a plan of every
// allocation there is, while a file that never ends (a link to /dev/zero, a
// runaway log) is refused unread.
inline constexpr std::uint64_t kBandPlanFileLimit = 1024 * 1024;

}  // namespace quendal::bandplan

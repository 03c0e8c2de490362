// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quendal::web {

// A name on the page's frequency axis: a stretch of the band plan, or one of the
// station's memories (lowHz == highHz). Handed in as plain data by the program
// that starts the web receiver, which owns the band plan and the memories.
struct PageLabel {
    enum class Kind { BandPlan, Memory };
    std::int64_t lowHz = 0;
    std::int64_t highHz = 0;
    std::string name;  // UTF-8
    Kind kind = Kind::BandPlan;
    bool operator==(const PageLabel&) const = default;
};

// A band message holds at most this many labels, each name at most this long.
inline constexpr std::size_t kMaxPageLabels = 200;
inline constexpr std::size_t kMaxPageLabelNameBytes = 40;

// The labels touching [lowHz, highHz], lowest first, at most kMaxPageLabels, with
// their names cut to kMaxPageLabelNameBytes (never inside a UTF-8 character).
std::vector<PageLabel> LabelsWithin(std::span<const PageLabel> labels, std::int64_t lowHz,
                                    std::int64_t highHz);

}  // namespace quendal::web

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace quendal::testing {

// Starts of the program in a folder with various setup files, and how many
// programming passes each makes: the Linux and the Windows program are both
// held to the panel's own trace for each.
struct SetupFileStart {
    const char* name;
    std::optional<std::string> setupFile;  // nothing: no init.txt
    std::size_t passes;
};

inline const std::array<SetupFileStart, 7> kSetupFileStarts{{
    {"NoSetupFile", std::nullopt, 2},
    {"SavedRightAfterStart",
     "30\r\n30000\r\n549\r\n3995\r\n6075\r\n6095\r\n15440\r\n6063\r\n12\r\n127\r\n", 2},
    {"Empty", "", 5},
    {"LimitsBeforePosition",
     "100\r\n5000\r\n549\r\n3995\r\n6075\r\n6095\r\n15440\r\n6063\r\n12\r\n127\r\n", 3},
    {"LineFeedsOnly", "30\n30000\n549\n3995\n6075\n6095\n15440\n6063\n12\n127\n", 6},
    {"CtrlZInLine4",
     "30\r\n30000\r\n549\r\n39\x1a"
     "95\r\n6075\r\n6095\r\n",
     5},
    {"RangeErrorStopsTheLoad", "2147483647\r\n100\r\n", 2},
}};

}  // namespace quendal::testing

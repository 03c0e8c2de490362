// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bandplan/BandPlan.hpp"
#include "operating/DataFiles.hpp"

namespace quendal::operating {

using bandplan::BandPlan;
using bandplan::BandPlanProblem;
using bandplan::BandSegment;
using bandplan::kBandPlanFileLimit;
using bandplan::SegmentKind;
using bandplan::SegmentKindName;

// Where the shipped band plan is looked for, in this order:
//   1. <applicationDir>/../share/quendal-sdr/bandplan.csv: an installed program
//      (<prefix>/bin beside <prefix>/share), and the build tree, where CMake
//      copies the file to <build>/share/quendal-sdr/ (the program is in <build>/ui);
//   2. <applicationDir>/bandplan.csv: a Windows folder holding the .exe;
//   3. quendal-sdr/bandplan.csv under each of Qt's GenericDataLocation folders
//      but the user's own (XDG_DATA_DIRS: /usr/local/share, /usr/share).
std::vector<std::string> ShippedBandPlanCandidates(const std::string& applicationDir);

// The first candidate that is a file; empty when there is none.
std::string FindShippedBandPlan(const std::string& applicationDir);

// The shipped file (refused when missing or unreadable), then the user's file
// at `userPath` when it is there (a missing one is no problem). Read through
// `files`, each up to kBandPlanFileLimit. A file that cannot be taken at all is
// a problem on line 0, whose message names the file and says why.
struct LoadedBandPlan {
    BandPlan plan;
    std::vector<BandPlanProblem> problems;
};
LoadedBandPlan LoadBandPlan(DataFiles& files, const std::string& shippedPath,
                            const std::string& userPath);

}  // namespace quendal::operating

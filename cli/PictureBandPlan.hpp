#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "bandplan/BandPlan.hpp"

namespace quendal::cli {

// Where quendalctl looks for the shipped band plan, in this order: beside the
// program (<prefix>/bin/../share/quendal-sdr/bandplan.csv, which the build tree
// has too), then quendal-sdr/bandplan.csv in each folder of XDG_DATA_DIRS
// (/usr/local/share:/usr/share when unset), as the window does.
std::vector<std::filesystem::path> ShippedBandPlanPlaces();

// The user's own band plan, which adds to the shipped one:
// quendal-sdr/bandplan.csv in XDG_DATA_HOME (~/.local/share when unset).
std::optional<std::filesystem::path> UserBandPlanPlace();

// The first shipped band plan there is and the user's, each skipped line and
// each file that cannot be read a line on `err`; empty when none is found
// (`err` says so, ending in `withoutIt`).
bandplan::BandPlan LoadBandPlanForPicture(
    std::ostream& err, std::string_view withoutIt = "the picture has no band names");

}  // namespace quendal::cli

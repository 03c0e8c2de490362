#pragma once

#include <ostream>

#include "cli/Commands.hpp"
#include "device/AdapterRegistry.hpp"

namespace quendal::cli {

// `quendalctl serve`: the panel started as the window starts it (start passes, limits,
// presets and offset from init.txt in the working folder), tuned only by rig-control
// clients, until SIGINT or SIGTERM. Never writes init.txt. Needs Qt (Core, Network).
int ServeCommand(const ServeSettings& settings, const device::AdapterRegistry& adapters,
                 std::ostream& out, std::ostream& err);

}  // namespace quendal::cli

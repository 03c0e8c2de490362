// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// quendalctl run in the test's process: its exit status, what it wrote, and
// the pauses it asked for (nobody waits for them here).

#include <sstream>
#include <string>
#include <vector>

#include "cli/Commands.hpp"

namespace quendal::testing {

struct Result {
    int status;
    std::string out;
    std::string err;
};

// The pauses the last run asked for, in milliseconds.
inline std::vector<int> pauses;

inline Result Quendalctl(const std::vector<std::string>& args,
                         const device::AdapterRegistry& adapters = device::BuiltinAdapters()) {
    std::ostringstream out;
    std::ostringstream err;
    pauses.clear();
    const int status = cli::RunQuendalctl(args, out, err, adapters,
                                          [](int milliseconds) { pauses.push_back(milliseconds); });
    return {status, out.str(), err.str()};
}

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace quendal::testing

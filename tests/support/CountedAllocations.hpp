// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace quendal::testing {

// Counts every operator new of the process while it lives. The test
// executable must link CountedAllocations.cpp, which replaces operator new, so
// it belongs in an executable of its own.
class CountedAllocations {
public:
    CountedAllocations();
    ~CountedAllocations();
    CountedAllocations(const CountedAllocations&) = delete;
    CountedAllocations& operator=(const CountedAllocations&) = delete;

    std::size_t Count() const;
};

}  // namespace quendal::testing

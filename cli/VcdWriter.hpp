#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>

namespace quendal::cli {

// Writes successive states of the adapter's eight lines as a Value Change Dump:
// D0..D7 as separate one-bit wires, state i standing from time i to i + 1 in
// microseconds. No date is written, so the same states give the same file.
void WriteVcd(std::ostream& out, std::span<const std::uint8_t> states,
              std::string_view comment = {});

}  // namespace quendal::cli

#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quendal::testing {

// What the operator reads after a failing call's name, written out here rather
// than taken from the code under test. Index = status; 0 and above 17 have none.
inline constexpr std::array<const char*, 18> kExpectedStatusTexts = {
    "",
    " - Invalid handle...",
    " - Device not found...",
    " - Device not opened...",
    " - General IO error...",
    " - Insufficient resources...",
    " - Invalid parameter...",
    " - Invalid baud rate...",
    " Device not opened for erase...",
    " Device not opened for write...",
    " - Failed to write...",
    " - EEPROM read failed...",
    " - EEPROM write failed...",
    " - EEPROM erase failed...",
    " - EEPROM not present...",
    " - EEPROM not programmed...",
    " - Invalid arguments...",
    " - Other error ...",
};

inline std::string ExpectedStatusText(std::uint32_t status) {
    return status < kExpectedStatusTexts.size() ? kExpectedStatusTexts[status] : "";
}

}  // namespace quendal::testing

#pragma once

#include <cstdint>
#include <string_view>

namespace quendal::ui {

struct TextToIntResult {
    std::int32_t value;
    bool wholeTextIsNumber;
};

// The one conversion of a text into a signed 32-bit integer: decimal with an
// optional sign, or hexadecimal after "$", "x", "X", "0x" or "0X". A malformed
// text gives the value read so far.
TextToIntResult TextToInt(std::string_view text);

}  // namespace quendal::ui

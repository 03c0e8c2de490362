#pragma once

// TextToInt written again, as plainly as possible and in 64-bit arithmetic, from
// its rules, so that the real one can be compared against it on any text.
#include <cstdint>
#include <string_view>

namespace quendal::reliability {

struct ReferenceResult {
    std::int32_t value;
    bool whole;
};

inline std::int32_t Wrap32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFF));
}

inline ReferenceResult ReferenceTextToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        i++;
    }
    bool negative = false;
    bool hex = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        i++;
    } else if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        i++;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == text.size()) {
        return {0, false};  // empty, blanks only, or a sign or prefix with nothing after it
    }

    std::int64_t value = 0;
    if (hex) {
        for (; i < text.size(); i++) {
            const char c = text[i];
            int digit = -1;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            }
            if (digit < 0 || value > 268435455) {
                return {Wrap32(value), false};
            }
            value = value * 16 + digit;
        }
        return {Wrap32(value), true};
    }

    for (; i < text.size(); i++) {
        const char c = text[i];
        if (c < '0' || c > '9' || value > 214748364) {
            return {Wrap32(value), false};
        }
        value = value * 10 + (c - '0');
    }
    if (!negative) {
        return {Wrap32(value), value <= 2147483647};
    }
    return {Wrap32(-value), value <= 2147483648};
}

}  // namespace quendal::reliability

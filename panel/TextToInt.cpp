/*
 * Turns text into a 32-bit integer plus a flag that is true only when the whole text was a number
 * that fits. TextToInt skips leading blanks, picks the base from the prefix and hands the digits
 * to Hexadecimal or Decimal. On a bad character or too many digits these stop and return what they
 * have so far, so "60a5" gives 60 with false.
 */
#include "panel/TextToInt.hpp"

namespace quendal::ui {

namespace {

constexpr std::uint32_t kLastSafeDecimal = 214748364;  // one more digit still fits in 32 bits
constexpr std::uint32_t kLastSafeHex = 0x0FFFFFFF;     // 2^28 - 1

// The value read so far, as the 32-bit pattern it leaves.
std::int32_t Pattern(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

TextToIntResult Hexadecimal(std::string_view digits) {
    if (digits.empty()) {
        return {0, false};
    }
    std::uint32_t value = 0;
    for (const char c : digits) {
        const int digit = HexDigit(c);
        // Checked before multiplying: 0x0FFFFFFF * 16 + 15 is exactly 0xFFFFFFFF, so no bits are
        // lost. "$FFFFFFFF" gives -1 with true.
        if (digit < 0 || value > kLastSafeHex) {
            return {Pattern(value), false};
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return {Pattern(value), true};
}

TextToIntResult Decimal(std::string_view digits, bool negative) {
    if (digits.empty()) {
        return {0, false};
    }
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9' || value > kLastSafeDecimal) {
            return {Pattern(value), false};
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    // 2147483648 is valid only with a minus, as the lowest 32-bit value.
    if (negative) {
        // Unsigned negation wraps, which is the result the too-large case asks for.
        return {Pattern(0u - value), value <= 2147483648u};
    }
    return {Pattern(value), value <= 2147483647u};
}

}  // namespace

TextToIntResult TextToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    const std::string_view rest = text.substr(i);
    if (rest.empty()) {
        return {0, false};
    }
    if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X') {
        return Hexadecimal(rest.substr(1));
    }
    // Must come before the decimal case, which would stop at the x and return 0.
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        return Hexadecimal(rest.substr(2));
    }
    // A sign leads only to decimal: "-$10" fails at the $ with 0.
    if (rest[0] == '-' || rest[0] == '+') {
        return Decimal(rest.substr(1), rest[0] == '-');
    }
    return Decimal(rest, false);
}

}  // namespace quendal::ui

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace quendal::operating {

// Audio at full scale 1.0 as a 16-bit sample: x * 32768 rounded to the
// nearest (halves away from zero) and clipped to -32768..32767; NaN is 0.
inline std::int16_t ToPcm16(float x) {
    if (!(x == x)) {
        return 0;
    }
    const float scaled = x * 32768.0f;
    if (scaled >= 32767.0f) {
        return 32767;
    }
    if (scaled <= -32768.0f) {
        return -32768;
    }
    return static_cast<std::int16_t>(scaled >= 0.0f ? scaled + 0.5f : scaled - 0.5f);
}

// Stores a 16-bit sample little-endian.
inline void PutLittleEndian16(unsigned char* bytes, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    bytes[0] = static_cast<unsigned char>(bits & 0xFF);
    bytes[1] = static_cast<unsigned char>(bits >> 8);
}

}  // namespace quendal::operating

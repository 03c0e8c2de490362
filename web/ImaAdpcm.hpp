// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quendal::web {

// IMA ADPCM, 4 bits a sample: what the page decodes for the audio and the
// waterfall's rows. The state travels in every frame's header, so that a
// frame the page misses never leaves it out of step.
struct AdpcmState {
    std::int16_t predictor = 0;
    std::uint8_t stepIndex = 0;  // 0..88
};

// Appends (samples + 1) / 2 bytes to `out`, low nibble first; `state` goes on
// from where it was.
void EncodeAdpcm(std::span<const std::int16_t> samples, AdpcmState& state,
                 std::vector<std::uint8_t>& out);
// Decodes `count` samples from `bytes` (for tests and the load generator).
std::vector<std::int16_t> DecodeAdpcm(std::span<const std::uint8_t> bytes, std::size_t count,
                                      AdpcmState state);

}  // namespace quendal::web

// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/ImaAdpcm.hpp"

#include <algorithm>
#include <array>

namespace quendal::web {
namespace {

// Packs 16-bit samples two to a byte, coding each as a 4-bit difference from a running prediction,
// and unpacks them again. The encoder chooses a code with Code and applies it with Step, which the
// decoder runs too, so equal starting states and the same codes in order keep both sides equal.
// Large differences move the state to a larger step and small ones to a smaller.
constexpr std::array<int, 89> kSteps = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr std::array<int, 8> kIndexMoves = {-1, -1, -1, -1, 2, 4, 6, 8};

// Moves the state by one code and returns the new predictor; the encoder
// runs it too, so that both sides predict alike.
std::int16_t Step(AdpcmState& state, int code) {
    // The index is used unchecked: a state passed in must already hold 0..88, and the clamp below
    // keeps it there.
    const int step = kSteps[state.stepIndex];
    // The constant eighth lands the result mid-interval: step 16 with code 5 gives 2 + 16 + 4 =
    // 22, for differences of 20 to 23.
    int difference = step >> 3;
    if (code & 4)
        difference += step;
    if (code & 2)
        difference += step >> 1;
    if (code & 1)
        difference += step >> 2;
    const int predicted =
        std::clamp(state.predictor + ((code & 8) ? -difference : difference), -32768, 32767);
    state.predictor = static_cast<std::int16_t>(predicted);
    state.stepIndex =
        static_cast<std::uint8_t>(std::clamp(state.stepIndex + kIndexMoves[code & 7], 0, 88));
    return state.predictor;
}

// Takes the step, its half and its quarter off the difference greedily: at step 16, a difference
// of 21 leaves 5, then 1, giving code 5. Larger differences saturate at 7. The state is left for
// Step to move.
int Code(const AdpcmState& state, int sample) {
    int step = kSteps[state.stepIndex];
    int difference = sample - state.predictor;
    int code = 0;
    if (difference < 0) {
        code = 8;
        difference = -difference;
    }
    for (int bit = 4; bit > 0; bit >>= 1) {
        if (difference >= step) {
            code |= bit;
            difference -= step;
        }
        step >>= 1;
    }
    return code;
}

}  // namespace

void EncodeAdpcm(std::span<const std::int16_t> samples, AdpcmState& state,
                 std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        const int low = Code(state, samples[i]);
        // Must run before the next Code call, which measures from the moved predictor.
        Step(state, low);
        // An odd last sample leaves the high nibble zero without moving the state, so the decoder
        // needs the count to skip it.
        int high = 0;
        if (i + 1 < samples.size()) {
            high = Code(state, samples[i + 1]);
            Step(state, high);
        }
        out.push_back(static_cast<std::uint8_t>(low | (high << 4)));
    }
}

std::vector<std::int16_t> DecodeAdpcm(std::span<const std::uint8_t> bytes, std::size_t count,
                                      AdpcmState state) {
    std::vector<std::int16_t> samples;
    samples.reserve(count);
    // Too few bytes end the loop early, returning fewer than `count` samples.
    for (std::size_t i = 0; i < count && i / 2 < bytes.size(); ++i) {
        const int code = (i % 2 == 0) ? (bytes[i / 2] & 0x0f) : (bytes[i / 2] >> 4);
        samples.push_back(Step(state, code));
    }
    return samples;
}

}  // namespace quendal::web

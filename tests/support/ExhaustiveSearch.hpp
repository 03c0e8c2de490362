/*
 * Finds the P and Q that tune closest to a position by trying each pair, as a yardstick for other
 * searches. SearchRangeFor fixes the divider and the direction of Q, which decides between equally
 * close pairs.
 */
#pragma once

#include <cstdint>
#include <cstdlib>

#include "tuning/Synth.hpp"

namespace quendal::testing {

// The reference search: every one of the 136,591 pairs in the range's order,
// compared exactly by cross-multiplication; the first strictly closer pair wins.
inline tuning::SynthWords ExhaustiveSearch(std::int32_t position) {
    const tuning::SearchRange range = tuning::SearchRangeFor(position);
    const std::int64_t target = 4 * static_cast<std::int64_t>(position);
    // Starts at 10000 / 1, an error of 2500 kHz; if no pair beats that, P and Q stay 0.
    std::int64_t bestNumerator = 10000;
    std::int64_t bestDenominator = 1;
    tuning::SynthWords chosen{0, 0, range.divider};
    const auto scanQ = [&](std::int32_t q) {
        const std::int64_t qd = static_cast<std::int64_t>(q) * range.divider;
        for (std::int32_t p = tuning::kSearchPLow; p <= tuning::kSearchPHigh; ++p) {
            // Four times the error in kHz, scaled by qd. For 6063 with Q 79, divider 10 and P 1916
            // it is 920, and 920 / 790 / 4 is 0.291 kHz.
            const std::int64_t numerator = std::llabs(target * qd - 10000LL * p);
            if (numerator * bestDenominator < bestNumerator * qd) {
                bestNumerator = numerator;
                bestDenominator = qd;
                chosen.PllQ = q;
                chosen.PllP = p;
            }
        }
    };
    if (range.qDescending) {
        for (std::int32_t q = tuning::kSearchQHigh; q >= tuning::kSearchQLow; --q) {
            scanQ(q);
        }
    } else {
        for (std::int32_t q = tuning::kSearchQLow; q <= tuning::kSearchQHigh; ++q) {
            scanQ(q);
        }
    }
    return chosen;
}

}  // namespace quendal::testing

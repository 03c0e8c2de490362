/*
 * Converts a dial position into three PLL words and converts such words back into a frequency.
 * ComputeSynth uses closed formulas up to position 2000 and above that relies on SearchPair, which
 * scans Q and keeps the pair with the smallest exact error. DialKilohertz and TunedKilohertz do
 * the reverse, one choosing its formula by position, the other by bit 7 of the divider. No state
 * is kept between calls.
 */
#include "tuning/Synth.hpp"

#include <algorithm>
#include <cstdlib>

namespace quendal::tuning {

// Comparing twice the remainder with the denominator avoids fractions. For 2500 / 40 the quotient
// is 62 and twice the remainder is 40, an exact tie, so the even 62 stays; 3 / 2 ties at 1 and
// goes up to 2.
std::int64_t DivideRoundHalfEven(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t quotient = numerator / denominator;
    const std::int64_t twiceRemainder = 2 * (numerator % denominator);
    if (twiceRemainder > denominator || (twiceRemainder == denominator && quotient % 2 != 0)) {
        return quotient + 1;
    }
    return quotient;
}

SearchRange SearchRangeFor(std::int32_t position) {
    if (position <= 4000) {
        return {25, true};
    }
    if (position <= 10000) {
        return {10, false};
    }
    if (position <= 20000) {
        return {5, true};
    }
    return {4, true};
}

namespace {

// Distance of (Q, P) from the target as the exact fraction numerator / denominator.
struct Distance {
    std::int64_t numerator;
    std::int64_t denominator;

    bool operator<(const Distance& other) const {
        // Cross-multiplying keeps the order only because both denominators are positive. Equal
        // distances compare as not less, so the pair met first survives a tie.
        return numerator * other.denominator < other.numerator * denominator;
    }
};

Distance DistanceOf(std::int64_t target, std::int32_t q, std::int32_t p, std::int32_t divider) {
    const std::int64_t qd = static_cast<std::int64_t>(q) * divider;
    return {std::llabs(target * qd - static_cast<std::int64_t>(kReferenceKilohertz) * p), qd};
}

}  // namespace

SynthWords SearchPair(std::int32_t position) {
    const SearchRange range = SearchRangeFor(position);
    const std::int64_t target = 4 * static_cast<std::int64_t>(position);

    // A pair is taken only if it comes nearer than 10000; with none that near
    // the words stay P = Q = 0.
    Distance best{10000, 1};
    SynthWords chosen{0, 0, range.divider};

    const auto tryQ = [&](std::int32_t q) {
        // For a fixed Q the distance is |t*Q*D - 10000*P| / (Q*D): only the P just
        // below and just above t*Q*D/10000 (clamped to the P range) can be nearest.
        // The lower one comes first so that it keeps an exact tie, as an upward
        // walk through P would.
        const std::int64_t scaled = target * q * range.divider;
        const auto below = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(scaled / kReferenceKilohertz, kSearchPLow, kSearchPHigh));
        // When both neighbours clamp to the same P, the second try has an equal distance and
        // changes nothing.
        const auto above = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(scaled / kReferenceKilohertz + 1, kSearchPLow, kSearchPHigh));
        for (const std::int32_t p : {below, above}) {
            const Distance candidate = DistanceOf(target, q, p, range.divider);
            if (candidate < best) {
                best = candidate;
                chosen.PllQ = q;
                chosen.PllP = p;
            }
        }
    };

    // The direction decides between equally near pairs. Position 3000 with divider 25 is met
    // exactly by Q = 66, P = 1980 and also by Q = 17, P = 510; descending order reaches 66 first.
    if (range.qDescending) {
        for (std::int32_t q = kSearchQHigh; q >= kSearchQLow; --q) {
            tryQ(q);
        }
    } else {
        for (std::int32_t q = kSearchQLow; q <= kSearchQHigh; ++q) {
            tryQ(q);
        }
    }
    return chosen;
}

void ComputeSynth(std::int32_t position, SynthWords& words) {
    if (position < kLowestPosition || position > kHighestPosition) {
        return;
    }
    if (position < 60) {
        // k runs from 125 at position 20 down to 42 at 59, so it fits in seven bits, and adding
        // 128 sets the bit that TunedKilohertz tests.
        const std::int64_t k = DivideRoundHalfEven(2500, position);
        words = {1000, 40, static_cast<std::int32_t>(128 + k)};
    } else if (position <= 800) {
        // Exact without a search: 10000 * 2 * position / (4 * 40 * 125) is the position itself, as
        // is 10000 * position / (4 * 50 * 50) in the next branch.
        words = {2 * position, 40, 125};
    } else if (position <= 2000) {
        words = {position, 50, 50};
    } else {
        words = SearchPair(position);
    }
}

std::optional<std::int64_t> DialKilohertz(std::int32_t position, const SynthWords& words) {
    if (position < 60) {
        const std::int32_t k = words.PllDivider & 0x7F;
        if (k == 0) {
            return std::nullopt;
        }
        return DivideRoundHalfEven(2500, k);
    }
    const std::int64_t denominator =
        4 * static_cast<std::int64_t>(words.PllQ) * static_cast<std::int64_t>(words.PllDivider);
    // Also keeps the operands within what DivideRoundHalfEven accepts, since it needs a positive
    // denominator.
    if (denominator <= 0 || words.PllP < 0) {
        return std::nullopt;
    }
    return DivideRoundHalfEven(static_cast<std::int64_t>(kReferenceKilohertz) * words.PllP,
                               denominator);
}

std::optional<double> TunedKilohertz(const SynthWords& words) {
    // The other dividers set by ComputeSynth are at most 125, so bit 7 is clear for them. At
    // position 40, k is 62 and this gives about 40.32, where DialKilohertz gives 40.
    if ((words.PllDivider & 0x80) != 0) {
        const std::int32_t k = words.PllDivider & 0x7F;
        if (k == 0) {
            return std::nullopt;
        }
        return 2500.0 / k;
    }
    const std::int64_t denominator =
        4 * static_cast<std::int64_t>(words.PllQ) * static_cast<std::int64_t>(words.PllDivider);
    if (denominator <= 0 || words.PllP < 0) {
        return std::nullopt;
    }
    return static_cast<double>(static_cast<std::int64_t>(kReferenceKilohertz) * words.PllP) /
           static_cast<double>(denominator);
}

std::string DialFrequency(std::int32_t position, std::int32_t offset, const SynthWords& words) {
    const std::optional<std::int64_t> dial = DialKilohertz(position, words);
    if (!dial) {
        return "- kHz";
    }
    return std::to_string(*dial + offset) + " kHz";
}

}  // namespace quendal::tuning

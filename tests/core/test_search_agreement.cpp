/*
 * Checks at each position from kFirstSearchedPosition to kHighestPosition inclusive that
 * SearchPair returns the same words as the exhaustive search, printing both pairs on a mismatch.
 */
#include <gtest/gtest.h>

#include "ExhaustiveSearch.hpp"
#include "tuning/Synth.hpp"

namespace quendal::tuning {
namespace {

TEST(SearchAgreement, FastSearchPicksTheExhaustivePairEverywhere) {
    int disagreements = 0;
    for (std::int32_t position = kFirstSearchedPosition; position <= kHighestPosition; ++position) {
        const SynthWords fast = SearchPair(position);
        const SynthWords reference = testing::ExhaustiveSearch(position);
        if (fast != reference) {
            ++disagreements;
            ADD_FAILURE() << "position " << position << ": fast (" << fast.PllQ << ", " << fast.PllP
                          << ") reference (" << reference.PllQ << ", " << reference.PllP << ")";
            // Stops at the 21st mismatch to keep the log short; ADD_FAILURE has already failed the
            // test.
            if (disagreements > 20) {
                return;
            }
        }
    }
}

}  // namespace
}  // namespace quendal::tuning

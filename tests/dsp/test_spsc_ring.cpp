// SPDX-License-Identifier: GPL-3.0-or-later
// The one lock-free ring every hand-off between threads uses: nothing reordered,
// nothing lost without being refused.

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "dsp/SpscRing.hpp"

namespace quendal::dsp {
namespace {

TEST(SpscRing, RefusesWhatDoesNotFitAndKeepsOrderAcrossTheWrap) {
    SpscRing<int> ring(5);
    // The requested 5 is rounded up to 8, so the first write below accepts 8 of the 10 values.
    ASSERT_EQ(ring.Capacity(), 8U);
    const std::vector<int> values{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(ring.Write(values.data(), values.size()), 8U);
    std::vector<int> out(3);
    EXPECT_EQ(ring.Read(out.data(), out.size()), 3U);
    EXPECT_EQ(out, (std::vector<int>{1, 2, 3}));
    // Continues with 9 and 10, the two values refused before. Three slots were freed by the read,
    // so they fit and go past the end of the storage; 5 + 2 = 7 values are then left to read.
    EXPECT_EQ(ring.Write(values.data() + 8, 2), 2U);
    out.assign(10, 0);
    EXPECT_EQ(ring.Read(out.data(), out.size()), 7U);
    EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + 7),
              (std::vector<int>{4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(ring.Read(out.data(), 1), 0U);
}

TEST(SpscRing, SkipDropsTheOldestAndNoMoreThanThereIs) {
    SpscRing<int> ring(8);
    const std::vector<int> values{1, 2, 3, 4, 5};
    ring.Write(values.data(), values.size());
    ring.Skip(3);
    EXPECT_EQ(ring.Available(), 2U);
    int next = 0;
    ASSERT_EQ(ring.Read(&next, 1), 1U);
    EXPECT_EQ(next, 4);
    // Asking for more than the one value left empties the ring and must not push the read position
    // past the write position.
    ring.Skip(100);
    EXPECT_EQ(ring.Available(), 0U);
    ring.Write(values.data(), 2);
    ring.Clear();
    EXPECT_EQ(ring.Read(&next, 1), 0U);
    // The ring works on after both: its whole capacity again.
    std::vector<int> many(20, 7);
    EXPECT_EQ(ring.Write(many.data(), many.size()), ring.Capacity());
}

TEST(SpscRing, TwoThreadsSeeEveryAcceptedValueInOrder) {
    SpscRing<unsigned> ring(1024);
    constexpr unsigned kTotal = 2'000'000;
    std::thread writer([&ring] {
        // The block lengths 97 and 61 differ and neither divides 1024, so the wrap falls at
        // changing places within a block.
        std::vector<unsigned> block(97);
        unsigned next = 0;
        while (next < kTotal) {
            const std::size_t n = std::min<std::size_t>(block.size(), kTotal - next);
            std::iota(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n), next);
            // Advances only by what was accepted; refused values are generated again in the next
            // round, so a full ring costs time but no values.
            next += static_cast<unsigned>(ring.Write(block.data(), n));
        }
    });
    std::vector<unsigned> block(61);
    unsigned expected = 0;
    bool inOrder = true;
    while (expected < kTotal) {
        const std::size_t n = ring.Read(block.data(), block.size());
        if (n == 0) {
            std::this_thread::yield();
        }
        for (std::size_t i = 0; i < n; ++i) {
            inOrder = inOrder && block[i] == expected;
            ++expected;
        }
    }
    // The thread must be joined before its std::thread object is destroyed, which is why the loop
    // above records a mismatch in a flag instead of leaving the test early.
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(expected, kTotal);
}

}  // namespace
}  // namespace quendal::dsp

// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/WaterfallRow.hpp"

#include <algorithm>
#include <cmath>

#include "web/ImaAdpcm.hpp"

namespace quendal::web {

std::vector<float> StrongestPerShare(std::span<const float> spectrumDb, std::size_t bins) {
    std::vector<float> shares(bins, -200.0f);
    if (spectrumDb.empty() || bins == 0) {
        return shares;
    }
    for (std::size_t share = 0; share < bins; ++share) {
        const std::size_t from = share * spectrumDb.size() / bins;
        const std::size_t to = std::max(from + 1, (share + 1) * spectrumDb.size() / bins);
        shares[share] = *std::max_element(spectrumDb.begin() + static_cast<std::ptrdiff_t>(from),
                                          spectrumDb.begin() + static_cast<std::ptrdiff_t>(to));
    }
    return shares;
}

std::vector<std::uint8_t> WaterfallFrame(std::span<const float> spectrumDb, std::size_t bins) {
    const std::vector<float> levels = StrongestPerShare(spectrumDb, bins);
    std::vector<std::int16_t> scaled(levels.size());
    std::transform(levels.begin(), levels.end(), scaled.begin(), [](float db) {
        const float level = std::isfinite(db) ? db : -200.0f;
        return static_cast<std::int16_t>(
            std::lround(std::clamp(level, -300.0f, 300.0f) * kWaterfallLevelScale));
    });
    AdpcmState state;
    state.predictor = scaled.empty() ? 0 : scaled.front();
    // A step near the noise's spread, so that the row's first bins come out right.
    state.stepIndex = 40;
    std::vector<std::uint8_t> frame = {
        2,
        static_cast<std::uint8_t>(bins & 0xff),
        static_cast<std::uint8_t>(bins >> 8),
        static_cast<std::uint8_t>(static_cast<std::uint16_t>(state.predictor) & 0xff),
        static_cast<std::uint8_t>(static_cast<std::uint16_t>(state.predictor) >> 8),
        state.stepIndex,
    };
    frame.reserve(frame.size() + (bins + 1) / 2);
    EncodeAdpcm(scaled, state, frame);
    return frame;
}

}  // namespace quendal::web

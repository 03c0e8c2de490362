// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/WaterfallRow.hpp"

#include <algorithm>
#include <cmath>

namespace quendal::web {
namespace {

// Turns a spectrum in dB into the compact rows the page draws, and back. WaterfallFrame takes its
// levels from WaterfallLevels and packs them through NibbleWriter; DecodeWaterfallFrame undoes the
// packing, so the two must change together. ZoomedSpan stands apart: it only works out which bins
// a zoomed view covers.
constexpr int kLargestStep = 7;
constexpr std::uint8_t kEscape = 15;

// -73.4 dB becomes -73 + 200 = 127. Infinity and NaN become 0, as lround has no defined result for
// them.
std::uint8_t LevelByte(float db) {
    if (!std::isfinite(db)) {
        return 0;
    }
    return static_cast<std::uint8_t>(
        std::clamp(static_cast<int>(std::lround(db)) + kWaterfallLevelOffsetDb, 0, 255));
}

// Every second nibble fills the high half of the last byte, so nothing else may append to the
// vector in between. An odd count leaves that half zero.
class NibbleWriter {
public:
    explicit NibbleWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void Put(std::uint8_t nibble) {
        if (low_) {
            out_.push_back(nibble);
        } else {
            out_.back() = static_cast<std::uint8_t>(out_.back() | (nibble << 4));
        }
        low_ = !low_;
    }

private:
    std::vector<std::uint8_t>& out_;
    bool low_ = true;
};

}  // namespace

std::vector<std::uint8_t> WaterfallLevels(std::span<const float> spectrumDb, std::size_t bins) {
    std::vector<std::uint8_t> levels(bins, 0);
    if (spectrumDb.empty()) {
        return levels;
    }
    for (std::size_t share = 0; share < bins; ++share) {
        const std::size_t from = share * spectrumDb.size() / bins;
        // Ten values in four bins give 0-1, 2-4, 5-6 and 7-9, without gap or overlap. With fewer
        // values than bins, from + 1 makes neighbouring bins repeat a value instead of having
        // none.
        const std::size_t to = std::max(from + 1, (share + 1) * spectrumDb.size() / bins);
        std::uint8_t strongest = 0;
        for (std::size_t i = from; i < to; ++i) {
            strongest = std::max(strongest, LevelByte(spectrumDb[i]));
        }
        levels[share] = strongest;
    }
    return levels;
}

std::vector<std::uint8_t> WaterfallFrame(std::span<const float> spectrumDb, std::size_t bins) {
    const std::vector<std::uint8_t> levels = WaterfallLevels(spectrumDb, bins);
    // The count has two bytes, so bins must not exceed 65535.
    std::vector<std::uint8_t> frame = {2, static_cast<std::uint8_t>(bins & 0xff),
                                       static_cast<std::uint8_t>(bins >> 8)};
    NibbleWriter nibbles(frame);
    int previous = -1000;  // the first level is always written whole
    for (const std::uint8_t level : levels) {
        const int step = level - previous;
        // From 120 to 123 is the one nibble 10; from 120 to 130 is 15, 8, 2, since 130 is 0x82.
        if (std::abs(step) <= kLargestStep) {
            nibbles.Put(static_cast<std::uint8_t>(step + kLargestStep));
        } else {
            nibbles.Put(kEscape);
            nibbles.Put(level >> 4);
            nibbles.Put(level & 0x0f);
        }
        previous = level;
    }
    return frame;
}

std::vector<std::uint8_t> DecodeWaterfallFrame(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3 || frame[0] != 2) {
        return {};
    }
    const std::size_t bins = frame[1] | (frame[2] << 8);
    std::vector<std::uint8_t> levels;
    levels.reserve(bins);
    std::size_t nibble = 0;
    const std::size_t available = (frame.size() - 3) * 2;
    const auto next = [&] {
        const std::uint8_t byte = frame[3 + nibble / 2];
        return static_cast<std::uint8_t>(nibble++ % 2 == 0 ? byte & 0x0f : byte >> 4);
    };
    int level = 0;
    while (levels.size() < bins && nibble < available) {
        const std::uint8_t code = next();
        if (code == kEscape) {
            if (nibble + 2 > available) {
                return {};
            }
            // Read in a statement of its own: the two sides of | have no fixed order of
            // evaluation.
            const int high = next();
            level = (high << 4) | next();
        } else {
            level = std::clamp(level + code - kLargestStep, 0, 255);
        }
        levels.push_back(static_cast<std::uint8_t>(level));
    }
    // The count decides, so a padding nibble at the end is ignored and a short frame gives
    // nothing.
    return levels.size() == bins ? levels : std::vector<std::uint8_t>{};
}

SpectrumSpan ZoomedSpan(std::size_t bins, double bandCentreHz, double rateHz, double viewHz,
                        int zoom) {
    const std::size_t count = bins / static_cast<std::size_t>(std::max(1, zoom));
    if (count == 0 || count >= bins || !(rateHz > 0)) {
        return {0, bins};
    }
    // With 1000 bins over 1 MHz centred on 7.0 MHz, zoom 4 and a view at 7.1 MHz, the centre is
    // bin 600 and the span starts at 600 - 125 = 475. A view at 7.48 MHz would start at 855 and is
    // held at 750.
    const double centreBin = (viewHz - (bandCentreHz - rateHz / 2.0)) / rateHz * bins;
    const double first = std::round(centreBin - static_cast<double>(count) / 2.0);
    const double last = static_cast<double>(bins - count);
    return {static_cast<std::size_t>(std::clamp(std::isfinite(first) ? first : 0.0, 0.0, last)),
            count};
}

}  // namespace quendal::web

// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/PageLabels.hpp"

#include <algorithm>

namespace quendal::web {

// Picks the labels that touch a frequency range out of a list in any order, and works on copies,
// so the caller's labels keep their full names.
std::vector<PageLabel> LabelsWithin(std::span<const PageLabel> labels, std::int64_t lowHz,
                                    std::int64_t highHz) {
    std::vector<PageLabel> within;
    for (const PageLabel& label : labels) {
        if (label.highHz >= lowHz && label.lowHz <= highHz) {
            within.push_back(label);
        }
    }
    std::stable_sort(within.begin(), within.end(),
                     [](const PageLabel& a, const PageLabel& b) { return a.lowHz < b.lowHz; });
    // Cut after the sort, so the labels lost are the highest in frequency.
    if (within.size() > kMaxPageLabels) {
        within.resize(kMaxPageLabels);
    }
    for (PageLabel& label : within) {
        // A two-byte character at bytes 39 and 40 would be split by the limit, so the name ends
        // after 39 bytes.
        if (label.name.size() > kMaxPageLabelNameBytes) {
            std::size_t cut = kMaxPageLabelNameBytes;
            // Back to the start of the character the cut falls in.
            while (cut > 0 && (static_cast<unsigned char>(label.name[cut]) & 0xc0) == 0x80) {
                --cut;
            }
            label.name.resize(cut);
        }
    }
    return within;
}

}  // namespace quendal::web

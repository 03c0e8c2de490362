// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/ModeChoices.hpp"

namespace quendal::band {

// Lists the modes and filter widths in two combo boxes, each item carrying its enum or hertz value
// as data, so a choice is found by value and not by its text.
void FillModeChoices(QComboBox& box) {
    for (const receiver::Mode mode : receiver::kModes) {
        const std::string_view name = ModeName(mode);
        box.addItem(mode == receiver::Mode::FM
                        ? QStringLiteral("NFM")
                        : QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())),
                    static_cast<int>(mode));
    }
}

QString FilterWidthText(int hz) {
    return hz >= 1000 ? QStringLiteral("%1 kHz").arg(hz / 1000.0) : QStringLiteral("%1 Hz").arg(hz);
}

void ShowModeAndFilter(QComboBox& modeBox, QComboBox& filter, receiver::Mode mode, int widthHz) {
    // A mode that isn't in the box falls back to the first entry. Neither box has its signals
    // blocked here, so slots on their index changes run.
    modeBox.setCurrentIndex(std::max(modeBox.findData(static_cast<int>(mode)), 0));
    filter.clear();
    for (const int width : receiver::FilterWidthsHz(mode)) {
        filter.addItem(FilterWidthText(width), width);
    }
    if (filter.findData(widthHz) < 0) {
        filter.addItem(FilterWidthText(widthHz), widthHz);
    }
    filter.setCurrentIndex(filter.findData(widthHz));
}

}  // namespace quendal::band

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>

#include "receiver/ReceiverSettings.hpp"

namespace quendal::band {

// The modes as the operator picks them (FM as "NFM"), each with its mode as data.
void FillModeChoices(QComboBox& box);
// Shows `mode` and, in `filter`, its filters with `widthHz` chosen (added
// where a client set a width between the offered ones).
void ShowModeAndFilter(QComboBox& modeBox, QComboBox& filter, receiver::Mode mode, int widthHz);
QString FilterWidthText(int hz);

}  // namespace quendal::band

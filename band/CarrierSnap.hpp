// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include "band/FrequencyAxis.hpp"
#include "dsp/Demodulator.hpp"

namespace quendal::band {

// Where a click at `clickedHz` puts the dial. In AM and CW, whose stations
// are tuned on their carrier, the strongest carrier (10 dB over its
// surroundings) within 3 pixels of the click on a view `widthPixels` wide
// showing `spectrum` over `span`; elsewhere, and where no carrier is near,
// the click itself.
double SnapClickToCarrier(double clickedHz, dsp::DemodMode mode, const std::vector<float>& spectrum,
                          const FrequencySpan& span, int widthPixels);

}  // namespace quendal::band

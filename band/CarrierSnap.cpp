// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/CarrierSnap.hpp"

#include <algorithm>

namespace quendal::band {
namespace {

// A hand is this precise on a mouse; closer than the width of a carrier's line.
constexpr double kCarrierSnapPixels = 3.0;
constexpr double kCarrierAboveMeanDb = 10.0;

}  // namespace

double SnapClickToCarrier(double clickedHz, dsp::DemodMode mode, const std::vector<float>& spectrum,
                          const FrequencySpan& span, int widthPixels) {
    if (mode != dsp::DemodMode::AM && mode != dsp::DemodMode::CW) {
        return clickedHz;
    }
    const double pixelHz = span.sampleRateHz / std::max(widthPixels, 1);
    return NearestCarrierHz(spectrum, span, clickedHz, kCarrierSnapPixels * pixelHz,
                            kCarrierAboveMeanDb);
}

}  // namespace quendal::band

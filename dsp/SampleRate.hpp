#pragma once

#include <cmath>
#include <stdexcept>
#include <string>

namespace quendal::dsp {

// A sample rate for a constructor: positive and finite, else std::invalid_argument.
inline double CheckedSampleRate(double rate) {
    if (!(rate > 0.0) || !std::isfinite(rate)) {
        throw std::invalid_argument("sample rate " + std::to_string(rate) +
                                    " Hz: must be positive");
    }
    return rate;
}

}  // namespace quendal::dsp

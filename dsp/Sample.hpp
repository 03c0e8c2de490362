#pragma once

#include <complex>

namespace quendal::dsp {

// One I/Q sample: I (the left channel) is the real part, Q (the right channel)
// the imaginary part, full scale 1.0.
using Sample = std::complex<float>;

}  // namespace quendal::dsp

#pragma once
#include <complex>
namespace quendal::dsp { using Sample = std::complex<float>; }

/*
 * Designs windowed-sinc filters in steps: attenuation and transition width give a length and a
 * beta, DesignLowPass fills the caller's taps from them, and ShiftToBandPass can rotate the result
 * to another centre. The shift reads the real taps from re and overwrites them, so each shift
 * needs a freshly written low-pass.
 */
#include "dsp/FilterDesign.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quendal::dsp {
namespace {

// Zeroth-order modified Bessel function of the first kind, by its series.
double BesselI0(double x) {
    // Each term is the previous one times (x/2)^2 / k^2, so no factorials are needed; the loop
    // ends once a term no longer matters to the sum.
    double sum = 1.0;
    double term = 1.0;
    const double quarterSquare = x * x / 4.0;
    for (int k = 1; k < 64; ++k) {
        term *= quarterSquare / (static_cast<double>(k) * k);
        sum += term;
        if (term < sum * 1e-12) {
            break;
        }
    }
    return sum;
}

}  // namespace

std::size_t KaiserLength(double attenuationDb, double transition) {
    const double taps = (attenuationDb - 7.95) / (14.357 * transition);
    // For 60 dB and a transition of 0.1, taps is about 36.25, which gives 37 + 1 = 38, and the OR
    // makes it 39.
    auto length = static_cast<std::size_t>(std::ceil(taps)) + 1;
    return length | 1;
}

double KaiserBeta(double attenuationDb) {
    if (attenuationDb > 50.0) {
        return 0.1102 * (attenuationDb - 8.7);
    }
    if (attenuationDb >= 21.0) {
        return 0.5842 * std::pow(attenuationDb - 21.0, 0.4) + 0.07886 * (attenuationDb - 21.0);
    }
    // A beta of 0 makes the window 1 everywhere, which is a plain truncated sinc.
    return 0.0;
}

void DesignLowPass(std::span<float> taps, double cutoff, double beta, double gain) {
    const std::size_t length = taps.size();
    if (length == 0) {
        return;
    }
    const double middle = (static_cast<double>(length) - 1.0) / 2.0;
    const double i0Beta = BesselI0(beta);
    double sum = 0.0;
    for (std::size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) - middle;
        const double x = 2.0 * std::numbers::pi * cutoff * t;
        // At the middle tap the quotient would be 0/0, so its limit is used.
        const double sinc = t == 0.0 ? 2.0 * cutoff : std::sin(x) / (std::numbers::pi * t);
        const double ratio = middle > 0.0 ? t / middle : 0.0;
        const double window =
            BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - ratio * ratio))) / i0Beta;
        taps[n] = static_cast<float>(sinc * window);
        sum += sinc * window;
    }
    // Windowing changes the sum of the taps, which is the DC gain, so it is set only afterwards.
    const double scale = sum != 0.0 ? gain / sum : 0.0;
    for (float& tap : taps) {
        tap = static_cast<float>(tap * scale);
    }
}

void ShiftToBandPass(std::span<float> re, std::span<float> im, double centre) {
    const double middle = (static_cast<double>(re.size()) - 1.0) / 2.0;
    for (std::size_t n = 0; n < re.size() && n < im.size(); ++n) {
        // Counting the phase from the middle tap leaves that tap real and keeps the delay of the
        // low-pass.
        const double phase = 2.0 * std::numbers::pi * centre * (static_cast<double>(n) - middle);
        const double tap = re[n];
        re[n] = static_cast<float>(tap * std::cos(phase));
        im[n] = static_cast<float>(tap * std::sin(phase));
    }
}

}  // namespace quendal::dsp

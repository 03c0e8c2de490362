#pragma once

#include <cstddef>
#include <span>

namespace quendal::dsp {

// Kaiser-window FIR design. Frequencies are in cycles per sample (0..0.5).

// Taps a Kaiser-window low-pass needs for the given stop-band attenuation and
// transition width (odd, so the filter has a whole-sample delay).
std::size_t KaiserLength(double attenuationDb, double transition);

double KaiserBeta(double attenuationDb);

// Fills `taps` with a linear-phase low-pass of the given -6 dB cutoff whose
// DC gain is `gain`. Writes only into `taps`: safe on the audio thread.
void DesignLowPass(std::span<float> taps, double cutoff, double beta, double gain = 1.0);

// Shifts a low-pass written by DesignLowPass to a complex band-pass centred on
// `centre` (may be negative): re/im are the real and imaginary tap parts.
void ShiftToBandPass(std::span<float> re, std::span<float> im, double centre);

}  // namespace quendal::dsp

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "dsp/FirFilter.hpp"
#include "dsp/Nco.hpp"
#include "dsp/Sample.hpp"
#include "dsp/SpectrumAnalyzer.hpp"

namespace quendal::dsp {

// The spectrum of a narrow stretch of the I/Q: shifted so that the stretch's
// centre is at 0 Hz, low-passed and decimated by `decimation`, then
// transformed, so a span of rate / decimation gets `bins` bins of its own
// instead of a few pixels' worth of the whole band's. Made (and allocated) on
// one thread, then fed on another without allocating.
class ZoomSpectrum {
public:
    // `offsetHz`: the stretch's centre from the I/Q's centre. `maxBlock`: the
    // longest block Feed takes at once. std::invalid_argument for a
    // decimation below 1 or a stretch that does not fit in the band.
    ZoomSpectrum(double sampleRate, std::size_t decimation, double offsetHz, std::size_t bins,
                 std::size_t maxBlock, double spectraPerSecond);

    double SpanHz() const { return sampleRate_ / static_cast<double>(decimation_); }
    double OffsetHz() const { return offsetHz_; }
    std::size_t Bins() const { return analyzer_.Size(); }
    void SetAveraging(float newSpectrumWeight) { analyzer_.SetAveraging(newSpectrumWeight); }

    // Calls onSpectrum(std::span<const float>) for each spectrum completed in
    // the block (dB, bin 0 at offset - span/2).
    template <typename OnSpectrum>
    void Feed(const Sample* samples, std::size_t count, OnSpectrum&& onSpectrum) {
        while (count > 0) {
            const std::size_t taken = std::min(count, mixed_.size());
            nco_.Mix(samples, taken, mixed_.data());
            const std::size_t produced = filter_.Process(mixed_.data(), taken, decimated_.data());
            analyzer_.Feed(decimated_.data(), produced, onSpectrum);
            samples += taken;
            count -= taken;
        }
    }

private:
    double sampleRate_;
    std::size_t decimation_;
    double offsetHz_;
    Nco nco_;
    FirFilter filter_;
    SpectrumAnalyzer analyzer_;
    std::vector<Sample> mixed_;
    std::vector<Sample> decimated_;
};

// The taps ZoomSpectrum's low-pass takes for a decimation: 70 dB down from
// 0.5 of the output rate, flat to 0.4 of it.
std::size_t ZoomFilterTaps(std::size_t decimation);

}  // namespace quendal::dsp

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
// centre is at 0 Hz, low-passed, decimated and transformed, so a span of
// rate / decimation gets `bins` bins of its own instead of a few pixels' worth
// of the whole band's. The decimation is a quarter less than the span's, so
// that the low-pass is flat over the whole span and its roll-off falls in the
// margin beyond it, which is computed and cut off: the span's edges show the
// band as it is, not the filter. Made (and allocated) on one thread, then fed
// on another without allocating.
class ZoomSpectrum {
public:
    // `offsetHz`: the stretch's centre from the I/Q's centre. `maxBlock`: the
    // longest block Feed takes at once. std::invalid_argument for a
    // decimation below 1 or a stretch that does not fit in the band.
    ZoomSpectrum(double sampleRate, std::size_t decimation, double offsetHz, std::size_t bins,
                 std::size_t maxBlock, double spectraPerSecond);

    double SpanHz() const { return sampleRate_ / static_cast<double>(decimation_); }
    double OffsetHz() const { return offsetHz_; }
    std::size_t Bins() const { return shown_.size(); }
    void SetAveraging(float newSpectrumWeight) { analyzer_.SetAveraging(newSpectrumWeight); }

    // Calls onSpectrum(std::span<const float>) for each spectrum completed in
    // the block (dB, bin 0 at offset - span/2).
    template <typename OnSpectrum>
    void Feed(const Sample* samples, std::size_t count, OnSpectrum&& onSpectrum) {
        while (count > 0) {
            const std::size_t taken = std::min(count, mixed_.size());
            nco_.Mix(samples, taken, mixed_.data());
            const std::size_t produced = filter_.Process(mixed_.data(), taken, decimated_.data());
            analyzer_.Feed(decimated_.data(), produced, [&](std::span<const float> computed) {
                onSpectrum(CutToSpan(computed));
            });
            samples += taken;
            count -= taken;
        }
    }

private:
    // The span's bins, interpolated from the wider spectrum computed.
    std::span<const float> CutToSpan(std::span<const float> computed);

    double sampleRate_;
    std::size_t decimation_;
    double offsetHz_;
    Nco nco_;
    FirFilter filter_;
    SpectrumAnalyzer analyzer_;
    std::vector<Sample> mixed_;
    std::vector<Sample> decimated_;
    // Per shown bin: the computed bin below it and how far towards the next.
    std::vector<std::size_t> shownFrom_;
    std::vector<float> shownWeight_;
    std::vector<float> shown_;
};

// The decimation ZoomSpectrum works at for a span of rate / `decimation`: a
// quarter less (at least 1), so the decimated band is at least 1.25 spans wide.
std::size_t ZoomWorkingDecimation(std::size_t decimation);

// The taps ZoomSpectrum's low-pass takes for a decimation: flat over the span,
// 70 dB down where its aliases would reach the span.
std::size_t ZoomFilterTaps(std::size_t decimation);

}  // namespace quendal::dsp

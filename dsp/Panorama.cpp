/*
 * Merges the spectra of a sweep's steps onto one frequency grid, averages whole sweeps on power
 * and reduces the result to columns or CSV. Add() files a spectrum into the current sweep's levels
 * and depths, FinishSweep() folds these into the running mean and clears them, and the result
 * calls combine both through LevelOf() without changing either. A depth below 0 marks a bin not
 * yet filled in this sweep, and a NaN level one without a measurement.
 */
#include "dsp/Panorama.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace quendal::dsp {

namespace {

constexpr float kNotMeasured = std::numeric_limits<float>::quiet_NaN();

double PowerOf(float levelDb) {
    return std::pow(10.0, static_cast<double>(levelDb) / 10.0);
}

// The power average of `count` sweeps averaging `meanDb` and one more at `levelDb`.
float Joined(float meanDb, std::uint32_t count, float levelDb) {
    if (count == 0) {
        return levelDb;  // a single sweep keeps its levels exactly as measured
    }
    // The mean is weighted by its sweep count and taken on power, not on dB: one sweep at -20 dB
    // joined by one at -10 dB gives (0.01 + 0.1) / 2 = 0.055, about -12.6 dB and not -15.
    const double sum = count * PowerOf(meanDb) + PowerOf(levelDb);
    return static_cast<float>(10.0 * std::log10(sum / (count + 1.0)));
}

}  // namespace

std::size_t Panorama::BinOf(double hertz) const {
    if (levelDb.empty() || !(binHz > 0.0)) {
        return 0;
    }
    const double bin = std::round((hertz - firstHz) / binHz);
    // Written as a negated comparison so that NaN ends here too, along with frequencies below the
    // grid, before the conversion to an unsigned type.
    if (!(bin > 0.0)) {
        return 0;
    }
    return std::min(static_cast<std::size_t>(bin), levelDb.size() - 1);
}

std::size_t Panorama::Measured() const {
    return static_cast<std::size_t>(std::count_if(levelDb.begin(), levelDb.end(),
                                                  [](float level) { return !std::isnan(level); }));
}

PanoramaStitcher::PanoramaStitcher(double startHz, double stopHz, double sampleRate,
                                   std::size_t fftSize, SweepGeometry geometry)
    : firstHz_(startHz),
      binHz_(sampleRate / static_cast<double>(fftSize)),
      sampleRate_(sampleRate),
      fftSize_(fftSize),
      geometry_(geometry) {
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) {
        throw std::invalid_argument("sample rate " + std::to_string(sampleRate) +
                                    " Hz: must be positive");
    }
    if (fftSize < 16 || fftSize % 2 != 0) {
        throw std::invalid_argument("FFT length " + std::to_string(fftSize) +
                                    ": must be even and at least 16");
    }
    if (!std::isfinite(startHz) || !std::isfinite(stopHz) || stopHz < startHz) {
        throw std::invalid_argument("panorama range: must be a rising range");
    }
    if (!geometry.Valid()) {
        throw std::invalid_argument("sweep geometry: the usable part of a capture is empty");
    }
    // The stop frequency itself is on the grid when the range is a whole number of bins.
    const auto bins = static_cast<std::size_t>(std::floor((stopHz - startHz) / binHz_ + 1e-9)) + 1;
    // With 100 Hz bins a range of 1000 Hz gives 11 entries, both ends included; the 1e-9 keeps a
    // quotient rounded to just under 10 from losing the last one.
    levelDb_.assign(bins, kNotMeasured);
    depth_.assign(bins, -1.0f);
    meanDb_.assign(bins, kNotMeasured);
    sweepsMeasured_.assign(bins, 0);
}

PanoramaStitcher::PanoramaStitcher(const SweepPlan& plan)
    : PanoramaStitcher(plan.StartHz(), plan.StopHz(), plan.sampleRate, plan.fftSize,
                       plan.geometry) {}

void PanoramaStitcher::Add(double centreHz, std::span<const float> spectrumDb) {
    if (spectrumDb.size() != fftSize_) {
        throw std::invalid_argument("a spectrum of " + std::to_string(spectrumDb.size()) +
                                    " bins for a panorama of " + std::to_string(fftSize_) +
                                    "-point spectra");
    }
    const double outer = geometry_.outerFraction * sampleRate_;
    const auto bins = static_cast<double>(depth_.size());
    // The panorama bins that the capture's usable part can reach.
    const double first = std::max(0.0, std::ceil((centreHz - outer - firstHz_) / binHz_));
    const double last = std::min(bins - 1.0, std::floor((centreHz + outer - firstHz_) / binHz_));
    // The finite check is needed for a NaN centre: std::max and std::min above then return their
    // first argument, so the span would look like the whole grid. A capture beside the grid leaves
    // an empty stretch, not the previous one.
    if (!(first <= last) || !std::isfinite(centreHz)) {
        lastAddedFirst_ = lastAddedEnd_ = 0;
        return;
    }
    lastAddedFirst_ = static_cast<std::size_t>(first);
    lastAddedEnd_ = static_cast<std::size_t>(last) + 1;
    // Both grids have the same bin width: panorama bin k takes the capture's
    // bin k + shift, the one nearest to it (halves rounded up, the same way everywhere).
    const auto shift =
        static_cast<std::ptrdiff_t>(std::floor((firstHz_ - centreHz) / binHz_ + 0.5)) +
        static_cast<std::ptrdiff_t>(fftSize_ / 2);
    const auto size = static_cast<std::ptrdiff_t>(fftSize_);
    // For example, with 100 Hz bins, a grid from 1000 Hz, a centre of 1300 Hz and 16 points, shift
    // is -3 + 8 = 5, so panorama bin 3 takes the capture's middle bin 8.
    for (auto k = static_cast<std::ptrdiff_t>(first); k <= static_cast<std::ptrdiff_t>(last); ++k) {
        const double offset = firstHz_ + binHz_ * static_cast<double>(k) - centreHz;
        const auto depth = static_cast<float>(UsableDepth(offset, sampleRate_, geometry_));
        const std::ptrdiff_t bin = k + shift;
        // A negative depth is outside the usable part, such as the centre gap. The stored -1 lets
        // the first usable level in; after that only a strictly deeper one replaces it.
        if (depth < 0.0f || depth <= depth_[k] || bin < 0 || bin >= size) {
            continue;
        }
        levelDb_[k] = spectrumDb[static_cast<std::size_t>(bin)];
        depth_[k] = depth;
    }
}

void PanoramaStitcher::FinishSweep() {
    for (std::size_t k = 0; k < depth_.size(); ++k) {
        // Bins this sweep did not reach keep their mean and count, so each bin is averaged over
        // its own number of sweeps. The join must come before the clearing below.
        if (depth_[k] >= 0.0f) {
            meanDb_[k] = Joined(meanDb_[k], sweepsMeasured_[k], levelDb_[k]);
            ++sweepsMeasured_[k];
        }
    }
    std::fill(levelDb_.begin(), levelDb_.end(), kNotMeasured);
    std::fill(depth_.begin(), depth_.end(), -1.0f);
    ++finishedSweeps_;
}

void PanoramaStitcher::Reset() {
    std::fill(levelDb_.begin(), levelDb_.end(), kNotMeasured);
    std::fill(depth_.begin(), depth_.end(), -1.0f);
    std::fill(meanDb_.begin(), meanDb_.end(), kNotMeasured);
    std::fill(sweepsMeasured_.begin(), sweepsMeasured_.end(), 0);
    finishedSweeps_ = 0;
    lastAddedFirst_ = lastAddedEnd_ = 0;
}

// Levels are worked out at the time of the call, so they include the average of finished sweeps.
// The stretch survives FinishSweep(), after which the same levels come from the mean alone.
void PanoramaStitcher::LastAddedInto(PanoramaStretch& stretch) const {
    stretch.firstHz = firstHz_;
    stretch.binHz = binHz_;
    stretch.bins = depth_.size();
    stretch.firstBin = lastAddedFirst_;
    stretch.levelDb.resize(lastAddedEnd_ - lastAddedFirst_);
    for (std::size_t k = lastAddedFirst_; k < lastAddedEnd_; ++k) {
        stretch.levelDb[k - lastAddedFirst_] = LevelOf(k);
    }
}

Panorama PanoramaStitcher::Result() const {
    Panorama panorama;
    ResultInto(panorama);
    return panorama;
}

void PanoramaStitcher::ResultInto(Panorama& panorama) const {
    panorama.firstHz = firstHz_;
    panorama.binHz = binHz_;
    panorama.levelDb.resize(depth_.size());
    for (std::size_t k = 0; k < depth_.size(); ++k) {
        panorama.levelDb[k] = LevelOf(k);
    }
}

// Joins the unfinished sweep's level to the mean without storing it, so repeated calls do not
// count it twice. FinishSweep() later stores the same value.
float PanoramaStitcher::LevelOf(std::size_t bin) const {
    return depth_[bin] >= 0.0f ? Joined(meanDb_[bin], sweepsMeasured_[bin], levelDb_[bin])
                               : meanDb_[bin];
}

std::vector<float> PeakColumns(const Panorama& panorama, std::size_t columns) {
    std::vector<float> peaks(columns, kNotMeasured);
    UpdatePeakColumns(panorama, 0, panorama.Size(), peaks);
    return peaks;
}

void UpdatePeakColumns(const Panorama& panorama, std::size_t firstBin, std::size_t endBin,
                       std::vector<float>& peaks) {
    const std::size_t size = panorama.Size();
    const std::size_t columns = peaks.size();
    endBin = std::min(endBin, size);
    if (columns == 0 || firstBin >= endBin) {
        return;
    }
    // Columns share the bins evenly (column c begins at bin c x size / columns);
    // with more columns than bins a bin fills several.
    const std::size_t firstColumn = firstBin * columns / size;
    // The starting column can be one too early through integer division: with 10 bins in 3
    // columns, bin 3 starts at column 0, which ends before it. That column is merely recomputed
    // from its own bins.
    for (std::size_t column = firstColumn; column < columns; ++column) {
        const std::size_t begin = column * size / columns;
        if (begin >= endBin) {
            break;
        }
        // At least one bin per column: with 2 bins in 4 columns the columns show bins 0, 0, 1, 1.
        const std::size_t end = std::max(begin + 1, (column + 1) * size / columns);
        float peak = kNotMeasured;
        for (std::size_t k = begin; k < end && k < size; ++k) {
            const float level = panorama.levelDb[k];
            // The first level must be let in explicitly, as any comparison with a NaN peak is
            // false.
            if (!std::isnan(level) && (std::isnan(peak) || level > peak)) {
                peak = level;
            }
        }
        // The peak is taken afresh from all the column's bins, including those outside the given
        // range, so a column can also fall when its strongest bin does.
        peaks[column] = peak;
    }
}

void WritePanoramaCsv(std::ostream& out, const Panorama& panorama) {
    out << "frequency_hz,level_dbfs\n";
    char line[64];
    for (std::size_t k = 0; k < panorama.Size(); ++k) {
        const float level = panorama.levelDb[k];
        // Unmeasured bins leave a gap in the frequencies instead of a row without a level.
        if (std::isnan(level)) {
            continue;
        }
        const int length = std::snprintf(line, sizeof line, "%.3f,%.2f\n", panorama.FrequencyOf(k),
                                         static_cast<double>(level));
        out.write(line, length);
    }
}

}  // namespace quendal::dsp

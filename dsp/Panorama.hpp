#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include "dsp/SweepPlan.hpp"

namespace quendal::dsp {

// A spectrum over a whole range on one grid: bin k lies at firstHz + k x binHz.
struct Panorama {
    double firstHz = 0.0;
    double binHz = 0.0;
    std::vector<float> levelDb;  // dBFS per bin, as a capture's spectrum; NaN: not measured

    std::size_t Size() const { return levelDb.size(); }
    double FrequencyOf(std::size_t bin) const { return firstHz + binHz * static_cast<double>(bin); }
    // The bin nearest to `hertz`, clamped to the grid (0 for an empty panorama).
    std::size_t BinOf(double hertz) const;
    // The bins that hold a level.
    std::size_t Measured() const;
};

// Consecutive bins of a panorama: what one step of a sweep measured, for a view
// that fills in as the sweep goes.
struct PanoramaStretch {
    // The whole panorama's grid.
    double firstHz = 0.0;
    double binHz = 0.0;
    std::size_t bins = 0;
    // The stretch: levelDb[i] is bin firstBin + i.
    std::size_t firstBin = 0;
    std::vector<float> levelDb;
};

// Puts the spectra of a sweep's steps into one panorama on the grid
// startHz, startHz + bin, ... up to stopHz, one bin (rate / FFT length) apart.
// Each step contributes only the usable part of its capture (see
// SweepGeometry); each of its bins goes to the nearest panorama bin (at most
// half a bin away), so levels are the measured ones, not interpolated. Where
// the usable parts of several steps meet a bin, the step in which it lies
// deepest inside the usable part (farthest from its centre gap and edges)
// gives the level, whatever the order of the steps.
//
// Several sweeps of the same range are averaged on power, bin by bin.
class PanoramaStitcher {
public:
    // std::invalid_argument for a reversed range, a rate that is not positive,
    // an FFT length that is odd or below 16, or an invalid geometry.
    PanoramaStitcher(double startHz, double stopHz, double sampleRate, std::size_t fftSize,
                     SweepGeometry geometry = {});
    explicit PanoramaStitcher(const SweepPlan& plan);

    // One step's spectrum: FFT-length levels in dB, bin 0 at centreHz - rate/2
    // (SpectrumAnalyzer's order). std::invalid_argument for another length.
    void Add(double centreHz, std::span<const float> spectrumDb);

    // Ends the current sweep: what it measured joins the average, and the
    // next Add() begins a new sweep.
    void FinishSweep();

    // The power average of the finished sweeps and the current one, bin by
    // bin over the sweeps that measured it.
    Panorama Result() const;
    // The same into `panorama`, reusing its storage.
    void ResultInto(Panorama& panorama) const;

    // The bins the last Add() reached, with the levels Result() has for them now
    // (NaN where none: a capture's centre that no step has measured yet).
    void LastAddedInto(PanoramaStretch& stretch) const;

    // Forgets every sweep.
    void Reset();

    std::size_t Bins() const { return depth_.size(); }
    double FirstHz() const { return firstHz_; }
    double BinHz() const { return binHz_; }
    std::size_t FinishedSweeps() const { return finishedSweeps_; }

private:
    // The level Result() gives a bin.
    float LevelOf(std::size_t bin) const;

    double firstHz_;
    double binHz_;
    double sampleRate_;
    std::size_t fftSize_;
    SweepGeometry geometry_;
    // The current sweep.
    std::vector<float> levelDb_;
    std::vector<float> depth_;  // how deep the chosen level lay in its capture; < 0: none yet
    // The finished sweeps: their power average in dB and how many measured each bin.
    std::vector<float> meanDb_;
    std::vector<std::uint32_t> sweepsMeasured_;
    std::size_t finishedSweeps_ = 0;
    // The bins [first, end) the last Add() reached.
    std::size_t lastAddedFirst_ = 0;
    std::size_t lastAddedEnd_ = 0;
};

// The strongest level in each of `columns` equal parts of the panorama (for a
// picture one column per pixel); NaN where a part holds no level.
std::vector<float> PeakColumns(const Panorama& panorama, std::size_t columns);
// Recomputes the columns of `peaks` (one per column) that show a bin of firstBin..endBin - 1.
void UpdatePeakColumns(const Panorama& panorama, std::size_t firstBin, std::size_t endBin,
                       std::vector<float>& peaks);

// "frequency_hz,level_dbfs", then one line per measured bin, rising in frequency.
void WritePanoramaCsv(std::ostream& out, const Panorama& panorama);

}  // namespace quendal::dsp

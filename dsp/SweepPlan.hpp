#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quendal::dsp {

// The board's tuning range in kHz: tuning::kLowestPosition..kHighestPosition,
// which the signal processing may not include (the CLI's tests check that they agree).
inline constexpr std::int32_t kSweepLowestKilohertz = 20;
inline constexpr std::int32_t kSweepHighestKilohertz = 30000;

// Which part of a capture a panorama takes, as fractions of the sample rate
// (offsets from the capture's centre). The usable part of a capture is
// centreFraction <= |offset| <= outerFraction: outside it lie the sound card's
// anti-alias roll-off (flat to about 0.45 x rate on common codecs; a card that
// rolls off sooner, as some do at 192 kHz, shows it at the seams) and, at the
// centre, the DC spike, its low-frequency noise and the residual I/Q image of
// whatever lies close to the centre (closer than 1 % of the rate the automatic
// balance leaves images above its rejection).
struct SweepGeometry {
    double outerFraction = 0.45;
    double centreFraction = 0.01;
    // The plan puts every frequency at least this far (and at least two bins)
    // inside the usable part of some capture, so that no frequency is seen
    // only at a capture's centre or edges.
    double marginFraction = 0.005;

    // 0 <= centre, 0 <= margin, centre + 2 x margin < outer <= 0.5.
    bool Valid() const;
};

// How deep `offsetHz` lies inside the usable part of a capture (the distance
// to the nearer of its borders, Hz); negative outside it.
double UsableDepth(double offsetHz, double sampleRate, const SweepGeometry& geometry);

// The margin that the plan keeps, in Hz: marginFraction x rate, at least two bins.
double PlanMarginHz(double sampleRate, std::size_t fftSize, const SweepGeometry& geometry);

// The FFT length for a sweep at `rate`: bins of about 23.4 Hz at the usual
// rates (2048 at 48 kHz, 4096 at 96 kHz, 8192 at 192 kHz), fine enough to part
// neighbouring carriers yet small enough for a whole-range panorama.
std::size_t SweepFftSize(std::int32_t rate);

struct SweepRange {
    std::int32_t startKilohertz = kSweepLowestKilohertz;
    std::int32_t stopKilohertz = kSweepHighestKilohertz;
};

struct SweepStep {
    std::int32_t position = 0;  // the board position (whole kHz) the step tunes to
    double centreHz = 0.0;      // where that position really tunes the board

    friend bool operator==(const SweepStep&, const SweepStep&) = default;
};

// Where a board position really tunes the board, in Hz (e.g.
// tuning::TunedKilohertz(words) x 1000); nothing for a position that cannot be tuned.
using TunedFrequencyFunction = std::function<std::optional<double>(std::int32_t position)>;

struct SweepPlan {
    SweepRange range;
    double sampleRate = 0.0;
    std::size_t fftSize = 0;
    SweepGeometry geometry;
    std::vector<SweepStep> steps;  // by rising centre

    double StartHz() const { return 1000.0 * range.startKilohertz; }
    double StopHz() const { return 1000.0 * range.stopKilohertz; }
    double BinHz() const { return sampleRate / static_cast<double>(fftSize); }
};

// The steps that cover START..STOP kHz: every frequency of the range lies at
// least the plan's margin inside the usable part of some step's capture. Steps
// are board positions within kSweepLowestKilohertz..kSweepHighestKilohertz;
// `tunedHz` tells where each really tunes (without it, exactly at its whole
// kHz). Greedy: each step is the position that extends the covered stretch
// from the range's start the furthest, with a share of how far its other half
// reaches beyond: two neighbours a whole capture apart tile each other with
// their halves and the step between them fills both centre gaps, about 1.5 x
// the usable half-width per step (240 steps for 20..30000 kHz at 192 kHz).
//
// std::invalid_argument for a range outside the board's or reversed, a rate
// that is not positive, an FFT length that is odd or below 16, an invalid
// geometry, or a range that the positions cannot cover.
SweepPlan PlanSweep(SweepRange range, double sampleRate, std::size_t fftSize,
                    const TunedFrequencyFunction& tunedHz = {}, SweepGeometry geometry = {});

}  // namespace quendal::dsp

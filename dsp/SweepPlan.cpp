#include "dsp/SweepPlan.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace quendal::dsp {

namespace {

// How far (kHz) a position's real tuning may lie from its whole kHz and still
// be found among the candidates for a frontier; the searched pairs stay within
// a few kHz.
constexpr std::int32_t kPositionSlackKilohertz = 50;

// The weight of the reach beyond the covered stretch in choosing a step.
constexpr double kReachWeight = 0.25;

struct Interval {
    double low;
    double high;
};

// The lazily evaluated real centres of the board's positions.
class Centres {
public:
    explicit Centres(const TunedFrequencyFunction& tunedHz)
        : tunedHz_(tunedHz),
          centres_(static_cast<std::size_t>(kSweepHighestKilohertz - kSweepLowestKilohertz + 1)),
          known_(centres_.size(), false) {}

    std::optional<double> Of(std::int32_t position) {
        const auto index = static_cast<std::size_t>(position - kSweepLowestKilohertz);
        if (!known_[index]) {
            known_[index] = true;
            if (tunedHz_) {
                const std::optional<double> centre = tunedHz_(position);
                centres_[index] = centre && std::isfinite(*centre) && *centre > 0.0
                                      ? centre
                                      : std::optional<double>{};
            } else {
                centres_[index] = 1000.0 * position;
            }
        }
        return centres_[index];
    }

private:
    const TunedFrequencyFunction& tunedHz_;
    std::vector<std::optional<double>> centres_;
    std::vector<bool> known_;
};

bool Covers(const std::vector<Interval>& intervals, double at) {
    return std::any_of(intervals.begin(), intervals.end(),
                       [at](const Interval& i) { return i.low <= at && at <= i.high; });
}

// The end of the covered stretch that starts at `from` (which is taken as covered).
double StretchEnd(const std::vector<Interval>& intervals, double from) {
    double end = from;
    for (bool moved = true; moved;) {
        moved = false;
        for (const Interval& i : intervals) {
            if (i.low <= end && i.high > end) {
                end = i.high;
                moved = true;
            }
        }
    }
    return end;
}

}  // namespace

std::size_t SweepFftSize(std::int32_t rate) {
    return rate >= 192000 ? 8192 : rate >= 96000 ? 4096 : 2048;
}

bool SweepGeometry::Valid() const {
    return std::isfinite(outerFraction) && std::isfinite(centreFraction) &&
           std::isfinite(marginFraction) && centreFraction >= 0.0 && marginFraction >= 0.0 &&
           centreFraction + 2.0 * marginFraction < outerFraction && outerFraction <= 0.5;
}

double UsableDepth(double offsetHz, double sampleRate, const SweepGeometry& geometry) {
    const double distance = std::abs(offsetHz);
    return std::min(distance - geometry.centreFraction * sampleRate,
                    geometry.outerFraction * sampleRate - distance);
}

double PlanMarginHz(double sampleRate, std::size_t fftSize, const SweepGeometry& geometry) {
    return std::max(geometry.marginFraction * sampleRate,
                    2.0 * sampleRate / static_cast<double>(fftSize));
}

SweepPlan PlanSweep(SweepRange range, double sampleRate, std::size_t fftSize,
                    const TunedFrequencyFunction& tunedHz, SweepGeometry geometry) {
    if (range.startKilohertz < kSweepLowestKilohertz ||
        range.stopKilohertz > kSweepHighestKilohertz ||
        range.startKilohertz > range.stopKilohertz) {
        throw std::invalid_argument("sweep range " + std::to_string(range.startKilohertz) + ".." +
                                    std::to_string(range.stopKilohertz) +
                                    " kHz: must be a rising range within " +
                                    std::to_string(kSweepLowestKilohertz) + ".." +
                                    std::to_string(kSweepHighestKilohertz) + " kHz");
    }
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) {
        throw std::invalid_argument("sample rate " + std::to_string(sampleRate) +
                                    " Hz: must be positive");
    }
    if (fftSize < 16 || fftSize % 2 != 0) {
        throw std::invalid_argument("FFT length " + std::to_string(fftSize) +
                                    ": must be even and at least 16");
    }
    if (!geometry.Valid()) {
        throw std::invalid_argument("sweep geometry: the usable part of a capture is empty");
    }
    const double margin = PlanMarginHz(sampleRate, fftSize, geometry);
    // The core of each half of a capture: its usable part less the margin.
    const double coreLow = geometry.centreFraction * sampleRate + margin;
    const double coreHigh = geometry.outerFraction * sampleRate - margin;
    if (!(coreLow < coreHigh)) {
        throw std::invalid_argument("sweep geometry: no usable part is left within the margin");
    }

    SweepPlan plan;
    plan.range = range;
    plan.sampleRate = sampleRate;
    plan.fftSize = fftSize;
    plan.geometry = geometry;

    Centres centres(tunedHz);
    const double startHz = plan.StartHz();
    const double stopHz = plan.StopHz();
    std::vector<Interval> covered;  // those that reach the frontier or beyond
    double frontier = startHz;      // the covered stretch from the start ends here
    std::vector<Interval> trial;
    for (;;) {
        const auto lowest = static_cast<std::int32_t>(
            std::max<double>(kSweepLowestKilohertz,
                             std::floor((frontier - coreHigh) / 1000.0) - kPositionSlackKilohertz));
        const auto highest = static_cast<std::int32_t>(
            std::min<double>(kSweepHighestKilohertz,
                             std::ceil((frontier + coreHigh) / 1000.0) + kPositionSlackKilohertz));
        std::optional<SweepStep> best;
        double bestEnd = frontier;
        double bestScore = 0.0;
        for (std::int32_t position = lowest; position <= highest; ++position) {
            const std::optional<double> centre = centres.Of(position);
            if (!centre) {
                continue;
            }
            trial = covered;
            trial.push_back({*centre - coreHigh, *centre - coreLow});
            trial.push_back({*centre + coreLow, *centre + coreHigh});
            if (!Covers(trial, frontier)) {
                continue;
            }
            const double end = StretchEnd(trial, frontier);
            if (!(end > frontier || end >= stopHz)) {
                continue;
            }
            // How far the stretch gets, and a share of how far the coverage
            // beyond it reaches: of two steps that end the stretch at about
            // the same place, the one whose other half lies ahead saves the
            // next step (two neighbours a full capture apart, then one
            // between them that fills their centre gaps).
            double reach = end;
            for (const Interval& i : trial) {
                reach = std::max(reach, i.high);
            }
            const double score = std::min(end, stopHz) + kReachWeight * std::min(reach, stopHz);
            if (!best || score > bestScore) {
                best = SweepStep{position, *centre};
                bestEnd = end;
                bestScore = score;
            }
        }
        if (!best) {
            throw std::invalid_argument("sweep range " + std::to_string(range.startKilohertz) +
                                        ".." + std::to_string(range.stopKilohertz) +
                                        " kHz: no board position covers " +
                                        std::to_string(frontier / 1000.0) + " kHz");
        }
        plan.steps.push_back(*best);
        covered.push_back({best->centreHz - coreHigh, best->centreHz - coreLow});
        covered.push_back({best->centreHz + coreLow, best->centreHz + coreHigh});
        frontier = bestEnd;
        if (frontier >= stopHz) {
            break;
        }
        std::erase_if(covered, [frontier](const Interval& i) { return i.high < frontier; });
    }
    std::stable_sort(
        plan.steps.begin(), plan.steps.end(),
        [](const SweepStep& a, const SweepStep& b) { return a.centreHz < b.centreHz; });
    return plan;
}

}  // namespace quendal::dsp

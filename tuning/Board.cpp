/*
 * Keeps the board's state and turns each requested change into a BoardChange, which carries a
 * complete programming pass when something has to be sent. Range changes go through ChangeRange,
 * and Passing turns its verdict into the result; selector changes check their index and make their
 * pass directly. A pass is a copy of the present state, so the state has to be updated before
 * CurrentPass is called. The free functions at the end work from a frequency back to a position by
 * running the synthesizer for each candidate.
 */
#include "tuning/Board.hpp"

#include <algorithm>
#include <cmath>

namespace quendal::tuning {
namespace {

// The synthesizer is at most 7.3 kHz from a position's whole kHz, so the
// nearest real frequency lies within this many positions of the wanted one.
constexpr std::int32_t kPositionSearch = 16;

}  // namespace

RangeChange ChangeRange(ScrollRange& range, const ScrollRange& wanted) {
    if (wanted.min > wanted.max) {
        return {true, false, false};
    }
    // With limits 30..30000 a wanted 40000 becomes 30000; if the position was already 30000, that
    // counts as no move.
    const std::int32_t clamped = std::clamp(wanted.position, wanted.min, wanted.max);
    // Compared before the assignment below overwrites the old values.
    const RangeChange change{false, wanted.min != range.min || wanted.max != range.max,
                             clamped != range.position};
    range = {wanted.min, wanted.max, clamped};
    return change;
}

std::optional<std::int64_t> Board::DialKilohertz() const {
    const std::optional<std::int64_t> tuned = tuning::DialKilohertz(Position(), words_);
    if (!tuned) {
        return std::nullopt;
    }
    // The offset shifts only the displayed value: a tuned 1212 with offset 12 reads 1224, while
    // the words stay as they are.
    return *tuned + OffsetKilohertz();
}

double Board::RealTunedHz(double ppm) const {
    return TunedKilohertz().value_or(0.0) * 1000.0 * (1.0 + ppm * 1e-6);
}

ProgrammingPass Board::CurrentPass() const {
    return {words_, Trim(), input_, attenuator_};
}

BoardChange Board::Passing(const RangeChange& change) const {
    BoardChange result{change.refused, change.rangeChanged, std::nullopt};
    // A pass holds no limits, so a change of the limits alone sends nothing.
    if (change.positionChanged) {
        result.pass = CurrentPass();
    }
    return result;
}

BoardChange Board::SetTuning(const ScrollRange& wanted) {
    const RangeChange change = ChangeRange(tuning_, wanted);
    if (change.positionChanged) {
        // The words have to be new before Passing copies them, or the pass would carry the
        // previous frequency.
        ComputeSynth(tuning_.position, words_);
    }
    return Passing(change);
}

BoardChange Board::TuneTo(std::int32_t position) {
    // The widened range always contains the position, so it is neither refused nor clamped: 25 in
    // 30..30000 gives 25..30000.
    return SetTuning({std::min(position, tuning_.min), std::max(position, tuning_.max), position});
}

BoardChange Board::SetOffset(const ScrollRange& wanted) {
    return Passing(ChangeRange(offset_, wanted));
}

BoardChange Board::SetTrim(const ScrollRange& wanted) {
    return Passing(ChangeRange(trim_, wanted));
}

BoardChange Board::SelectInput(std::int32_t index) {
    if (index < 0 || index >= kInputCount) {
        return {true, false, std::nullopt};
    }
    input_ = index;
    return {false, false, CurrentPass()};
}

BoardChange Board::SelectAttenuator(std::int32_t index) {
    if (index < 0 || index >= kAttenuatorSteps) {
        return {true, false, std::nullopt};
    }
    attenuator_ = index;
    return {false, false, CurrentPass()};
}

void Board::ChooseInputWithoutPass(std::int32_t index) {
    if (index >= 0 && index < kInputCount) {
        input_ = index;
    }
}

double RealTunedHz(std::int32_t position, double ppm) {
    SynthWords words;
    ComputeSynth(position, words);
    // Without usable words the position itself serves as the kHz value.
    return tuning::TunedKilohertz(words).value_or(position) * 1000.0 * (1.0 + ppm * 1e-6);
}

std::int32_t NearestPosition(double boardHz, double ppm) {
    const auto wanted = static_cast<std::int32_t>(std::clamp(std::lround(boardHz / 1000.0),
                                                             static_cast<long>(kLowestPosition),
                                                             static_cast<long>(kHighestPosition)));
    // The window is cut at the limits: a wanted 25 searches 20..41.
    const std::int32_t first = std::max(kLowestPosition, wanted - kPositionSearch);
    const std::int32_t last = std::min(kHighestPosition, wanted + kPositionSearch);
    std::int32_t best = first;
    double bestDistance = std::fabs(RealTunedHz(first, ppm) - boardHz);
    for (std::int32_t position = first + 1; position <= last; ++position) {
        const double distance = std::fabs(RealTunedHz(position, ppm) - boardHz);
        // The strict comparison, with positions rising, keeps the lower one on a tie.
        if (distance < bestDistance) {
            best = position;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace quendal::tuning

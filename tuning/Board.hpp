#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tuning/Synth.hpp"

namespace quendal::tuning {

inline constexpr std::int32_t kInputCount = 8;
inline constexpr std::int32_t kAttenuatorSteps = 3;

// A range with a position inside it: the tuning range with the tuning
// position, the offset's and the trim's ranges with their values.
struct ScrollRange {
    std::int32_t min = 0;
    std::int32_t max = 0;
    std::int32_t position = 0;

    friend bool operator==(const ScrollRange&, const ScrollRange&) = default;
};

struct RangeChange {
    bool refused = false;
    bool rangeChanged = false;
    bool positionChanged = false;
};

// The one rule for every change of a range: a minimum above the maximum is
// refused and changes nothing; otherwise the position is clamped into it.
RangeChange ChangeRange(ScrollRange& range, const ScrollRange& wanted);

// Everything one programming pass sends: the words, the crystal trim and the
// selector lines. Every pass carries the whole state, so a later one stands
// for an earlier one that has not been sent yet.
struct ProgrammingPass {
    SynthWords words;
    std::int32_t trim = 0;
    std::int32_t input = 0;
    std::int32_t attenuator = 0;

    friend bool operator==(const ProgrammingPass&, const ProgrammingPass&) = default;
};

// What a change of the board did, and the pass it makes (nothing when the
// board is to be sent nothing).
struct BoardChange {
    bool refused = false;
    bool rangeChanged = false;
    std::optional<ProgrammingPass> pass;
};

// The receiver board as a plain object: tuning position and range, offset,
// crystal trim, input, attenuator step and the synthesizer words. It starts
// with the panel's designed values (words zero until the first tuning); every
// change returns the pass it makes. Nothing here touches a device: whoever
// drives the board sends the passes (see PassRunner).
class Board {
public:
    const ScrollRange& Tuning() const { return tuning_; }
    const ScrollRange& OffsetRange() const { return offset_; }
    const ScrollRange& TrimRange() const { return trim_; }
    std::int32_t Position() const { return tuning_.position; }
    std::int32_t OffsetKilohertz() const { return offset_.position; }
    std::int32_t Trim() const { return trim_.position; }
    std::int32_t Input() const { return input_; }
    std::int32_t Attenuator() const { return attenuator_; }
    const SynthWords& Words() const { return words_; }

    // The dial: the tuned frequency rounded to whole kHz plus the offset, as
    // the panel's label shows it; nothing before the first tuning.
    std::optional<std::int64_t> DialKilohertz() const;
    std::string DialText() const { return DialFrequency(Position(), OffsetKilohertz(), words_); }
    // The frequency the words tune to, unrounded; nothing before the first tuning.
    std::optional<double> TunedKilohertz() const { return tuning::TunedKilohertz(words_); }
    // The same in Hz with the reference crystal `ppm` parts per million fast; 0
    // before the first tuning.
    double RealTunedHz(double ppm) const;

    // The pass that sends the present state.
    ProgrammingPass CurrentPass() const;

    // The tuning range and position under the range rule; a moved position
    // gets its words and a pass.
    BoardChange SetTuning(const ScrollRange& wanted);
    // `position` itself, the range widened to take it where it lies outside
    // (the limit becomes the position).
    BoardChange TuneTo(std::int32_t position);
    // Offset (-20..20 kHz) and trim (0..255): a pass when the value changes.
    BoardChange SetOffset(const ScrollRange& wanted);
    BoardChange SetTrim(const ScrollRange& wanted);
    // 0..7 for "In1".."In8", 0..2 for "0 dB", "-10 dB", "-20 dB": a pass
    // even for the choice already made; anything else is refused.
    BoardChange SelectInput(std::int32_t index);
    BoardChange SelectAttenuator(std::int32_t index);
    // The choice without its pass (the panel's start makes one of its own).
    void ChooseInputWithoutPass(std::int32_t index);

private:
    BoardChange Passing(const RangeChange& change) const;

    ScrollRange tuning_{30, 30000, 1212};
    ScrollRange offset_{-20, 20, 12};
    ScrollRange trim_{0, 255, 127};
    std::int32_t input_ = 0;
    std::int32_t attenuator_ = 0;
    SynthWords words_;
};

// The frequency the board's synthesizer really tunes to at a position, in Hz,
// with the reference crystal `ppm` parts per million fast.
double RealTunedHz(std::int32_t position, double ppm);

// The position in 20..30000 whose real tuned frequency (see RealTunedHz) lies
// nearest to `boardHz`; the lower position on a tie.
std::int32_t NearestPosition(double boardHz, double ppm);

}  // namespace quendal::tuning

/*
 * Synthesises I/Q baseband from a list of stations, summing their modulated carriers, then noise,
 * then receiver imperfections. The constructor turns each station into an amplitude, a bandwidth
 * and per-sample rotation steps; each rendered block then adds the stations that fit inside the
 * band. Oscillators are complex numbers multiplied by a unit-length step per sample, and their
 * state survives between blocks, so consecutive blocks join without a jump. The station list and
 * the state list are parallel: one index serves both, so their order and length must stay equal.
 */
#include "dsp/SyntheticBand.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>

#include "dsp/SampleRate.hpp"

namespace quendal::dsp {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kNoteSeconds = 0.3;
constexpr double kKeyingRampSeconds = 0.005;  // keying edges without clicks
constexpr double kNoteShare = 0.7;            // of a melody's amplitude; the drone has the rest
// A pentatonic phrase, as ratios to the station's base note.
constexpr std::array<double, 8> kMelodyRatios = {1.0,     9.0 / 8, 5.0 / 4, 3.0 / 2,
                                                 5.0 / 3, 3.0 / 2, 5.0 / 4, 9.0 / 8};
// Must stay the largest entry of kMelodyRatios. The constructor derives a melody's bandwidth from
// it, and a smaller value would let the top note of a station near the band edge alias to the
// other side.
constexpr double kHighestMelodyRatio = 5.0 / 3;

// std::complex's operator* guards against NaN and infinities through a library
// call; these phasors are always finite.
inline std::complex<double> Multiply(std::complex<double> a, std::complex<double> b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// The rotation of an oscillator in one sample, as a unit phasor. 12000 Hz at a rate of 48000 gives
// a quarter turn, (0, 1); a negative frequency turns the other way, and 0 Hz gives 1, which stands
// still.
inline std::complex<double> Step(double hertz, double sampleRate) {
    return std::polar(1.0, kTwoPi * hertz / sampleRate);
}

// Needs a non-zero phasor. That holds because the phasors start at 1 and are only ever multiplied
// by unit steps.
inline void Renormalise(std::complex<double>& phasor) {
    phasor /= std::abs(phasor);
}

std::string_view MorseCode(char c) {
    static constexpr std::pair<char, std::string_view> kCodes[] = {
        {'A', ".-"},     {'B', "-..."},  {'C', "-.-."},  {'D', "-.."},    {'E', "."},
        {'F', "..-."},   {'G', "--."},   {'H', "...."},  {'I', ".."},     {'J', ".---"},
        {'K', "-.-"},    {'L', ".-.."},  {'M', "--"},    {'N', "-."},     {'O', "---"},
        {'P', ".--."},   {'Q', "--.-"},  {'R', ".-."},   {'S', "..."},    {'T', "-"},
        {'U', "..-"},    {'V', "...-"},  {'W', ".--"},   {'X', "-..-"},   {'Y', "-.--"},
        {'Z', "--.."},   {'0', "-----"}, {'1', ".----"}, {'2', "..---"},  {'3', "...--"},
        {'4', "....-"},  {'5', "....."}, {'6', "-...."}, {'7', "--..."},  {'8', "---.."},
        {'9', "----."},  {'/', "-..-."}, {'=', "-...-"}, {'?', "..--.."}, {'.', ".-.-.-"},
        {',', "--..--"},
    };
    // The cast to unsigned char is required: std::toupper is undefined for negative values, which
    // a plain char can hold for non-ASCII text.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& [letter, code] : kCodes) {
        if (letter == upper) {
            return code;
        }
    }
    // An empty code marks a character without Morse, which MorseKeying skips.
    return {};
}

}  // namespace

// Builds the pattern from elements that each bring their own trailing unit of silence, then widens
// that silence where a letter or word ends. "E T" gives 1, seven 0s, 1 1 1, seven 0s: 18 units.
// Text without a single codable character gives an empty vector.
std::vector<std::uint8_t> MorseKeying(const std::string& text) {
    std::vector<std::uint8_t> units;
    auto gap = [&](std::size_t length) {
        // Widen the gap already there (1 after an element) to `length`.
        std::size_t have = 0;
        for (auto it = units.rbegin(); it != units.rend() && *it == 0; ++it) {
            ++have;
        }
        // Nothing is inserted at the very start, so leading spaces add no silence. A gap already
        // long enough stays as it is, so repeated spaces still make one word gap.
        if (!units.empty() && have < length) {
            units.insert(units.end(), length - have, 0);
        }
    };
    for (const char c : text) {
        if (c == ' ') {
            gap(7);
            continue;
        }
        const std::string_view code = MorseCode(c);
        if (code.empty()) {
            continue;
        }
        // Widens the previous letter's single trailing unit to three. After a space seven are
        // already there, so this adds nothing.
        gap(3);
        for (const char element : code) {
            units.insert(units.end(), element == '-' ? 3 : 1, 1);
            units.push_back(0);
        }
    }
    gap(7);
    return units;
}

// Each row fills Station's members in declaration order, so reordering or inserting members there
// shifts these columns. The seventh column depends on the emission: 0.6 in an AM row is a depth,
// 3000 in an NFM row is a deviation in Hz.
std::vector<Station> DefaultStations() {
    using E = Emission;
    using P = Programme;
    return {
        // Within +-24 kHz of the start-up tuning, 6063 kHz (dial 6075).
        {"Radio Quendal", 6075000, E::Am, -30, P::Tone, 1000, 0.6f, "", 18},
        {"Melody Radio", 6055000, E::Am, -38, P::Melody, 440, 0.7f, "", 18},
        {"USB tone", 6068000, E::Usb, -42, P::Tone, 1500, 0, "", 18},
        {"LSB tune", 6059000, E::Lsb, -48, P::Melody, 500, 0, "", 18},
        {"CW beacon", 6081000, E::Cw, -45, P::Tone, 0, 0, "VVV DE QUENDAL BEACON", 18},
        {"Test carrier", 6050000, E::Carrier, -40, P::Tone, 0, 0, "", 18},
        {"NFM tone", 6043500, E::Nfm, -45, P::Tone, 1000, 3000, "", 18},
        {"Evening Chimes", 6083000, E::Am, -50, P::Melody, 523.25f, 0.6f, "", 18},
        // Across +-96 kHz of it.
        {"Northern Service", 5975000, E::Am, -40, P::Melody, 392, 0.7f, "", 18},
        {"Weak AM", 5990000, E::Am, -55, P::Tone, 1000, 0.5f, "", 18},
        {"Time Signal Radio", 6000000, E::Am, -35, P::Melody, 330, 0.6f, "", 18},
        {"CW calling", 6020000, E::Cw, -52, P::Tone, 0, 0, "CQ CQ DE QUENDAL K", 22},
        {"Harbour Radio", 6095000, E::Am, -33, P::Melody, 587.33f, 0.7f, "", 18},
        {"Coastal AM", 6105000, E::Am, -36, P::Tone, 800, 0.5f, "", 18},
        {"NFM melody", 6120000, E::Nfm, -48, P::Melody, 600, 2500, "", 18},
        {"USB net", 6135000, E::Usb, -47, P::Melody, 700, 0, "", 18},
        {"Island AM", 6150000, E::Am, -44, P::Tone, 400, 0.8f, "", 18},
        // At the other presets.
        {"Medium Wave 549", 549000, E::Am, -28, P::Tone, 1000, 0.6f, "", 18},
        {"Medium Wave 540", 540000, E::Am, -40, P::Melody, 440, 0.7f, "", 18},
        {"Medium Wave 558", 558000, E::Am, -46, P::Melody, 349.23f, 0.7f, "", 18},
        {"80 m AM", 3995000, E::Am, -35, P::Tone, 1000, 0.5f, "", 18},
        {"80 m LSB", 3990000, E::Lsb, -44, P::Melody, 600, 0, "", 18},
        {"80 m beacon", 3999000, E::Cw, -50, P::Tone, 0, 0, "VVV DE QUENDAL 80M", 16},
        {"Shortwave 15440", 15440000, E::Am, -32, P::Tone, 1000, 0.6f, "", 18},
        {"Shortwave 15430", 15430000, E::Am, -40, P::Melody, 494, 0.7f, "", 18},
        {"15 MHz carrier", 15447000, E::Carrier, -50, P::Tone, 0, 0, "", 18},
        {"15 MHz beacon", 15452000, E::Cw, -48, P::Tone, 0, 0, "QUENDAL TEST", 20},
    };
}

// The initialisers for the note length and the keying ramp read sampleRate_, which works because
// it is declared before them and is therefore already checked and set. At 48000 Hz a note lasts
// 14400 samples and the keying ramp takes 240, a step of 1/240.
SyntheticBand::SyntheticBand(double sampleRate, std::vector<Station> stations,
                             std::uint32_t noiseSeed)
    : sampleRate_(CheckedSampleRate(sampleRate)),
      stations_(std::move(stations)),
      samplesPerNote_(std::max<std::size_t>(
          1, static_cast<std::size_t>(std::llround(sampleRate_ * kNoteSeconds)))),
      keyingRampStep_(1.0 / (sampleRate_ * kKeyingRampSeconds)),
      noiseSource_(noiseSeed) {
    states_.reserve(stations_.size());
    for (const Station& station : stations_) {
        StationState state{};
        // Decibels of amplitude, hence the 20: -40 dBFS becomes 0.01.
        state.amplitude = std::pow(10.0, station.levelDbfs / 20.0);
        const bool melody = station.programme == Programme::Melody;
        const double highestAudio = station.toneHz * (melody ? kHighestMelodyRatio : 1.0);
        // Half the bandwidth around the carrier, which Render uses to decide whether the station
        // fits. An AM melody on 440 Hz reaches 440 * 5/3, about 733 Hz. USB and LSB count the same
        // width on both sides although they occupy only one.
        switch (station.emission) {
            case Emission::Carrier:
            case Emission::Cw:
                state.halfWidthHz = 100.0;
                break;
            case Emission::Am:
            case Emission::Usb:
            case Emission::Lsb:
                state.halfWidthHz = highestAudio;
                break;
            case Emission::Nfm:
                state.halfWidthHz = station.modulation + 2.0 * highestAudio;  // Carson
                break;
        }
        // A plain tone gets the same step in all eight places; NextAudio then stays on index 0.
        for (std::size_t i = 0; i < kMelodyNotes; ++i) {
            state.noteSteps[i] =
                Step(station.toneHz * (melody ? kMelodyRatios[i] : 1.0), sampleRate_);
        }
        state.droneStep = Step(station.toneHz / 2.0, sampleRate_);
        if (station.emission == Emission::Cw && !station.morseText.empty()) {
            state.keying = MorseKeying(station.morseText);
            // The usual Morse timing: a dot lasts 1.2 s divided by the words per minute. 18 words
            // per minute give 66.7 ms, or 3200 samples at 48000 Hz. The lower limit of 1 keeps a
            // zero speed from dividing by zero.
            const double unitSeconds = 1.2 / std::max(station.wordsPerMinute, 1.0f);
            state.samplesPerUnit = std::max<std::size_t>(
                1, static_cast<std::size_t>(std::llround(sampleRate_ * unitSeconds)));
        }
        states_.push_back(std::move(state));
    }
}

// The buffer is cleared first because stations and noise are added to it. Imperfections come last
// since they act on the complete sum, noise included.
void SyntheticBand::Render(Sample* out, std::size_t count) {
    std::fill_n(out, count, Sample{});
    const double tunedHz = TunedKilohertz() * 1000.0;
    const double edge = sampleRate_ / 2.0;
    for (std::size_t s = 0; s < stations_.size(); ++s) {
        const double offsetHz = stations_[s].frequencyHz - tunedHz;
        // Leaves out a station that would cross the band edge, since the part beyond it would
        // alias to the opposite end. Tuned to 6063 kHz at 48000 Hz, a station on 6083 kHz with 872
        // Hz of half width reaches 20872 Hz and is rendered. One left out does not advance: its
        // tune and keying resume where they stopped.
        if (std::abs(offsetHz) + states_[s].halfWidthHz < edge) {
            RenderStation(stations_[s], states_[s], offsetHz, out, count);
        }
    }
    AddNoise(out, count);
    Impair(out, count);
}

// Returns the current value and then advances by one sample, so it must be called exactly once per
// output sample. The melody's shares add up to 1, which keeps the magnitude within 1 and an AM
// depth of up to 1 from overmodulating.
SyntheticBand::Phasor SyntheticBand::NextAudio(const Station& station, StationState& state) {
    Phasor audio = state.note;
    state.note = Multiply(state.note, state.noteSteps[state.noteIndex]);
    if (station.programme == Programme::Melody) {
        audio = kNoteShare * audio + (1.0 - kNoteShare) * state.drone;
        state.drone = Multiply(state.drone, state.droneStep);
        // Only the step changes with the note; the phasor goes on from its present phase, so the
        // waveform has no jump between notes.
        if (++state.noteSample == samplesPerNote_) {
            state.noteSample = 0;
            state.noteIndex = (state.noteIndex + 1) % kMelodyNotes;
        }
    }
    return audio;
}

void SyntheticBand::RenderStation(const Station& station, StationState& state, double offsetHz,
                                  Sample* out, std::size_t count) {
    // Worked out anew for each block, so a retune changes how fast the carrier turns but not the
    // phase it has reached.
    const Phasor step = Step(offsetHz, sampleRate_);
    const double a = state.amplitude;
    auto add = [&](std::size_t n, Phasor value) {
        out[n] += Sample(static_cast<float>(value.real()), static_cast<float>(value.imag()));
    };
    switch (station.emission) {
        case Emission::Carrier:
            for (std::size_t n = 0; n < count; ++n) {
                add(n, a * state.carrier);
                state.carrier = Multiply(state.carrier, step);
            }
            break;
        case Emission::Am:
            for (std::size_t n = 0; n < count; ++n) {
                const double audio = NextAudio(station, state).real();
                // The carrier keeps amplitude a and the audio swings around it, so peaks reach a *
                // (1 + depth).
                add(n, a * (1.0 + station.modulation * audio) * state.carrier);
                state.carrier = Multiply(state.carrier, step);
            }
            break;
        case Emission::Usb:
        case Emission::Lsb: {
            const bool upper = station.emission == Emission::Usb;
            for (std::size_t n = 0; n < count; ++n) {
                const Phasor audio = NextAudio(station, state);
                // Multiplying by the analytic audio shifts it to one side of the carrier only:
                // 1500 Hz of audio lands 1500 Hz above. The conjugate turns backwards and lands
                // below.
                add(n, a * Multiply(state.carrier, upper ? audio : std::conj(audio)));
                state.carrier = Multiply(state.carrier, step);
            }
            break;
        }
        case Emission::Cw:
            for (std::size_t n = 0; n < count; ++n) {
                bool keyDown = true;
                // Without a pattern the key stays down, and the station is a steady carrier after
                // its first ramp.
                if (!state.keying.empty()) {
                    keyDown = state.keying[state.keyingUnit] != 0;
                    if (++state.unitSample == state.samplesPerUnit) {
                        state.unitSample = 0;
                        state.keyingUnit = (state.keyingUnit + 1) % state.keying.size();
                    }
                }
                // Moves towards the key's state by one ramp step per sample and stops at 0 or 1.
                // The carrier keeps turning while the key is up, so its phase runs on through the
                // gaps.
                state.envelope = keyDown ? std::min(state.envelope + keyingRampStep_, 1.0)
                                         : std::max(state.envelope - keyingRampStep_, 0.0);
                add(n, a * state.envelope * state.carrier);
                state.carrier = Multiply(state.carrier, step);
            }
            break;
        case Emission::Nfm: {
            const double radiansPerHz = kTwoPi / sampleRate_;
            for (std::size_t n = 0; n < count; ++n) {
                const double audio = NextAudio(station, state).real();
                add(n, std::polar(a, state.nfmPhase));
                // Frequency modulation adds the momentary frequency, offset plus deviation times
                // audio, to a running phase. This case uses nfmPhase instead of the carrier
                // phasor.
                state.nfmPhase += radiansPerHz * (offsetHz + station.modulation * audio);
                // One correction is enough: Render admits only stations whose offset and width
                // stay below half the sample rate, so a step is shorter than half a turn.
                if (state.nfmPhase > std::numbers::pi) {
                    state.nfmPhase -= kTwoPi;
                } else if (state.nfmPhase < -std::numbers::pi) {
                    state.nfmPhase += kTwoPi;
                }
            }
            break;
        }
    }
    // Rounding would otherwise let the phasors' magnitudes drift over hours.
    Renormalise(state.carrier);
    Renormalise(state.note);
    Renormalise(state.drone);
}

void SyntheticBand::AddNoise(Sample* out, std::size_t count) {
    const float density = NoiseDbfsPerHz();
    if (density <= kNoNoise) {
        return;
    }
    // Total power density * rate, split evenly between I and Q.
    const auto sigma =
        static_cast<float>(std::sqrt(std::pow(10.0, density / 10.0) * sampleRate_ / 2.0));
    for (std::size_t n = 0; n < count; ++n) {
        const float i = gaussian_(noiseSource_);
        const float q = gaussian_(noiseSource_);
        out[n] += Sample(sigma * i, sigma * q);
    }
}

// The order matters: the imbalance leaves the DC offset untouched because that is added
// afterwards, while the swap exchanges the offset's parts too.
void SyntheticBand::Impair(Sample* out, std::size_t count) {
    const IqImperfections& imperfections = imperfections_;
    const IqImbalance& imbalance = imperfections.imbalance;
    if (imbalance.gain != 1.0f || imbalance.phaseDegrees != 0.0f) {
        const double phase = imbalance.phaseDegrees * std::numbers::pi / 180.0;
        const auto qFromQ = static_cast<float>(imbalance.gain * std::cos(phase));
        const auto qFromI = static_cast<float>(imbalance.gain * std::sin(phase));
        for (std::size_t n = 0; n < count; ++n) {
            out[n].imag(qFromQ * out[n].imag() + qFromI * out[n].real());
        }
    }
    if (imperfections.dcOffset != Sample{}) {
        for (std::size_t n = 0; n < count; ++n) {
            out[n] += imperfections.dcOffset;
        }
    }
    if (imperfections.swapped) {
        for (std::size_t n = 0; n < count; ++n) {
            out[n] = {out[n].imag(), out[n].real()};
        }
    }
}

}  // namespace quendal::dsp

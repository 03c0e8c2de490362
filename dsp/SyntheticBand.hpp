#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dsp/IqImbalance.hpp"
#include "dsp/Sample.hpp"

namespace quendal::dsp {

enum class Emission {
    Carrier,  // a steady unmodulated carrier
    Am,       // double sideband with carrier
    Usb,      // single sideband, suppressed carrier
    Lsb,
    Cw,  // a carrier keyed on and off in Morse code
    Nfm,
};

// What a station modulates its carrier with.
enum class Programme {
    Tone,    // a steady sine at toneHz
    Melody,  // a repeating eight-note tune on toneHz over a steady drone an octave below
};

struct Station {
    std::string name;
    double frequencyHz = 0.0;  // the carrier, or the suppressed carrier for USB and LSB
    Emission emission = Emission::Carrier;
    float levelDbfs = -40.0f;  // carrier amplitude; for SSB the peak envelope
    Programme programme = Programme::Tone;
    float toneHz = 1000.0f;
    float modulation = 0.0f;  // AM: depth 0..1; NFM: peak deviation in Hz
    std::string morseText;    // CW: keyed over and over; empty keys the carrier steadily
    float wordsPerMinute = 18.0f;
};

// The stations a new user finds on the simulated board: several around the
// start-up tuning (6063 kHz, dial 6075 kHz) within reach of 48 kHz, more
// across +-96 kHz, and some at the other presets (549, 3995, 15440 kHz).
std::vector<Station> DefaultStations();

// What a real board gets wrong; the same model that IqCorrector undoes.
struct IqImperfections {
    Sample dcOffset{};
    IqImbalance imbalance{};
    bool swapped = false;
};

// The simulated board's band as I/Q baseband: the stations at their fixed
// radio frequencies, shifted by the tuned frequency, over a noise floor, with
// optional imperfections. A plain object of one thread: a retune or a change of
// the imperfections takes effect at the next Render(), which keeps every
// carrier's phase continuous across a retune. A station is rendered only
// while it lies wholly inside the band (-rate/2..+rate/2). Everything is set up
// in the constructor; Render() allocates nothing.
class SyntheticBand {
public:
    static constexpr double kDefaultTunedKilohertz = 6063.0;
    static constexpr float kDefaultNoiseDbfsPerHz = -125.0f;
    static constexpr float kNoNoise = -1000.0f;

    // std::invalid_argument for a rate that is not positive.
    explicit SyntheticBand(double sampleRate, std::vector<Station> stations = DefaultStations(),
                           std::uint32_t noiseSeed = 1);

    double SampleRate() const { return sampleRate_; }
    const std::vector<Station>& Stations() const { return stations_; }

    void SetTunedKilohertz(double kilohertz) { tunedKilohertz_ = kilohertz; }
    double TunedKilohertz() const { return tunedKilohertz_; }

    // Noise power density; at or below kNoNoise the band is noiseless.
    void SetNoiseDbfsPerHz(float density) { noiseDbfsPerHz_ = density; }
    float NoiseDbfsPerHz() const { return noiseDbfsPerHz_; }

    void SetImperfections(const IqImperfections& imperfections) { imperfections_ = imperfections; }
    const IqImperfections& Imperfections() const { return imperfections_; }

    // Writes the next `count` samples.
    void Render(Sample* out, std::size_t count);

private:
    static constexpr std::size_t kMelodyNotes = 8;

    using Phasor = std::complex<double>;

    struct StationState {
        double halfWidthHz;
        double amplitude;
        Phasor carrier{1.0, 0.0};
        double nfmPhase = 0.0;
        Phasor note{1.0, 0.0};  // the programme's tone or current melody note
        Phasor drone{1.0, 0.0};
        Phasor droneStep{1.0, 0.0};
        std::array<Phasor, kMelodyNotes> noteSteps{};
        std::size_t noteIndex = 0;
        std::size_t noteSample = 0;
        std::vector<std::uint8_t> keying;  // one entry per Morse unit: 1 = key down
        std::size_t keyingUnit = 0;
        std::size_t unitSample = 0;
        std::size_t samplesPerUnit = 1;
        double envelope = 0.0;
    };

    void RenderStation(const Station& station, StationState& state, double offsetHz, Sample* out,
                       std::size_t count);
    // The programme's next value as an analytic signal (real part = the audio).
    Phasor NextAudio(const Station& station, StationState& state);
    void AddNoise(Sample* out, std::size_t count);
    void Impair(Sample* out, std::size_t count);

    double sampleRate_;
    std::vector<Station> stations_;
    std::vector<StationState> states_;
    std::size_t samplesPerNote_;
    double keyingRampStep_;
    double tunedKilohertz_ = kDefaultTunedKilohertz;
    float noiseDbfsPerHz_ = kDefaultNoiseDbfsPerHz;
    IqImperfections imperfections_{};
    std::mt19937 noiseSource_;
    std::normal_distribution<float> gaussian_;
};

// Morse keying of `text`, one entry per dot-length unit (1 = key down): dot 1,
// dash 3, gaps of 1 within a letter, 3 between letters and 7 between words,
// ending with a word gap so that it repeats cleanly. Characters without a
// Morse code are skipped.
std::vector<std::uint8_t> MorseKeying(const std::string& text);

}  // namespace quendal::dsp

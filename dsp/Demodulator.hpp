#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/Agc.hpp"
#include "dsp/AutoNotch.hpp"
#include "dsp/FirFilter.hpp"
#include "dsp/Nco.hpp"
#include "dsp/NoiseBlanker.hpp"
#include "dsp/NoiseReduction.hpp"
#include "dsp/Resampler.hpp"
#include "dsp/Sample.hpp"
#include "dsp/SignalMeter.hpp"
#include "dsp/Squelch.hpp"

namespace quendal::dsp {

enum class DemodMode { AM, USB, LSB, CW, FM };

struct DemodSettings {
    DemodMode mode = DemodMode::AM;
    double filterWidthHz = 0;  // 0: the mode's default width
    AgcSettings agc{};
    float volume = 0.5f;  // 0..1, on an audio taper (gain = volume squared)
    bool muted = false;
    double cwPitchHz = 700;  // kDefaultCwPitchHz
    // Where the wanted carrier (the dial, fine offset included) lies relative
    // to the centre of the I/Q, in Hz: dial - tuned.
    double channelOffsetHz = 0;

    // The receiver's tools, each off by default; with all off the audio is
    // exactly what it is without them.
    // Squelch: silent while the passband power (PassbandPowerDbfs's units,
    // dBFS) is below squelchDbfs; opens within a few ms, closes after 0.2 s.
    bool squelch = false;
    double squelchDbfs = -100.0;  // -200..20
    // Noise blanker on the I/Q before the channel filter: an impulse is a
    // sample above this many times the running average magnitude.
    bool noiseBlanker = false;
    double noiseBlankerThreshold = 10.0;  // 2..1000
    // Noise reduction on the audio (spectral weighting); the level 0..1 sets
    // how far the noise is lowered (up to 24 dB).
    bool noiseReduction = false;
    float noiseReductionLevel = 0.5f;
    // Automatic notch of steady tones in AM, USB and LSB (not applied in CW
    // and FM).
    bool autoNotch = false;

    bool operator==(const DemodSettings&) const = default;
};

// The filter widths offered for a mode, narrowest first, and the default one.
std::span<const double> FilterWidths(DemodMode mode);
double DefaultFilterWidth(DemodMode mode);

// Mode names as the rig-control protocol spells them ("AM", "USB", "LSB",
// "CW", "FM"); the protocol's passband is the filter width in Hz.
std::string_view ModeName(DemodMode mode);
std::optional<DemodMode> ModeFromName(std::string_view name);
// The width to use for a passband asked for over rig control: 0 (or less)
// means the mode's default, anything else the nearest width offered.
double FilterWidthForPassband(DemodMode mode, double passbandHz);

// SSB passes audio from this far from the carrier up to it plus the width.
inline constexpr double kSsbLowCutHz = 300.0;
// The CW pitch the demodulator takes, and the one it starts with.
inline constexpr double kMinimumCwPitchHz = 200.0;
inline constexpr double kMaximumCwPitchHz = 2000.0;
inline constexpr double kDefaultCwPitchHz = 700.0;
// Every mode, in the order the operator is offered them.
inline constexpr DemodMode kDemodModes[] = {DemodMode::AM, DemodMode::USB, DemodMode::LSB,
                                            DemodMode::CW, DemodMode::FM};

// Whether the receiver chain can take I/Q at `sourceRate` (Hz) and give audio
// at `outputRate`: nothing when it can, else why not, as a sentence for a
// status line, e.g. "The demodulator needs a whole sample rate of at least
// 24000 Hz; this source has 22050 Hz." Ask before building anything at a rate
// that comes from outside (a file, a sound card). The conditions are the
// Demodulator's (which throws where this refuses): a whole rate of 24000 Hz to
// 10 MHz that divides by the decimation (the rate / 24000, rounded down) into
// whole hertz, and a whole output rate of 8000 Hz to 10 MHz; the spectrum
// analyser and the I/Q corrector take any rate those leave.
std::optional<std::string> ReceiverRateRefusal(double sourceRate, double outputRate = 48000);

// The factor the demodulator divides an input rate by to reach its channel
// rate (the rate / 24000, rounded down, at least 1).
std::size_t ChannelDecimation(double inputRate);
// The most taps a mode filter has at the channel rate (CW 100 Hz).
std::size_t MaxModeFilterTaps();

// Complex baseband at the input rate to mono audio at the output rate:
// NCO shift of the channel to 0 Hz, decimating low-pass to a channel rate
// near 24 kHz, the mode's filter, the detector, AGC (or the manual gain),
// resampling to the output rate, volume and mute. Everything is sized at
// construction: Apply and Process allocate nothing and may run on the audio
// thread.
class Demodulator {
public:
    // Rates in whole Hz; inputRate >= 24000, outputRate >= 8000.
    explicit Demodulator(double inputRate, double outputRate = 48000,
                         std::size_t maxInputBlock = 8192);

    // Takes new settings between blocks. A width of 0 (or less) is the
    // mode's default; values out of range are clamped (width to the mode's
    // offered range, volume to 0..1, offset to the input's band, pitch to
    // 200..2000 Hz, the AGC's by ClampedAgcSettings); non-finite ones fall
    // back to defaults.
    void Apply(const DemodSettings& settings);
    const DemodSettings& Settings() const { return settings_; }

    // Demodulates the input (any length; split internally) into mono audio,
    // as much of it as `out` has room for (all of it with
    // MaxOutput(in.size())); returns the audio samples written. Never throws.
    std::size_t Process(std::span<const Sample> in, std::span<float> out);
    std::size_t MaxOutput(std::size_t inputCount) const;

    // The chain after the mode filter, for a front end of its own (the shared
    // channelizer): `filtered` is channel-rate baseband with the carrier at
    // 0 Hz that the mode filter (ModeTapsReal, ModeTapsImag) has already
    // passed. Takes as much of it as `audio` has room for (all of it with
    // MaxFilteredOutput) and returns the audio samples written; never throws.
    std::size_t ProcessFiltered(std::span<const Sample> filtered, std::span<float> audio);
    std::size_t MaxFilteredOutput(std::size_t filteredCount) const {
        return resampler_.MaxOutput(filteredCount);
    }
    // The current mode filter's taps at the channel rate; the imaginary part
    // is empty for a real (AM, CW, FM) filter.
    std::span<const float> ModeTapsReal() const {
        return {designRe_.data(), modeFilter_.TapCount()};
    }
    std::span<const float> ModeTapsImag() const {
        return complexModeTaps_ ? std::span<const float>(designIm_.data(), modeFilter_.TapCount())
                                : std::span<const float>();
    }
    // Forgets what the mixer's front end (blanker, decimator, mode filter)
    // holds, for a front end that takes over from another.
    void ResetFrontEnd();
    // The decimator's share of LatencySeconds().
    double DecimatorDelaySeconds() const { return decimator_.DelaySamples() / inputRate_; }

    double InputRate() const { return inputRate_; }
    double OutputRate() const { return outputRate_; }
    double ChannelRate() const { return channelRate_; }
    // Delay from an input sample to the audio it makes, through the chain's
    // linear-phase filters (the current mode's included) and the AGC's
    // look-ahead, in seconds.
    double LatencySeconds() const;

    // The power that the mode's filter passes, in dBFS (0 dBFS: a complex
    // sinusoid of amplitude 1.0), averaged over about 100 ms; a carrier reads
    // its level at every width and input rate. Up to date after each Process.
    double PassbandPowerDbfs() const { return meter_.PowerDbfs(); }
    // The mode filter's equivalent noise bandwidth: noise of density D
    // dBFS/Hz reads D + 10*log10(NoiseBandwidthHz()).
    double NoiseBandwidthHz() const { return noiseBandwidthHz_; }
    bool SquelchOpen() const { return !settings_.squelch || squelch_.IsOpen(); }
    // Samples the noise blanker has blanked since construction.
    std::size_t BlankedSamples() const { return blanker_.BlankedSamples(); }
    // Notches the automatic notch holds on tones now, and their audio
    // frequencies in Hz (0 for a notch not in use).
    std::size_t ActiveNotches() const { return NotchApplies() ? notch_.ActiveNotches() : 0; }
    std::array<double, AutoNotch::kMaxNotches> NotchFrequencies() const {
        return NotchApplies() ? notch_.NotchFrequencies()
                              : std::array<double, AutoNotch::kMaxNotches>{};
    }

private:
    struct Biquad {
        float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        float z1 = 0, z2 = 0;
        float Run(float x);
        void Clear() { z1 = z2 = 0; }
    };

    std::size_t ProcessChunk(const Sample* in, std::size_t count, float* out);
    // From the mode filter's output in filtered_ to audio at the output rate.
    std::size_t FinishChunk(std::size_t count, float* out);
    // The most channel-rate samples whose audio fits in `room`.
    std::size_t ChannelSamplesFitting(std::size_t room) const;
    void DesignModeFilter();
    void ResetDetector();
    void Detect(std::size_t count);

    double inputRate_;
    double outputRate_;
    double channelRate_;
    std::size_t maxInputBlock_;
    DemodSettings settings_;

    Nco mixer_;
    FirFilter decimator_;
    FirFilter modeFilter_;
    Nco bfo_;
    Agc agc_;
    Resampler resampler_;

    std::vector<Sample> mixed_;
    std::vector<Sample> channel_;
    std::vector<Sample> filtered_;
    std::vector<float> audio_;
    std::vector<float> designRe_;
    std::vector<float> designIm_;
    bool complexModeTaps_ = false;

    // Detector state.
    float amDcCoefficient_;
    float amDc_ = 0;
    bool amDcPrimed_ = false;
    Sample fmPrevious_{0, 0};
    float fmScale_;
    float deemphasisCoefficient_;
    float deemphasisGain_;
    float deemphasis_ = 0;
    Biquad fmLowPass1_, fmLowPass2_, fmHighPass_;

    // The receiver's tools (see DemodSettings), each in its own file.
    void ApplyReceiverTools(const DemodSettings& previous);
    bool NotchApplies() const;
    void BlankImpulses(std::size_t count);
    void NotchAudio(std::size_t count);
    void ReduceNoise(std::size_t count);
    void GateAudio(std::size_t count);
    double ToolsLatencySeconds() const;

    SignalMeter meter_{channelRate_};
    Squelch squelch_{channelRate_};
    NoiseBlanker blanker_{inputRate_};
    NoiseReduction noiseReduction_{channelRate_};
    AutoNotch notch_{channelRate_};
    double noiseBandwidthHz_ = 0;
};

}  // namespace quendal::dsp

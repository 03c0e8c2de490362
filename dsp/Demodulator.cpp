/*
 * Turns a band of complex samples into audio for one receiver. A block is mixed so that the wanted
 * frequency lands on zero, decimated to the channel rate, filtered to the mode's width, detected,
 * levelled by the AGC and resampled to the audio rate. Process runs that whole chain;
 * ProcessFiltered enters after the mode filter with samples filtered elsewhere, and both end in
 * FinishChunk, so they share the detector, AGC and resampler state. Apply corrects the requested
 * settings and redesigns or resets just the stages a change touches. The free functions hold the
 * rate and width rules that the constructor and the Channelizer build on.
 */
#include "dsp/Demodulator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <stdexcept>
#include <string>

#include "dsp/FilterDesign.hpp"

namespace quendal::dsp {
namespace {

// Each list must stay in ascending order: Apply takes its first and last entries as the limits of
// the width.
constexpr std::array kAmWidths{3000.0, 4000.0, 5000.0, 6000.0, 8000.0, 10000.0};
constexpr std::array kSsbWidths{1800.0, 2100.0, 2400.0, 2700.0, 3000.0, 3600.0};
constexpr std::array kCwWidths{100.0, 200.0, 300.0, 500.0, 800.0, 1000.0};
constexpr std::array kFmWidths{8000.0, 10000.0, 12000.0, 15000.0};

// The channel rate is the input rate divided down to the nearest rate at or
// above this; it carries the widest filter (FM 15 kHz) with room to spare.
constexpr double kChannelRateTarget = 24000.0;
constexpr double kWidestFilterHz = 15000.0;
// Both attenuations feed a filter's length and its Kaiser beta, so a length and its window must be
// taken from the same constant.
constexpr double kDecimatorAttenuationDb = 80.0;
constexpr double kModeFilterAttenuationDb = 70.0;
// The longest mode filter: CW 100 Hz with a 50 Hz transition at 24 kHz.
constexpr double kNarrowestTransitionHz = 50.0;

constexpr double kAmDcCornerHz = 20.0;
// NFM: frequency deviation that gives full-scale audio, de-emphasis of
// 6 dB/octave above 300 Hz, audio band 300..3000 Hz.
constexpr double kFmFullScaleDeviationHz = 5000.0;
constexpr double kFmDeemphasisSeconds = 530e-6;
constexpr double kFmAudioLowHz = 300.0;
constexpr double kFmAudioHighHz = 3000.0;

// The width of a mode filter's slope, which sets its length: the narrower the slope, the more
// taps.
double TransitionHz(DemodMode mode, double width) {
    switch (mode) {
        case DemodMode::AM:
            return 1000.0;
        case DemodMode::USB:
        case DemodMode::LSB:
            return 200.0;
        case DemodMode::CW:
            // Half the width, within limits: 100 Hz gives 50, 300 gives 150, and 500 would give
            // 250 but is held at 200.
            return std::clamp(width / 2.0, kNarrowestTransitionHz, 200.0);
        case DemodMode::FM:
            return 1000.0;
    }
    // Reached for a value that is none of the enumerators, which a cast can produce.
    return 1000.0;
}

constexpr double kMinInputRate = 24000.0;
constexpr double kMinOutputRate = 8000.0;
constexpr double kMaxRate = 10e6;

// The finite check turns away NaN and infinity, and the upper limit keeps an accepted rate well
// within an int, to which the constructor later converts it.
bool IsWholeRate(double rate, double minimum) {
    return std::isfinite(rate) && rate >= minimum && rate <= kMaxRate && rate == std::floor(rate);
}

// Hands the rate back so that the constructor can check it inside its initialiser list.
double WholeRate(double rate, double minimum, const char* what) {
    if (!IsWholeRate(rate, minimum)) {
        throw std::invalid_argument(std::string("Demodulator: the ") + what +
                                    " rate must be a whole number of Hz from " +
                                    std::to_string(static_cast<int>(minimum)));
    }
    return rate;
}

// 2400000 Hz divides by 100 into 24000 and passes; 2048000 Hz divides by 85 into 24094.1 and
// fails. The resampler takes its rates as integers, so a fraction would put the audio rate
// slightly off.
bool DividesIntoWholeChannelRate(double inputRate) {
    const double channelRate = inputRate / static_cast<double>(ChannelDecimation(inputRate));
    return channelRate == std::floor(channelRate);
}

double ChannelRateFor(double inputRate) {
    if (!DividesIntoWholeChannelRate(inputRate)) {
        throw std::invalid_argument(
            "Demodulator: the input rate must divide into a whole channel rate");
    }
    return inputRate / static_cast<double>(ChannelDecimation(inputRate));
}

// Low-pass ahead of the decimation: passes the widest channel and its
// transition, stops whatever would alias onto it.
std::size_t DecimatorLength(double inputRate) {
    const std::size_t decimation = ChannelDecimation(inputRate);
    // Below 48000 Hz nothing is decimated, and a single tap, left at 1 by the constructor, passes
    // the samples on unchanged.
    if (decimation == 1) {
        return 1;
    }
    const double channelRate = inputRate / static_cast<double>(decimation);
    // 7500 + 500 = 8000 Hz must pass. At a channel rate of 24000 the slope may then be 24000 -
    // 16000 = 8000 Hz wide: what lies between 8000 and 16000 Hz folds onto 8000 and above, outside
    // the channel.
    const double passEdge = kWidestFilterHz / 2.0 + TransitionHz(DemodMode::FM, 0) / 2.0;
    const double transition = channelRate - 2.0 * passEdge;
    return KaiserLength(kDecimatorAttenuationDb, transition / inputRate);
}

// Second-order sections after the cookbook formulas (Q = 1/sqrt(2) unless given).
void DesignBiquad(float& b0, float& b1, float& b2, float& a1, float& a2, bool highPass,
                  double cornerHz, double sampleRate, double q) {
    // The corner as an angle per sample; it must lie below half the sample rate.
    const double w0 = 2.0 * std::numbers::pi * cornerHz / sampleRate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double cosW0 = std::cos(w0);
    const double a0 = 1.0 + alpha;
    // Sets the gain to 1 in the passband: at DC for the low-pass, at half the sample rate for the
    // high-pass, whose b coefficients add up to zero and so block DC entirely.
    const double edge = highPass ? (1.0 + cosW0) / 2.0 : (1.0 - cosW0) / 2.0;
    // All coefficients are divided by a0, because Biquad::Run has no a0 and takes it as 1.
    b0 = static_cast<float>(edge / a0);
    b1 = static_cast<float>((highPass ? -2.0 : 2.0) * edge / a0);
    b2 = static_cast<float>(edge / a0);
    a1 = static_cast<float>(-2.0 * cosW0 / a0);
    a2 = static_cast<float>((1.0 - alpha) / a0);
}

// A rate as the operator would write it: the shortest text that reads back as it.
std::string RateText(double rate) {
    char text[40];
    // Whole rates are written out in full, as %g with six digits would turn 2400000 into 2.4e+06.
    if (rate == std::floor(rate) && std::fabs(rate) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", rate);
        return text;
    }
    // Seventeen digits are enough for any double to read back exactly, so a finite rate leaves the
    // loop with a faithful text. NaN equals nothing, not even itself, so it runs through to the
    // end and comes out as the library's text for it.
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, rate);
        if (std::strtod(text, nullptr) == rate) {
            break;
        }
    }
    return text;
}

// A fractional rate to ten digits, enough to see it is not whole.
std::string QuotientText(double rate) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", rate);
    return text;
}

}  // namespace

// Truncates, so that the channel rate does not fall below the target: 250000 / 24000 = 10.4 gives
// 10 and a channel rate of 25000. For accepted input rates the channel rate thus lies from 24000
// up to, but not including, 48000.
std::size_t ChannelDecimation(double inputRate) {
    return std::max<std::size_t>(1, static_cast<std::size_t>(inputRate / kChannelRateTarget));
}

// The size of the design buffers and of the mode filter, fixed at construction; DesignModeFilter
// cuts longer designs down to it.
std::size_t MaxModeFilterTaps() {
    return KaiserLength(kModeFilterAttenuationDb, kNarrowestTransitionHz / kChannelRateTarget);
}

// Returns the reason for refusing a pair of rates, or nothing when both will do. The first failed
// check gives the text, the source rate's before the output's.
std::optional<std::string> ReceiverRateRefusal(double sourceRate, double outputRate) {
    const std::string minimum = RateText(kMinInputRate);
    if (!std::isfinite(sourceRate)) {
        return "The demodulator needs a whole sample rate of at least " + minimum +
               " Hz; this source's rate is not a number.";
    }
    // Only whole rates over the limit end here; a fractional one falls through to the next check,
    // which asks for a whole rate.
    if (sourceRate > kMaxRate && sourceRate == std::floor(sourceRate)) {
        return "The demodulator takes sample rates up to " + RateText(kMaxRate) +
               " Hz; this source has " + RateText(sourceRate) + " Hz.";
    }
    if (!IsWholeRate(sourceRate, kMinInputRate)) {
        return "The demodulator needs a whole sample rate of at least " + minimum +
               " Hz; this source has " + RateText(sourceRate) + " Hz.";
    }
    // Must follow the range checks: ChannelDecimation converts the quotient to an integer, which
    // is undefined for NaN or a value out of range.
    if (!DividesIntoWholeChannelRate(sourceRate)) {
        const auto decimation = static_cast<double>(ChannelDecimation(sourceRate));
        return "The demodulator divides the sample rate by " + RateText(decimation) +
               " and needs whole hertz after that; this source has " + RateText(sourceRate) +
               " Hz, which gives " + QuotientText(sourceRate / decimation) + " Hz.";
    }
    if (!IsWholeRate(outputRate, kMinOutputRate)) {
        return "The demodulator needs a whole audio rate of " + RateText(kMinOutputRate) + " to " +
               RateText(kMaxRate) + " Hz, not " + RateText(outputRate) + " Hz.";
    }
    return std::nullopt;
}

// The span points at constants that last as long as the program, so a caller may keep it.
std::span<const double> FilterWidths(DemodMode mode) {
    switch (mode) {
        case DemodMode::AM:
            return kAmWidths;
        case DemodMode::USB:
        case DemodMode::LSB:
            return kSsbWidths;
        case DemodMode::CW:
            return kCwWidths;
        case DemodMode::FM:
            return kFmWidths;
    }
    return kAmWidths;
}

// Each default is also an entry of the mode's list in FilterWidths; keep the two in step.
double DefaultFilterWidth(DemodMode mode) {
    switch (mode) {
        case DemodMode::AM:
            return 6000.0;
        case DemodMode::USB:
        case DemodMode::LSB:
            return 2700.0;
        case DemodMode::CW:
            return 500.0;
        case DemodMode::FM:
            return 12000.0;
    }
    return 6000.0;
}

std::string_view ModeName(DemodMode mode) {
    switch (mode) {
        case DemodMode::AM:
            return "AM";
        case DemodMode::USB:
            return "USB";
        case DemodMode::LSB:
            return "LSB";
        case DemodMode::CW:
            return "CW";
        case DemodMode::FM:
            return "FM";
    }
    return "AM";
}

// Compares with ModeName's own texts, so the two cannot drift apart, and the match is exact: "am"
// finds nothing. A new mode must be added to this list to be found.
std::optional<DemodMode> ModeFromName(std::string_view name) {
    for (DemodMode mode :
         {DemodMode::AM, DemodMode::USB, DemodMode::LSB, DemodMode::CW, DemodMode::FM}) {
        if (ModeName(mode) == name) {
            return mode;
        }
    }
    return std::nullopt;
}

double FilterWidthForPassband(DemodMode mode, double passbandHz) {
    // Written as a negation so that NaN, for which each comparison is false, gets the default
    // along with zero and negative values.
    if (!(passbandHz > 0.0)) {
        return DefaultFilterWidth(mode);
    }
    const std::span<const double> widths = FilterWidths(mode);
    // On a tie the first minimum wins, which is the narrower width: 7000 Hz in AM lies 1000 from
    // both 6000 and 8000 and gives 6000.
    return *std::min_element(widths.begin(), widths.end(), [passbandHz](double a, double b) {
        return std::fabs(a - passbandHz) < std::fabs(b - passbandHz);
    });
}

// Transposed direct form II: two stored values carry the whole history.
float Demodulator::Biquad::Run(float x) {
    const float y = b0 * x + z1;
    // Uses z2 from the previous sample, so it must come before z2 is overwritten.
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

// Sizes every working buffer for the longest input block, those past the decimator for the most it
// can yield from one. The chunks must therefore stay within maxInputBlock_, which Process sees to.
// A rate or block size that will not do throws from the initialisers.
Demodulator::Demodulator(double inputRate, double outputRate, std::size_t maxInputBlock)
    : inputRate_(WholeRate(inputRate, kMinInputRate, "input")),
      outputRate_(WholeRate(outputRate, kMinOutputRate, "output")),
      channelRate_(ChannelRateFor(inputRate)),
      maxInputBlock_(maxInputBlock == 0 ? throw std::invalid_argument(
                                              "Demodulator: the block size must be positive")
                                        : maxInputBlock),
      mixer_(inputRate),
      decimator_(DecimatorLength(inputRate), maxInputBlock, ChannelDecimation(inputRate)),
      modeFilter_(MaxModeFilterTaps(), decimator_.MaxOutput(maxInputBlock)),
      bfo_(channelRate_),
      agc_(channelRate_),
      resampler_(static_cast<int>(std::lround(channelRate_)), static_cast<int>(outputRate),
                 decimator_.MaxOutput(maxInputBlock)),
      mixed_(maxInputBlock),
      channel_(decimator_.MaxOutput(maxInputBlock)),
      filtered_(decimator_.MaxOutput(maxInputBlock)),
      audio_(decimator_.MaxOutput(maxInputBlock)),
      designRe_(MaxModeFilterTaps()),
      designIm_(MaxModeFilterTaps()),
      amDcCoefficient_(static_cast<float>(
          1.0 - std::exp(-2.0 * std::numbers::pi * kAmDcCornerHz / channelRate_))),
      fmScale_(
          static_cast<float>(channelRate_ / (2.0 * std::numbers::pi * kFmFullScaleDeviationHz))),
      deemphasisCoefficient_(
          static_cast<float>(1.0 - std::exp(-1.0 / (kFmDeemphasisSeconds * channelRate_)))),
      // Keeps a 1 kHz tone at the level it had before de-emphasis.
      deemphasisGain_(static_cast<float>(
          std::hypot(1.0, 2.0 * std::numbers::pi * 1000.0 * kFmDeemphasisSeconds))) {
    const std::size_t decimatorLength = DecimatorLength(inputRate);
    std::vector<float> taps(decimatorLength, 1.0f);
    if (decimatorLength > 1) {
        const double decimation = static_cast<double>(ChannelDecimation(inputRate));
        // The cutoff is half the channel rate, in cycles per input sample: decimating by 100 gives
        // 0.005, which is 12 kHz at 2.4 MHz and the middle of the slope DecimatorLength allows
        // for.
        DesignLowPass(taps, 0.5 / decimation, KaiserBeta(kDecimatorAttenuationDb));
    }
    decimator_.SetTaps(taps);

    // The post-detection filters of FM: a 4th-order Butterworth low-pass and
    // a high-pass that removes sub-audible tones and the DC of a mistuning.
    DesignBiquad(fmLowPass1_.b0, fmLowPass1_.b1, fmLowPass1_.b2, fmLowPass1_.a1, fmLowPass1_.a2,
                 false, kFmAudioHighHz, channelRate_, 0.5412);
    // A low-pass section's gain at its corner equals its Q, and 0.5412 * 1.3066 = 0.707, so the
    // pair is 3 dB down at 3000 Hz.
    DesignBiquad(fmLowPass2_.b0, fmLowPass2_.b1, fmLowPass2_.b2, fmLowPass2_.a1, fmLowPass2_.a2,
                 false, kFmAudioHighHz, channelRate_, 1.3066);
    DesignBiquad(fmHighPass_.b0, fmHighPass_.b1, fmHighPass_.b2, fmHighPass_.a1, fmHighPass_.a2,
                 true, kFmAudioLowHz, channelRate_, std::numbers::sqrt2 / 2.0);

    settings_.mode = DemodMode::FM;  // differs, so Apply designs the filter
    Apply(DemodSettings{});
}

// Corrects a copy of the request, compares it with the settings in force and then redoes only what
// changed, so that retuning or a new volume leaves the filter and the detector's state alone.
void Demodulator::Apply(const DemodSettings& requested) {
    DemodSettings next = requested;
    switch (next.mode) {
        case DemodMode::AM:
        case DemodMode::USB:
        case DemodMode::LSB:
        case DemodMode::CW:
        case DemodMode::FM:
            break;
        default:
            next.mode = DemodMode::AM;
    }
    const std::span<const double> widths = FilterWidths(next.mode);
    // Any width between the list's ends is kept, listed or not: 7000 Hz stays in AM, while 6000 Hz
    // in USB becomes 3600. Zero, negative and non-finite widths give the default.
    next.filterWidthHz = std::isfinite(next.filterWidthHz) && next.filterWidthHz > 0.0
                             ? std::clamp(next.filterWidthHz, widths.front(), widths.back())
                             : DefaultFilterWidth(next.mode);
    next.agc = ClampedAgcSettings(next.agc);
    // A volume that is not finite becomes silence rather than a loud default.
    next.volume = std::isfinite(next.volume) ? std::clamp(next.volume, 0.0f, 1.0f) : 0.0f;
    next.cwPitchHz = std::isfinite(next.cwPitchHz)
                         ? std::clamp(next.cwPitchHz, kMinimumCwPitchHz, kMaximumCwPitchHz)
                         : 700.0;
    // The band reaches half the input rate to either side of its centre.
    const double offsetLimit = inputRate_ / 2.0;
    next.channelOffsetHz = std::isfinite(next.channelOffsetHz)
                               ? std::clamp(next.channelOffsetHz, -offsetLimit, offsetLimit)
                               : 0.0;

    const bool modeChanged = next.mode != settings_.mode;
    const bool filterChanged = modeChanged || next.filterWidthHz != settings_.filterWidthHz;
    // ApplyReceiverTools needs the old settings to see which tools were just switched on.
    const DemodSettings previous = settings_;
    settings_ = next;
    // DesignModeFilter reads settings_, so the new settings must be in place by now.
    if (filterChanged) {
        DesignModeFilter();
    }
    // A change of width alone keeps the detector and the AGC running, whereas another mode would
    // misread what the old one left behind.
    if (modeChanged) {
        ResetDetector();
        agc_.Reset();
    }
    // Negative, because the mixer has to bring the channel down to zero: an offset of +25000 Hz is
    // mixed with -25000.
    mixer_.SetFrequency(-settings_.channelOffsetHz);
    bfo_.SetFrequency(settings_.cwPitchHz);
    agc_.Apply(settings_.agc);
    // Comes after the filter's design, as it measures the noise bandwidth from those taps. It also
    // corrects the tools' fields, which settings_ still holds as requested.
    ApplyReceiverTools(previous);
}

void Demodulator::DesignModeFilter() {
    const double width = settings_.filterWidthHz;
    // A slope of 50 Hz takes more taps at a channel rate above 24 kHz than the buffers hold; the
    // length then stops at their size and the slope comes out wider.
    const std::size_t length = std::min(
        KaiserLength(kModeFilterAttenuationDb, TransitionHz(settings_.mode, width) / channelRate_),
        designRe_.size());
    const std::span<float> re(designRe_.data(), length);
    const std::span<float> im(designIm_.data(), length);
    // The cutoff is half the width because the low-pass covers both sides of zero: 6000 Hz in AM
    // passes -3000..3000.
    DesignLowPass(re, width / 2.0 / channelRate_, KaiserBeta(kModeFilterAttenuationDb));
    complexModeTaps_ = settings_.mode == DemodMode::USB || settings_.mode == DemodMode::LSB;
    if (complexModeTaps_) {
        // USB passes from kSsbLowCutHz up to that plus the width; LSB is its mirror image below
        // zero. Only a filter with complex taps can pass one side alone.
        const double centre = kSsbLowCutHz + width / 2.0;
        ShiftToBandPass(re, im,
                        (settings_.mode == DemodMode::USB ? centre : -centre) / channelRate_);
        modeFilter_.SetTaps(re, im);
    } else {
        modeFilter_.SetTaps(re);
    }
}

// Forgets what the detectors carry from sample to sample. Clearing amDcPrimed_ makes the next AM
// sample set the carrier level afresh.
void Demodulator::ResetDetector() {
    amDc_ = 0;
    amDcPrimed_ = false;
    fmPrevious_ = Sample(0, 0);
    deemphasis_ = 0;
    fmLowPass1_.Clear();
    fmLowPass2_.Clear();
    fmHighPass_.Clear();
}

// Chains the upper bounds of the two stages that change the rate; the others yield one sample for
// each they take.
std::size_t Demodulator::MaxOutput(std::size_t inputCount) const {
    return resampler_.MaxOutput(decimator_.MaxOutput(inputCount));
}

// Each delay is divided by the rate its stage runs at: 240 samples are 0.1 ms at an input rate of
// 2.4 MHz but 10 ms at a channel rate of 24 kHz.
double Demodulator::LatencySeconds() const {
    return decimator_.DelaySamples() / inputRate_ +
           (modeFilter_.DelaySamples() + static_cast<double>(agc_.DelaySamples())) / channelRate_ +
           resampler_.DelaySeconds() + ToolsLatencySeconds();
}

std::size_t Demodulator::ChannelSamplesFitting(std::size_t room) const {
    // MaxFilteredOutput(n) = ceil(n * up / down) + 1.
    const auto up = static_cast<std::size_t>(resampler_.Interpolation());
    const auto down = static_cast<std::size_t>(resampler_.Decimation());
    // The bound solved for n, rounded down. With up 2 and down 1, a room of 101 gives 100 / 2 = 50
    // samples, which yield at most 101. A room of 0 or 1 fits none, and the test also keeps room -
    // 1 from wrapping.
    return room > 1 ? (room - 1) * down / up : 0;
}

// Takes no more input than `out` has room for; the rest of `in` is left unprocessed, and the
// return value counts audio samples, not input.
std::size_t Demodulator::Process(std::span<const Sample> in, std::span<float> out) {
    std::size_t count =
        std::min(in.size(), ChannelSamplesFitting(out.size()) * decimator_.Decimation());
    const Sample* at = in.data();
    std::size_t written = 0;
    while (count > 0) {
        // Longer blocks go through in pieces, since mixed_ holds maxInputBlock_ samples. The
        // stages keep their state between pieces, so the audio runs on across the joins.
        const std::size_t chunk = std::min(count, maxInputBlock_);
        written += ProcessChunk(at, chunk, out.data() + written);
        at += chunk;
        count -= chunk;
    }
    return written;
}

std::size_t Demodulator::ProcessChunk(const Sample* in, std::size_t count, float* out) {
    mixer_.Mix(in, count, mixed_.data());
    // Ahead of the decimator, while an impulse is still only a few samples long; the filters would
    // spread it over their whole length.
    BlankImpulses(count);
    const std::size_t channelCount = decimator_.Process(mixed_.data(), count, channel_.data());
    modeFilter_.Process(channel_.data(), channelCount, filtered_.data());
    return FinishChunk(channelCount, out);
}

// The part common to both paths, from filtered_ to audio. The tools work in place on audio_ at the
// channel rate, and their order matters, as each of them notes.
std::size_t Demodulator::FinishChunk(std::size_t count, float* out) {
    meter_.Process(filtered_.data(), count);
    Detect(count);
    NotchAudio(count);
    agc_.Process({audio_.data(), count});
    ReduceNoise(count);
    GateAudio(count);
    const std::size_t written = resampler_.Process(audio_.data(), count, out);
    // The square gives the control a more even feel: half volume is a gain of 0.25, about -12 dB.
    // Muting only zeroes the gain, so the AGC and the detector keep following the signal.
    const float gain = settings_.muted ? 0.0f : settings_.volume * settings_.volume;
    for (std::size_t i = 0; i < written; ++i) {
        out[i] = std::clamp(out[i] * gain, -1.0f, 1.0f);
    }
    return written;
}

// Takes samples at the channel rate that are already mixed and filtered, so the mixer, the noise
// blanker, the decimator and the mode filter are passed over.
std::size_t Demodulator::ProcessFiltered(std::span<const Sample> filtered, std::span<float> audio) {
    filtered = filtered.first(std::min(filtered.size(), ChannelSamplesFitting(audio.size())));
    std::size_t written = 0;
    while (!filtered.empty()) {
        const std::size_t chunk = std::min(filtered.size(), filtered_.size());
        // FinishChunk's meter, detector and squelch all read filtered_, so the samples must be
        // copied there first.
        std::copy_n(filtered.begin(), chunk, filtered_.begin());
        written += FinishChunk(chunk, audio.data() + written);
        filtered = filtered.subspan(chunk);
    }
    return written;
}

// Clears the history of stages that ProcessFiltered passes over, so that they do not resume with
// samples from before.
void Demodulator::ResetFrontEnd() {
    decimator_.Reset();
    modeFilter_.Reset();
    blanker_.Reset();
}

void Demodulator::Detect(std::size_t count) {
    const Sample* x = filtered_.data();
    float* audio = audio_.data();
    switch (settings_.mode) {
        case DemodMode::AM:
            for (std::size_t i = 0; i < count; ++i) {
                const float envelope = std::abs(x[i]);
                // Starts the average at the first envelope. From zero, a steady carrier would come
                // through as a thump that dies away over some 8 ms, the time constant of the 20 Hz
                // corner.
                if (!amDcPrimed_) {
                    amDc_ = envelope;
                    amDcPrimed_ = true;
                }
                amDc_ += amDcCoefficient_ * (envelope - amDc_);
                audio[i] = envelope - amDc_;
            }
            break;
        case DemodMode::USB:
        case DemodMode::LSB:
            for (std::size_t i = 0; i < count; ++i) {
                // The filter has left one sideband only, so the real part is the audio: a
                // component 1000 Hz from the carrier becomes a 1000 Hz tone.
                audio[i] = x[i].real();
            }
            break;
        case DemodMode::CW:
            for (std::size_t i = 0; i < count; ++i) {
                // A carrier tuned to zero has no pitch of its own; the oscillator lifts it to
                // cwPitchHz.
                audio[i] = (x[i] * bfo_.Next()).real();
            }
            bfo_.Renormalise();
            break;
        case DemodMode::FM:
            for (std::size_t i = 0; i < count; ++i) {
                // The phase step between two samples is the frequency. At 24 kHz, 2500 Hz turns
                // 0.654 rad per sample, and fmScale_ makes that 0.5, half of full scale.
                const float frequency = std::arg(x[i] * std::conj(fmPrevious_)) * fmScale_;
                // Kept across chunks, so that the first step of the next one is measured from the
                // last sample of this one.
                fmPrevious_ = x[i];
                deemphasis_ += deemphasisCoefficient_ * (frequency - deemphasis_);
                const float band = fmHighPass_.Run(fmLowPass2_.Run(fmLowPass1_.Run(deemphasis_)));
                audio[i] = band * deemphasisGain_;
            }
            break;
    }
}

// --- The receiver's tools ---

void Demodulator::ApplyReceiverTools(const DemodSettings& previous) {
    DemodSettings& next = settings_;
    next.squelchDbfs = std::isfinite(next.squelchDbfs)
                           ? std::clamp(next.squelchDbfs, kMeterFloorDbfs, 20.0)
                           : DemodSettings{}.squelchDbfs;
    next.noiseBlankerThreshold =
        std::isfinite(next.noiseBlankerThreshold)
            ? std::clamp(next.noiseBlankerThreshold, NoiseBlanker::kMinThreshold,
                         NoiseBlanker::kMaxThreshold)
            : DemodSettings{}.noiseBlankerThreshold;
    next.noiseReductionLevel = std::isfinite(next.noiseReductionLevel)
                                   ? std::clamp(next.noiseReductionLevel, 0.0f, 1.0f)
                                   : DemodSettings{}.noiseReductionLevel;

    // A bandwidth of zero means none has been measured yet, so the meter, squelch and notch get
    // their ranges even if the settings equal the previous ones.
    const bool firstTime = noiseBandwidthHz_ == 0.0;
    if (firstTime || next.mode != previous.mode || next.filterWidthHz != previous.filterWidthHz) {
        // The mode filter's equivalent noise bandwidth: its taps' energy (the
        // passband gain is 1) times the rate.
        const bool ssb = next.mode == DemodMode::USB || next.mode == DemodMode::LSB;
        // An ideal 6000 Hz filter at 24 kHz has a tap energy of 0.25, and 0.25 * 24000 gives back
        // 6000 Hz.
        double energy = 0.0;
        for (std::size_t n = 0; n < modeFilter_.TapCount(); ++n) {
            energy += static_cast<double>(designRe_[n]) * designRe_[n];
            // designIm_ is written for SSB only and otherwise still holds an older filter's taps,
            // which must not count.
            if (ssb) {
                energy += static_cast<double>(designIm_[n]) * designIm_[n];
            }
        }
        noiseBandwidthHz_ = energy * channelRate_;
        meter_.Reset();  // the next block gives the new filter's reading at once
        squelch_.SetBandwidthHz(next.filterWidthHz);
        // The audio the notch searches: what the mode's filter passes.
        notch_.SetSearchRange(ssb ? kSsbLowCutHz / 2.0 : 50.0,
                              ssb ? kSsbLowCutHz + next.filterWidthHz : next.filterWidthHz / 2.0);
    }
    squelch_.SetThresholdDbfs(next.squelchDbfs);
    blanker_.SetThreshold(next.noiseBlankerThreshold);
    noiseReduction_.SetLevel(next.noiseReductionLevel);
    // A tool switched on starts afresh, not from what it held when last on.
    if (next.squelch && !previous.squelch) {
        squelch_.Reset();
    }
    if (next.noiseBlanker && !previous.noiseBlanker) {
        blanker_.Reset();
    }
    // The noise reduction starts afresh with a new filter too: the noise's
    // spectrum is another, and the minimum it tracks would take 1.5 s to
    // rise to it.
    if (next.noiseReduction && (!previous.noiseReduction || next.mode != previous.mode ||
                                next.filterWidthHz != previous.filterWidthHz)) {
        noiseReduction_.Reset();
    }
    // A new width in the same mode changes only the search range, and the notch keeps what it has
    // found.
    if (next.autoNotch && (!previous.autoNotch || next.mode != previous.mode)) {
        notch_.Reset();
    }
}

// A CW signal is itself a steady tone, which the notch would take out.
bool Demodulator::NotchApplies() const {
    return settings_.autoNotch &&
           (settings_.mode == DemodMode::AM || settings_.mode == DemodMode::USB ||
            settings_.mode == DemodMode::LSB);
}

void Demodulator::BlankImpulses(std::size_t count) {
    if (settings_.noiseBlanker) {
        blanker_.Process(mixed_.data(), count);
    }
}

void Demodulator::NotchAudio(std::size_t count) {
    // Before the AGC, so that a heterodyne does not set its gain.
    if (NotchApplies()) {
        notch_.Process(audio_.data(), count);
    }
}

void Demodulator::ReduceNoise(std::size_t count) {
    // After the AGC, so that taking the noise away leaves the signal's level
    // where the AGC put it.
    if (settings_.noiseReduction) {
        noiseReduction_.Process(audio_.data(), count);
    }
}

void Demodulator::GateAudio(std::size_t count) {
    // After the AGC, so that its gain cannot undo the fade; before the
    // resampler, whose filter smooths the fade's edges further.
    if (settings_.squelch) {
        squelch_.Process(filtered_.data(), audio_.data(), count);
    }
}

// Counts a tool only while it is on, so the total changes when one is switched. The blanker's
// delay is in input samples, the noise reduction's in channel samples.
double Demodulator::ToolsLatencySeconds() const {
    double seconds = 0.0;
    if (settings_.noiseBlanker) {
        seconds += static_cast<double>(blanker_.DelaySamples()) / inputRate_;
    }
    if (settings_.noiseReduction) {
        seconds += static_cast<double>(noiseReduction_.LatencySamples()) / channelRate_;
    }
    return seconds;
}

}  // namespace quendal::dsp

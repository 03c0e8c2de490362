#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/Demodulator.hpp"
#include "dsp/Nco.hpp"
#include "dsp/Sample.hpp"

namespace quendal::dsp {

// The shared channelizer's transforms for an input rate: one forward
// transform of bandBins over the band every `hop` input samples (overlap-save,
// the overlap holding the longest mode filter), and for each channel an
// inverse transform of channelBins at the channel rate, whose last channelHop
// samples (20 ms) are the channel's new block. bandBins = decimation *
// channelBins, hop = decimation * channelHop.
struct ChannelizerGeometry {
    std::size_t decimation = 1;
    std::size_t channelBins = 0;
    std::size_t channelHop = 0;
    std::size_t bandBins = 0;
    std::size_t hop = 0;
};
ChannelizerGeometry ChannelizerGeometryFor(double inputRate);

// How a channel's band reaches it: mixed and decimated from the full-rate
// band by its own oscillator and filters (Direct), or as its bins of the
// channelizer's shared transform (Shared).
enum class ChannelPath { Direct, Shared };

// One listener in the band: its own frequency (DemodSettings::channelOffsetHz
// from the band's centre, any hertz inside it), mode, filter, AGC, squelch,
// noise blanker, noise reduction, notch and meter, giving audio at the output
// rate. The demodulator's chain does the work on either path; the shared path
// replaces its mixer, decimator and mode filter by the channelizer's bins
// (the same mode filter, applied as a spectrum) and a small oscillator at the
// channel rate that puts the carrier on 0 Hz to the hertz.
//
// Made (and allocated) on any thread, then run on one: Apply and Process
// allocate nothing. On its own it runs the direct path; inside a Channelizer
// the channelizer chooses the path and fills Audio().
class Channel {
public:
    // As the Demodulator: whole rates, inputRate >= 24000, outputRate >=
    // 8000; `maxBlock` is the longest band block a Channelizer hands it.
    explicit Channel(double inputRate, double outputRate = 48000, std::size_t maxBlock = 8192);

    // Between blocks, on the thread that runs it; clamped as the
    // Demodulator clamps.
    void Apply(const DemodSettings& settings);
    const DemodSettings& Settings() const { return demodulator_.Settings(); }

    // The direct path: demodulates the band into `audio`, as much of it as
    // `audio` has room for (all of it with MaxOutput(band.size())); returns
    // the audio samples written. Never throws.
    std::size_t Process(std::span<const Sample> band, std::span<float> audio);
    std::size_t MaxOutput(std::size_t bandCount) const { return demodulator_.MaxOutput(bandCount); }

    // The audio the channelizer's last Process made for this channel.
    std::span<const float> Audio() const { return {audio_.data(), audioCount_}; }
    ChannelPath Path() const { return path_; }

    double InputRate() const { return demodulator_.InputRate(); }
    double OutputRate() const { return demodulator_.OutputRate(); }
    double ChannelRate() const { return demodulator_.ChannelRate(); }
    std::size_t MaxBlock() const { return maxBlock_; }
    // From a band sample to its audio on the current path, at most: on the
    // shared path the wait for the block to fill is included.
    double LatencySeconds() const;
    // The chain's readings: meter, squelch, blanker, notches.
    const Demodulator& Demodulation() const { return demodulator_; }

private:
    friend class Channelizer;

    // The channelizer's side: its channel-rate samples for one block, still
    // off by the residual (in place), are shifted onto 0 Hz and demodulated
    // into Audio().
    void TakeShared(std::span<Sample> channel);
    void SetPath(ChannelPath path);

    double inputRate_;
    std::size_t maxBlock_;
    ChannelizerGeometry geometry_;
    Demodulator demodulator_;
    ChannelPath path_ = ChannelPath::Direct;

    // The shared path: the bin nearest the channel's frequency, the rest of
    // the way (at most half a bin) done by `residual_` at the channel rate,
    // and the mode filter's spectrum centred on the carrier, `response_`
    // (channelBins, index j mod channelBins for bin offset j), non-zero over
    // the offsets responseLow_..responseHigh_. Designed by the channelizer
    // whenever the filter or the residual changes.
    std::int64_t bin_ = 0;
    double residualHz_ = 0.0;
    Nco residual_;
    std::vector<Sample> response_;
    std::int64_t responseLow_ = 0;
    std::int64_t responseHigh_ = -1;
    bool responseStale_ = true;

    std::vector<float> audio_;
    std::size_t audioCount_ = 0;
};

}  // namespace quendal::dsp

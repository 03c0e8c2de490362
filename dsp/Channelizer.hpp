#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "dsp/Channel.hpp"
#include "dsp/Sample.hpp"

namespace quendal::dsp {

// The band's channels and what feeds them. The first few channels take the
// direct path (each mixes and decimates the full-rate band itself, as the
// demodulator always has); from there on the shared path, whose cost per
// channel does not grow with the input rate: one forward transform of the
// band per block (overlap-save), and per channel its bins around its
// frequency times its mode filter's spectrum, a small inverse transform at
// the channel rate and a small oscillator for the rest of the way to the
// hertz. A channel with the noise blanker on takes the direct path while it
// is on: the blanker needs the full-rate stream.
//
// Everything is made in the constructor; Insert, Remove, a channel's Apply
// and Process allocate nothing, so all run on the DSP thread between blocks.
// Channels are made and freed elsewhere and handed over whole: the owner
// builds a Channel on its own thread, passes it to the DSP thread, which
// Inserts it, and takes back what Remove returns to free it off that thread.
// A channel's path stays as it was given while it lives (but for the noise
// blanker), so adding and removing others never breaks its audio.
class Channelizer {
public:
    // The channelizer starts to pay from this many channels on (measured,
    // bench_channels): the first ones before it take the direct path.
    static constexpr std::size_t kDefaultDirectChannels = 1;

    // As the Demodulator: whole rates, inputRate >= 24000. `capacity`
    // channels at most; `maxBlock` the longest band block Process takes;
    // `directChannels` how many take the direct path before the shared one.
    Channelizer(double inputRate, double outputRate, std::size_t maxBlock, std::size_t capacity,
                std::size_t directChannels = kDefaultDirectChannels);
    ~Channelizer();
    Channelizer(const Channelizer&) = delete;
    Channelizer& operator=(const Channelizer&) = delete;

    // Takes the channel (leaving `channel` empty) into a free slot and
    // returns the slot; nothing when every slot is taken or the channel was
    // made for another input rate or a shorter block (then `channel` stays).
    std::optional<std::size_t> Insert(std::unique_ptr<Channel>& channel);
    // Hands the slot's channel back (empty for an empty slot).
    std::unique_ptr<Channel> Remove(std::size_t slot);
    // The slot's channel, for its Apply and its readings; nullptr if empty.
    Channel* At(std::size_t slot) const;

    // Runs every channel over the band: up to MaxBlock() samples, returning
    // how many it took (all of a block no longer than that). Each channel's
    // Audio() then holds what it made of them.
    std::size_t Process(std::span<const Sample> band);

    std::size_t Capacity() const { return slots_.size(); }
    std::size_t ChannelCount() const { return channelCount_; }
    std::size_t MaxBlock() const { return maxBlock_; }
    const ChannelizerGeometry& Geometry() const { return geometry_; }
    double BinHz() const { return inputRate_ / static_cast<double>(geometry_.bandBins); }

private:
    void TransformBlock();
    void DesignResponse(Channel& channel);
    void Extract(Channel& channel);

    double inputRate_;
    std::size_t maxBlock_;
    std::size_t directLimit_;
    ChannelizerGeometry geometry_;
    std::vector<std::unique_ptr<Channel>> slots_;
    // Which channels the direct path was given to when inserted.
    std::vector<bool> givenDirect_;
    std::size_t channelCount_ = 0;
    std::size_t directGiven_ = 0;
    std::size_t sharedCount_ = 0;

    // The band: the overlap then the block being filled (`filled_` of hop).
    Sample* window_;
    Sample* spectrum_;
    std::size_t filled_ = 0;
    // Where the window starts, as a sample count modulo bandBins: the phase
    // of a channel's bin shift at the block's first sample.
    std::uint64_t windowStart_ = 0;
    // A channel's bins, and their inverse transform; the bins stay zero
    // between channels but for those a channel writes.
    Sample* channelBins_;
    Sample* channelSamples_;
    // A mode filter's taps at the channel rate and their spectrum.
    Sample* designTaps_;
    Sample* designSpectrum_;
    std::vector<Sample> block_;
    void* bandPlan_;
    void* channelPlan_;
    void* designPlan_;
};

}  // namespace quendal::dsp

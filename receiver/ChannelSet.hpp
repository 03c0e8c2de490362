#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dsp/AudioSink.hpp"
#include "dsp/Demodulator.hpp"
#include "dsp/Sample.hpp"
#include "dsp/SpscRing.hpp"

namespace quendal::dsp {
class Channel;
class Channelizer;
}  // namespace quendal::dsp

namespace quendal::receiver {

// A channel of the pipeline, for as long as it lives; channel 1 is the
// receiver's own (its audio goes to the sound output, and unless the operator
// chooses otherwise to the audio recorder and UDP audio) and lives as long as
// the pipeline.
using ChannelId = std::uint32_t;
inline constexpr ChannelId kFirstChannel = 1;

// Where a channel is heard in the stereo sound output.
enum class OutputSide : std::uint8_t { Both, Left, Right };

// How a channel's audio goes to the sound output.
struct ChannelSinks {
    // Mixed into the sound output with channel 1's audio.
    bool soundOutput = false;
    // Its gain there (its own volume) and its side.
    float outputGain = 1.0F;
    OutputSide side = OutputSide::Both;

    bool operator==(const ChannelSinks&) const = default;
};

// A channel's audio and readings for a reader on another thread (a later
// front): after every block the DSP thread writes the channel's audio into a
// lock-free ring, never waiting; what finds the ring full is dropped and
// counted. One reader at a time.
class ChannelTap {
public:
    // About a third of a second at 48 kHz.
    static constexpr std::size_t kTapSamples = 16384;

    ChannelTap();

    std::size_t Read(float* out, std::size_t count) { return ring_.Read(out, count); }
    std::size_t Available() const { return ring_.Available(); }
    std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
    // The samples the channel has made since it started.
    std::uint64_t Produced() const { return produced_.load(std::memory_order_relaxed); }
    // The channel's passband power after its latest block, in dBFS.
    double PassbandPowerDbfs() const { return passbandDbfs_.load(std::memory_order_relaxed); }
    bool SquelchOpen() const { return squelchOpen_.load(std::memory_order_relaxed); }

private:
    friend class ChannelSet;

    // DSP thread.
    void Take(std::span<const float> audio, const dsp::Demodulator& readings, bool toOutput);

    dsp::SpscRing<float> ring_;
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> produced_{0};
    std::atomic<double> passbandDbfs_{dsp::kMeterFloorDbfs};
    std::atomic<bool> squelchOpen_{true};
    // The DSP thread's: audio waiting to be mixed into the sound output. A
    // channel on the shared path makes its audio in steps of its own, not
    // block for block with channel 1's.
    std::vector<float> mixWaiting_;
    std::size_t mixCount_ = 0;
    // Whether it is in the mix, and its longest block yet: it joins once it
    // holds one such block beyond a step's, and so plays at a steady lag.
    bool mixing_ = false;
    std::size_t longestBlock_ = 0;
};

// The pipeline's channels and the channelizer that runs them. The owner's
// thread (the panel's) adds, changes and removes channels; each change is
// made there whole (a new channel allocated, its tap made) and handed to the
// DSP thread through a lock-free ring, taken between blocks; a removed
// channel comes back the same way to be freed on the owner's thread. So the
// DSP thread never allocates or waits, and the other channels play on
// through every change. Channel 1 is on the direct path: its audio and
// latency are the demodulator's own. Each channel also has its own audio
// sinks (the recorder, UDP audio, a front's listeners), attached and detached
// the same way: a detached sink is let go on the owner's thread once the DSP
// thread no longer writes to it.
class ChannelSet {
public:
    // Channel 1 included.
    static constexpr std::size_t kMaxChannels = 512;
    static constexpr std::size_t kMaxSinksPerChannel = 8;

    ChannelSet();
    ~ChannelSet();
    ChannelSet(const ChannelSet&) = delete;
    ChannelSet& operator=(const ChannelSet&) = delete;

    // Owner thread. A further channel, heard at once when a DSP thread runs
    // (otherwise from the next Prepare on); nothing and the reason when
    // there are kMaxChannels or the DSP thread has not taken the last
    // changes yet. With an `audioRate` (whole hertz, 8000 up to the output
    // rate) the channel's audio comes at that rate, for a front that codes it
    // at its own: such a channel is neither mixed into the sound output nor
    // given sinks, which take the output rate.
    std::optional<ChannelId> Add(const dsp::DemodSettings& settings, ChannelSinks sinks,
                                 std::string& error, double audioRate = 0);
    // False for channel 1 (the pipeline's settings set it), a channel that
    // is not there, the sound output for one at its own audio rate, or a
    // full hand-off.
    bool Change(ChannelId id, const dsp::DemodSettings& settings, ChannelSinks sinks);
    bool Remove(ChannelId id);
    // Owner thread: `sink` hears the channel's audio from its next block on.
    // False for a channel not there, a sink attached to it already,
    // kMaxSinksPerChannel attached, a channel at its own audio rate, or a
    // full hand-off.
    bool Attach(ChannelId id, std::shared_ptr<dsp::AudioSink> sink);
    // Hears nothing more from the next block on; false when it was not attached.
    bool Detach(ChannelId id, const dsp::AudioSink* sink);
    // The channel `sink` is attached to; nothing when none.
    std::optional<ChannelId> ChannelOf(const dsp::AudioSink* sink) const;
    // Channel 1's and the others' taps; nullptr for a channel not there.
    std::shared_ptr<ChannelTap> Tap(ChannelId id) const;
    // The channels, channel 1 first.
    std::vector<ChannelId> Channels() const;
    std::optional<dsp::DemodSettings> SettingsOf(ChannelId id) const;

    // Owner thread, while no DSP thread runs: the channelizer for a rate
    // (std::invalid_argument for one it refuses), with channel 1 and every
    // channel added so far. Then DspStarted() before the DSP thread starts
    // and DspStopped() once it has ended.
    void Prepare(double inputRate, double outputRate, std::size_t maxBlock);
    void DspStarted() { dspRuns_ = true; }
    void DspStopped();

    // DSP thread, between blocks: takes the changes handed over, and channel
    // 1's settings.
    void TakeChanges();
    // Channel 1's settings, and its gain and side in the sound output.
    void ApplyFirst(const dsp::DemodSettings& settings, float outputGain = 1.0F,
                    OutputSide side = OutputSide::Both);
    // Runs every channel over the block (at most the prepared maxBlock) and
    // feeds their taps and sinks.
    void Process(std::span<const dsp::Sample> band);
    std::span<const float> FirstAudio() const;
    const dsp::Demodulator& FirstReadings() const;
    // The sound output's stereo frames, interleaved left and right: channel
    // 1's audio with the channels for the sound output mixed in, each at its
    // gain on its side.
    std::span<const float> OutputAudio();
    // The most values OutputAudio gives for one block.
    std::size_t OutputCapacity() const { return mix_.size(); }

private:
    enum class CommandKind : std::uint8_t { Add, Change, Remove, Attach, Detach };
    struct Command {
        CommandKind kind = CommandKind::Add;
        ChannelId id = 0;
        dsp::Channel* channel = nullptr;  // Add: the DSP thread's from then on
        ChannelTap* tap = nullptr;
        ChannelSinks sinks;
        dsp::DemodSettings settings;
        dsp::AudioSink* sink = nullptr;  // Attach, Detach
    };
    // A removed channel, or a detached sink, handed back.
    struct Retired {
        ChannelId id = 0;
        dsp::Channel* channel = nullptr;
        const dsp::AudioSink* sink = nullptr;
    };
    // The owner's record of a channel.
    struct Entry {
        ChannelId id;
        dsp::DemodSettings settings;
        ChannelSinks sinks;
        std::shared_ptr<ChannelTap> tap;
        // 0: the output rate.
        double audioRate = 0;
        bool removing = false;
        std::vector<std::shared_ptr<dsp::AudioSink>> audioSinks;
        // Detached, kept until the DSP thread hands them back.
        std::vector<std::shared_ptr<dsp::AudioSink>> detaching;
    };
    using SinkSlots = std::array<dsp::AudioSink*, kMaxSinksPerChannel>;
    // The DSP thread's, per slot of the channelizer.
    struct Live {
        ChannelId id = 0;
        ChannelTap* tap = nullptr;
        ChannelSinks sinks;
        SinkSlots audioSinks{};
        std::size_t sinkCount = 0;
    };

    bool Send(const Command& command);
    // Owner thread: frees what the DSP thread handed back.
    void FreeRetired();
    std::unique_ptr<dsp::Channel> MakeChannel(const dsp::DemodSettings& settings,
                                              double audioRate) const;
    void Insert(std::unique_ptr<dsp::Channel> channel, ChannelId id, ChannelTap* tap,
                ChannelSinks sinks, const Entry* entry = nullptr);
    void TakeSinkChange(const Command& command, Live& live);
    Entry* Find(ChannelId id);
    const Entry* Find(ChannelId id) const;

    std::vector<Entry> entries_;  // channel 1 first
    ChannelId nextId_ = kFirstChannel + 1;
    bool dspRuns_ = false;
    double inputRate_ = 0;
    double outputRate_ = 0;
    std::size_t maxBlock_ = 0;

    dsp::SpscRing<Command> commands_;
    dsp::SpscRing<Retired> retired_;

    std::unique_ptr<dsp::Channelizer> channelizer_;  // the DSP thread's while it runs
    std::vector<Live> live_;
    std::size_t firstSlot_ = 0;
    float firstGain_ = 1.0F;
    OutputSide firstSide_ = OutputSide::Both;
    std::vector<float> mix_;
};

}  // namespace quendal::receiver

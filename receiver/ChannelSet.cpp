/*
 * Runs a set of receiver channels that an owner can add, change and remove while a DSP thread
 * processes blocks. The owner's record is entries_; the DSP side works from live_, indexed by
 * channelizer slot. While dspRuns_ is set, edits travel as commands through one ring to
 * TakeChanges, and removed channels and detached sinks return through a second ring to
 * FreeRetired, so the DSP side does not free them. Prepare must come first, since it builds the
 * channelizer from entries_; then each block goes through Process and after it OutputAudio, which
 * mixes what the taps have put aside.
 */
#include "receiver/ChannelSet.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/Channel.hpp"
#include "dsp/Channelizer.hpp"

namespace quendal::receiver {
namespace {

// The lowest audio rate a channel of its own rate may have, as the demodulator allows.
constexpr double kMinChannelAudioRate = 8000;

// Changes waiting for the DSP thread: far more than an owner makes between
// two blocks.
constexpr std::size_t kCommandCapacity = 1024;
// A channel's audio waiting to be mixed in: a few of its steps.
constexpr std::size_t kMixWaitingSamples = 8192;
// Removed channels and detached sinks on their way back: as many as can be in flight.
constexpr std::size_t kRetiredCapacity = ChannelSet::kMaxChannels + kCommandCapacity;

struct SideGains {
    float left;
    float right;
};

// A side other than Left or Right gets the gain on both: 0.5 with Right gives {0, 0.5}, with Left
// {0.5, 0}.
SideGains GainsFor(float gain, OutputSide side) {
    return {side == OutputSide::Right ? 0.0F : gain, side == OutputSide::Left ? 0.0F : gain};
}

}  // namespace

ChannelTap::ChannelTap() : ring_(kTapSamples), mixWaiting_(kMixWaitingSamples) {}

// Feeds two separate buffers: ring_ for the tap's reader and mixWaiting_ for OutputAudio. What
// does not fit in ring_ is counted in dropped_, while produced_ counts the whole block, dropped
// samples included.
void ChannelTap::Take(std::span<const float> audio, const dsp::Demodulator& readings,
                      bool toOutput) {
    const std::size_t written = ring_.Write(audio.data(), audio.size());
    if (written < audio.size()) {
        dropped_.fetch_add(audio.size() - written, std::memory_order_relaxed);
    }
    produced_.fetch_add(audio.size(), std::memory_order_relaxed);
    passbandDbfs_.store(readings.PassbandPowerDbfs(), std::memory_order_relaxed);
    squelchOpen_.store(readings.SquelchOpen(), std::memory_order_relaxed);
    longestBlock_ = std::max(longestBlock_, audio.size());
    // Emptied and marked as not mixing, so that a channel switched back to the sound output does
    // not start with stale audio and has to wait to join again.
    if (!toOutput) {
        mixCount_ = 0;
        mixing_ = false;
        return;
    }
    // Takes only what still fits: with 8000 of 8192 samples waiting, a block of 480 adds its first
    // 192.
    const std::size_t taken = std::min(audio.size(), mixWaiting_.size() - mixCount_);
    std::copy_n(audio.begin(), taken, mixWaiting_.begin() + static_cast<std::ptrdiff_t>(mixCount_));
    mixCount_ += taken;
}

ChannelSet::ChannelSet()
    : commands_(kCommandCapacity), retired_(kRetiredCapacity), live_(kMaxChannels) {
    // Add refuses once kMaxChannels entries exist, so entries_ never outgrows this reservation.
    entries_.reserve(kMaxChannels);
    // The first channel exists from the start and stays at the front: Remove refuses its id, and
    // later entries are appended. Its audio rate of 0 stands for the output rate.
    entries_.push_back({kFirstChannel, {}, {}, std::make_shared<ChannelTap>(), 0, false, {}, {}});
}

// Commands and hand-backs carry raw channel pointers that the rings would not free, so they are
// drained here. The DSP thread must have ended before.
ChannelSet::~ChannelSet() {
    DspStopped();
}

// An entry being removed is skipped: to the owner the channel is already gone, although its entry
// still holds the tap and sinks for the DSP thread.
ChannelSet::Entry* ChannelSet::Find(ChannelId id) {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& entry) {
        return entry.id == id && !entry.removing;
    });
    return found == entries_.end() ? nullptr : &*found;
}

const ChannelSet::Entry* ChannelSet::Find(ChannelId id) const {
    return const_cast<ChannelSet*>(this)->Find(id);
}

// Reads the rates and block size that Prepare stores, so it is of use only after Prepare.
std::unique_ptr<dsp::Channel> ChannelSet::MakeChannel(const dsp::DemodSettings& settings,
                                                      double audioRate) const {
    auto channel = std::make_unique<dsp::Channel>(
        inputRate_, audioRate > 0 ? audioRate : outputRate_, maxBlock_);
    channel->Apply(settings);
    return channel;
}

// False means the ring was full and nothing was queued. Callers then leave entries_ as it was, so
// the owner's record does not run ahead of the DSP side.
bool ChannelSet::Send(const Command& command) {
    return commands_.Write(&command, 1) == 1;
}

std::optional<ChannelId> ChannelSet::Add(const dsp::DemodSettings& settings, ChannelSinks sinks,
                                         std::string& error, double audioRate) {
    // Hand-backs are collected before counting, because an entry marked as removing keeps its
    // place until its channel has come back.
    FreeRetired();
    if (entries_.size() >= kMaxChannels) {
        error = "The receiver runs " + std::to_string(kMaxChannels) + " channels already.";
        return std::nullopt;
    }
    // The upper limit applies only once an output rate is known. At 48000, a rate of 12000 passes,
    // while 7999, 12000.5 and 96000 are refused. Sound output is refused because OutputAudio adds
    // samples one for one to channel 1's, which run at the output rate.
    if (audioRate != 0 && (audioRate < kMinChannelAudioRate || audioRate != std::floor(audioRate) ||
                           (outputRate_ > 0 && audioRate > outputRate_) || sinks.soundOutput)) {
        error =
            "A channel's own audio rate must be whole hertz from 8000 up to the output "
            "rate, and such a channel is not heard in the sound output.";
        return std::nullopt;
    }
    const ChannelId id = nextId_;
    auto tap = std::make_shared<ChannelTap>();
    // With no DSP thread running, the entry alone is enough: Prepare builds the channel from it.
    if (dspRuns_) {
        std::unique_ptr<dsp::Channel> channel = MakeChannel(settings, audioRate);
        // The channel stays owned here until the command is queued, so a full ring destroys it on
        // return and uses up no id.
        if (!Send({CommandKind::Add, id, channel.get(), tap.get(), sinks, settings, nullptr})) {
            error = "The receiver has not taken the last changes yet; try again in a moment.";
            return std::nullopt;
        }
        static_cast<void>(channel.release());  // the DSP thread's now
    }
    ++nextId_;
    entries_.push_back({id, settings, sinks, std::move(tap), audioRate, false, {}, {}});
    return id;
}

// Channel 1 is refused because its settings come through ApplyFirst. Send stands last in the
// condition, so nothing is queued when an earlier check fails.
bool ChannelSet::Change(ChannelId id, const dsp::DemodSettings& settings, ChannelSinks sinks) {
    FreeRetired();
    Entry* entry = id == kFirstChannel ? nullptr : Find(id);
    if (entry == nullptr || (entry->audioRate != 0 && sinks.soundOutput) ||
        (dspRuns_ &&
         !Send({CommandKind::Change, id, nullptr, nullptr, sinks, settings, nullptr}))) {
        return false;
    }
    entry->settings = settings;
    entry->sinks = sinks;
    return true;
}

bool ChannelSet::Remove(ChannelId id) {
    FreeRetired();
    Entry* entry = id == kFirstChannel ? nullptr : Find(id);
    if (entry == nullptr) {
        return false;
    }
    // Nothing else refers to the entry while the DSP side is stopped, so it can go at once.
    if (!dspRuns_) {
        entries_.erase(entries_.begin() + (entry - entries_.data()));
        return true;
    }
    if (!Send({CommandKind::Remove, id, nullptr, nullptr, {}, {}, nullptr})) {
        return false;
    }
    // Its tap lives on until the DSP thread hands the channel back.
    entry->removing = true;
    return true;
}

// The command carries only a raw pointer; the shared pointer kept in the entry is what holds the
// sink alive while the DSP thread writes to it. A null sink, one already attached, or one too many
// is refused.
bool ChannelSet::Attach(ChannelId id, std::shared_ptr<dsp::AudioSink> sink) {
    FreeRetired();
    Entry* entry = Find(id);
    if (entry == nullptr || sink == nullptr || entry->audioRate != 0 ||
        entry->audioSinks.size() >= kMaxSinksPerChannel ||
        std::find(entry->audioSinks.begin(), entry->audioSinks.end(), sink) !=
            entry->audioSinks.end()) {
        return false;
    }
    if (dspRuns_ && !Send({CommandKind::Attach, id, nullptr, nullptr, {}, {}, sink.get()})) {
        return false;
    }
    entry->audioSinks.push_back(std::move(sink));
    return true;
}

bool ChannelSet::Detach(ChannelId id, const dsp::AudioSink* sink) {
    FreeRetired();
    Entry* entry = Find(id);
    if (entry == nullptr) {
        return false;
    }
    const auto found =
        std::find_if(entry->audioSinks.begin(), entry->audioSinks.end(),
                     [sink](const std::shared_ptr<dsp::AudioSink>& s) { return s.get() == sink; });
    if (found == entry->audioSinks.end()) {
        return false;
    }
    // The DSP thread may write to the sink until it has taken the command, so a reference moves to
    // detaching and is held until the sink is handed back.
    if (dspRuns_) {
        if (!Send({CommandKind::Detach, id, nullptr, nullptr, {}, {}, found->get()})) {
            return false;
        }
        entry->detaching.push_back(*found);
    }
    entry->audioSinks.erase(found);
    return true;
}

std::optional<ChannelId> ChannelSet::ChannelOf(const dsp::AudioSink* sink) const {
    for (const Entry& entry : entries_) {
        for (const auto& attached : entry.audioSinks) {
            if (attached.get() == sink && !entry.removing) {
                return entry.id;
            }
        }
    }
    return std::nullopt;
}

// The caller shares ownership, so a tap stays readable after its channel is removed. Null for an
// unknown id.
std::shared_ptr<ChannelTap> ChannelSet::Tap(ChannelId id) const {
    const Entry* entry = Find(id);
    return entry != nullptr ? entry->tap : nullptr;
}

std::vector<ChannelId> ChannelSet::Channels() const {
    std::vector<ChannelId> ids;
    for (const Entry& entry : entries_) {
        if (!entry.removing) {
            ids.push_back(entry.id);
        }
    }
    return ids;
}

// Nothing for channel 1: ApplyFirst goes straight to the channel and leaves the entry's settings
// untouched.
std::optional<dsp::DemodSettings> ChannelSet::SettingsOf(ChannelId id) const {
    const Entry* entry = id == kFirstChannel ? nullptr : Find(id);
    return entry != nullptr ? std::optional(entry->settings) : std::nullopt;
}

void ChannelSet::FreeRetired() {
    Retired retired;
    while (retired_.Read(&retired, 1) == 1) {
        // A hand-back with a sink reports a detach, one without returns a channel. Each detach
        // releases one reference, so a sink detached, attached and detached again stays held until
        // its second hand-back.
        if (retired.sink != nullptr) {
            for (Entry& entry : entries_) {
                if (entry.id == retired.id) {
                    const auto found = std::find_if(
                        entry.detaching.begin(), entry.detaching.end(),
                        [&retired](const auto& sink) { return sink.get() == retired.sink; });
                    if (found != entry.detaching.end()) {
                        entry.detaching.erase(found);
                    }
                }
            }
            continue;
        }
        delete retired.channel;
        // By now the DSP side has let go of the channel, so its tap and sinks may be released with
        // the entry.
        std::erase_if(entries_, [&retired](const Entry& entry) {
            return entry.id == retired.id && entry.removing;
        });
    }
}

// Call only while no DSP thread runs. Rebuilds every channel from entries_, so changes made while
// stopped, or queued but not yet taken, come into force here.
void ChannelSet::Prepare(double inputRate, double outputRate, std::size_t maxBlock) {
    DspStopped();
    auto channelizer =
        std::make_unique<dsp::Channelizer>(inputRate, outputRate, maxBlock, kMaxChannels);
    channelizer_ = std::move(channelizer);
    // Stored before the loop below, since MakeChannel reads them.
    inputRate_ = inputRate;
    outputRate_ = outputRate;
    maxBlock_ = maxBlock;
    // Channel 1 first, on the direct path.
    for (const Entry& entry : entries_) {
        // Samples left from the previous run are not mixed into the new one, and the longest block
        // is learned afresh. The tap's ring and counters carry on.
        entry.tap->mixCount_ = 0;
        entry.tap->mixing_ = false;
        entry.tap->longestBlock_ = 0;
        Insert(MakeChannel(entry.settings, entry.audioRate), entry.id, entry.tap.get(), entry.sinks,
               &entry);
    }
    firstSlot_ = 0;
    // Two floats for each of channel 1's samples, at its longest output: 480 samples need 960.
    // OutputAudio writes into this without resizing.
    mix_.assign(2 * channelizer_->At(firstSlot_)->MaxOutput(maxBlock), 0.0F);
}

void ChannelSet::Insert(std::unique_ptr<dsp::Channel> channel, ChannelId id, ChannelTap* tap,
                        ChannelSinks sinks, const Entry* entry) {
    // The slot number indexes both the channelizer and live_. Assigning the whole record also
    // clears the sinks of an earlier occupant. Sinks are copied only when Prepare passes an entry;
    // for a channel added while running they follow as Attach commands.
    if (const auto slot = channelizer_->Insert(channel)) {
        Live& live = live_[*slot];
        live = {id, tap, sinks};
        if (entry != nullptr) {
            for (const auto& sink : entry->audioSinks) {
                live.audioSinks[live.sinkCount++] = sink.get();
            }
        }
        return;
    }
    // Refused (no slot left): handed back to be freed where it was made.
    const Retired refused{id, channel.release()};
    retired_.Write(&refused, 1);
}

// Takes over the DSP thread's end of the command ring, so that thread must have stopped. Dropping
// unread commands loses no change, because entries_ already holds the result of each one.
void ChannelSet::DspStopped() {
    dspRuns_ = false;
    Command command;
    while (commands_.Read(&command, 1) == 1) {
        // Of the commands, only an Add owns anything: the channel released to it by
        // ChannelSet::Add.
        if (command.kind == CommandKind::Add) {
            delete command.channel;
        }
    }
    FreeRetired();
    // These were waiting for a hand-back that will not come now; their channels go with the
    // channelizer below.
    std::erase_if(entries_, [](const Entry& entry) { return entry.removing; });
    for (Entry& entry : entries_) {
        entry.detaching.clear();  // no DSP thread writes to them now
    }
    // Made again for the next rate; the taps stay.
    channelizer_.reset();
    std::fill(live_.begin(), live_.end(), Live{});
}

// The DSP side's half of every edit, to be run between blocks. Commands apply in the order sent,
// so an Attach finds the channel that an earlier Add put in.
void ChannelSet::TakeChanges() {
    Command command;
    while (commands_.Read(&command, 1) == 1) {
        if (command.kind == CommandKind::Add) {
            Insert(std::unique_ptr<dsp::Channel>(command.channel), command.id, command.tap,
                   command.sinks);
            continue;
        }
        const auto live = std::find_if(live_.begin(), live_.end(),
                                       [&command](const Live& l) { return l.id == command.id; });
        // A Detach is answered even when its channel is not live, or the owner would go on holding
        // the sink in detaching.
        if (live == live_.end()) {
            if (command.kind == CommandKind::Detach) {
                const Retired detached{command.id, nullptr, command.sink};
                retired_.Write(&detached, 1);
            }
            continue;
        }
        const auto slot = static_cast<std::size_t>(live - live_.begin());
        if (command.kind == CommandKind::Attach || command.kind == CommandKind::Detach) {
            TakeSinkChange(command, *live);
        } else if (command.kind == CommandKind::Change) {
            channelizer_->At(slot)->Apply(command.settings);
            live->sinks = command.sinks;
        } else {
            // The channel leaves its slot but is not destroyed here; FreeRetired deletes it on the
            // owner's side.
            const Retired removed{command.id, channelizer_->Remove(slot).release()};
            retired_.Write(&removed, 1);
            *live = Live{};
        }
    }
}

void ChannelSet::TakeSinkChange(const Command& command, Live& live) {
    const auto begin = live.audioSinks.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(live.sinkCount);
    if (command.kind == CommandKind::Attach) {
        if (live.sinkCount < live.audioSinks.size()) {
            live.audioSinks[live.sinkCount++] = command.sink;
        }
        return;
    }
    const auto found = std::find(begin, end, command.sink);
    if (found != end) {
        // Closes the gap and keeps the order: removing A from A, B, C gives B, C, C, then the last
        // place is cleared and the count becomes 2.
        std::copy(found + 1, end, found);
        live.audioSinks[--live.sinkCount] = nullptr;
    }
    const Retired detached{command.id, nullptr, command.sink};
    retired_.Write(&detached, 1);
}

// Bypasses the command ring and touches the channelizer directly, so it belongs on the thread that
// calls Process, between blocks and after Prepare.
void ChannelSet::ApplyFirst(const dsp::DemodSettings& settings, float outputGain, OutputSide side) {
    channelizer_->At(firstSlot_)->Apply(settings);
    firstGain_ = outputGain;
    firstSide_ = side;
}

void ChannelSet::Process(std::span<const dsp::Sample> band) {
    channelizer_->Process(band);
    for (std::size_t slot = 0; slot < live_.size(); ++slot) {
        // A null tap marks a free slot.
        if (const Live& live = live_[slot]; live.tap != nullptr) {
            const dsp::Channel& channel = *channelizer_->At(slot);
            const std::span<const float> audio = channel.Audio();
            live.tap->Take(audio, channel.Demodulation(), live.sinks.soundOutput);
            for (std::size_t n = 0; n < live.sinkCount; ++n) {
                // Sinks are called in turn within the block, so a slow one holds up the channels
                // after it.
                live.audioSinks[n]->Write(audio.data(), audio.size());
            }
        }
    }
}

std::span<const float> ChannelSet::FirstAudio() const {
    return channelizer_->At(firstSlot_)->Audio();
}

const dsp::Demodulator& ChannelSet::FirstReadings() const {
    return channelizer_->At(firstSlot_)->Demodulation();
}

// Returns interleaved left and right samples, as many pairs as channel 1 has made. The view points
// into mix_ and holds until the next call or Prepare. Call it once for each Process, since it uses
// up the waiting samples.
std::span<const float> ChannelSet::OutputAudio() {
    const std::span<const float> first = FirstAudio();
    const SideGains firstGains = GainsFor(firstGain_, firstSide_);
    // Overwrites the previous block, so mix_ needs no clearing before the others are added.
    for (std::size_t i = 0; i < first.size(); ++i) {
        mix_[2 * i] = first[i] * firstGains.left;
        mix_[2 * i + 1] = first[i] * firstGains.right;
    }
    for (const Live& live : live_) {
        if (live.tap == nullptr || !live.sinks.soundOutput) {
            continue;
        }
        const SideGains gains = GainsFor(live.sinks.outputGain, live.sinks.side);
        ChannelTap& tap = *live.tap;
        // Its blocks need not come step for step with channel 1's: mixed as
        // they came, it would fall silent for part of a step whenever none
        // had come, so it waits to join (again) with a block to spare, or
        // with as much as it can hold.
        const std::size_t joining =
            std::min(first.size() + tap.longestBlock_, tap.mixWaiting_.size());
        // With 480 samples per step and a longest block of 512, a channel joins at 992. Joining
        // with 1000, it leaves 520, then 40 if nothing arrives; the next step mixes those 40,
        // falls short, and the channel must gather 992 again.
        if (!tap.mixing_ && tap.mixCount_ < joining) {
            continue;
        }
        const std::size_t n = std::min(first.size(), tap.mixCount_);
        tap.mixing_ = n == first.size();
        for (std::size_t i = 0; i < n; ++i) {
            mix_[2 * i] += tap.mixWaiting_[i] * gains.left;
            mix_[2 * i + 1] += tap.mixWaiting_[i] * gains.right;
        }
        // Moves the rest to the front, where Take appends. The ranges may overlap, which std::copy
        // allows when copying towards the start.
        std::copy(tap.mixWaiting_.begin() + static_cast<std::ptrdiff_t>(n),
                  tap.mixWaiting_.begin() + static_cast<std::ptrdiff_t>(tap.mixCount_),
                  tap.mixWaiting_.begin());
        tap.mixCount_ -= n;
    }
    return {mix_.data(), 2 * first.size()};
}

}  // namespace quendal::receiver

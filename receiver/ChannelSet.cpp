#include "receiver/ChannelSet.hpp"

#include <algorithm>

#include "dsp/Channel.hpp"
#include "dsp/Channelizer.hpp"

namespace quendal::receiver {
namespace {

// Changes waiting for the DSP thread: far more than an owner makes between
// two blocks.
constexpr std::size_t kCommandCapacity = 1024;
// A channel's audio waiting to be mixed in: a few of its steps.
constexpr std::size_t kMixWaitingSamples = 8192;

}  // namespace

ChannelTap::ChannelTap() : ring_(kTapSamples), mixWaiting_(kMixWaitingSamples) {}

void ChannelTap::Take(std::span<const float> audio, const dsp::Demodulator& readings,
                      bool toOutput) {
    const std::size_t written = ring_.Write(audio.data(), audio.size());
    if (written < audio.size()) {
        dropped_.fetch_add(audio.size() - written, std::memory_order_relaxed);
    }
    produced_.fetch_add(audio.size(), std::memory_order_relaxed);
    passbandDbfs_.store(readings.PassbandPowerDbfs(), std::memory_order_relaxed);
    squelchOpen_.store(readings.SquelchOpen(), std::memory_order_relaxed);
    if (!toOutput) {
        mixCount_ = 0;
        return;
    }
    const std::size_t taken = std::min(audio.size(), mixWaiting_.size() - mixCount_);
    std::copy_n(audio.begin(), taken, mixWaiting_.begin() + static_cast<std::ptrdiff_t>(mixCount_));
    mixCount_ += taken;
}

ChannelSet::ChannelSet()
    : commands_(kCommandCapacity), retired_(kMaxChannels), live_(kMaxChannels) {
    entries_.reserve(kMaxChannels);
    entries_.push_back({kFirstChannel, {}, {}, std::make_shared<ChannelTap>()});
}

ChannelSet::~ChannelSet() {
    DspStopped();
}

ChannelSet::Entry* ChannelSet::Find(ChannelId id) {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& entry) {
        return entry.id == id && !entry.removing;
    });
    return found == entries_.end() ? nullptr : &*found;
}

const ChannelSet::Entry* ChannelSet::Find(ChannelId id) const {
    return const_cast<ChannelSet*>(this)->Find(id);
}

std::unique_ptr<dsp::Channel> ChannelSet::MakeChannel(const dsp::DemodSettings& settings) const {
    auto channel = std::make_unique<dsp::Channel>(inputRate_, outputRate_, maxBlock_);
    channel->Apply(settings);
    return channel;
}

bool ChannelSet::Send(const Command& command) {
    return commands_.Write(&command, 1) == 1;
}

std::optional<ChannelId> ChannelSet::Add(const dsp::DemodSettings& settings, ChannelSinks sinks,
                                         std::string& error) {
    FreeRetired();
    if (entries_.size() >= kMaxChannels) {
        error = "The receiver runs " + std::to_string(kMaxChannels) + " channels already.";
        return std::nullopt;
    }
    const ChannelId id = nextId_;
    auto tap = std::make_shared<ChannelTap>();
    if (dspRuns_) {
        std::unique_ptr<dsp::Channel> channel = MakeChannel(settings);
        if (!Send({CommandKind::Add, id, channel.get(), tap.get(), sinks, settings})) {
            error = "The receiver has not taken the last changes yet; try again in a moment.";
            return std::nullopt;
        }
        static_cast<void>(channel.release());  // the DSP thread's now
    }
    ++nextId_;
    entries_.push_back({id, settings, sinks, std::move(tap)});
    return id;
}

bool ChannelSet::Change(ChannelId id, const dsp::DemodSettings& settings, ChannelSinks sinks) {
    FreeRetired();
    Entry* entry = id == kFirstChannel ? nullptr : Find(id);
    if (entry == nullptr ||
        (dspRuns_ && !Send({CommandKind::Change, id, nullptr, nullptr, sinks, settings}))) {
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
    if (!dspRuns_) {
        entries_.erase(entries_.begin() + (entry - entries_.data()));
        return true;
    }
    if (!Send({CommandKind::Remove, id, nullptr, nullptr, {}, {}})) {
        return false;
    }
    // Its tap lives on until the DSP thread hands the channel back.
    entry->removing = true;
    return true;
}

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

std::optional<dsp::DemodSettings> ChannelSet::SettingsOf(ChannelId id) const {
    const Entry* entry = id == kFirstChannel ? nullptr : Find(id);
    return entry != nullptr ? std::optional(entry->settings) : std::nullopt;
}

void ChannelSet::FreeRetired() {
    Retired retired;
    while (retired_.Read(&retired, 1) == 1) {
        delete retired.channel;
        std::erase_if(entries_, [&retired](const Entry& entry) {
            return entry.id == retired.id && entry.removing;
        });
    }
}

void ChannelSet::Prepare(double inputRate, double outputRate, std::size_t maxBlock) {
    DspStopped();
    auto channelizer =
        std::make_unique<dsp::Channelizer>(inputRate, outputRate, maxBlock, kMaxChannels);
    channelizer_ = std::move(channelizer);
    inputRate_ = inputRate;
    outputRate_ = outputRate;
    maxBlock_ = maxBlock;
    // Channel 1 first, on the direct path.
    for (const Entry& entry : entries_) {
        entry.tap->mixCount_ = 0;
        Insert(MakeChannel(entry.settings), entry.id, entry.tap.get(), entry.sinks);
    }
    firstSlot_ = 0;
    mix_.assign(channelizer_->At(firstSlot_)->MaxOutput(maxBlock), 0.0F);
}

void ChannelSet::Insert(std::unique_ptr<dsp::Channel> channel, ChannelId id, ChannelTap* tap,
                        ChannelSinks sinks) {
    if (const auto slot = channelizer_->Insert(channel)) {
        live_[*slot] = {id, tap, sinks};
        return;
    }
    // Refused (no slot left): handed back to be freed where it was made.
    const Retired refused{id, channel.release()};
    retired_.Write(&refused, 1);
}

void ChannelSet::DspStopped() {
    dspRuns_ = false;
    Command command;
    while (commands_.Read(&command, 1) == 1) {
        if (command.kind == CommandKind::Add) {
            delete command.channel;
        }
    }
    FreeRetired();
    std::erase_if(entries_, [](const Entry& entry) { return entry.removing; });
    // Made again for the next rate; the taps stay.
    channelizer_.reset();
    std::fill(live_.begin(), live_.end(), Live{});
}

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
        if (live == live_.end()) {
            continue;
        }
        const auto slot = static_cast<std::size_t>(live - live_.begin());
        if (command.kind == CommandKind::Change) {
            channelizer_->At(slot)->Apply(command.settings);
            live->sinks = command.sinks;
        } else {
            const Retired removed{command.id, channelizer_->Remove(slot).release()};
            retired_.Write(&removed, 1);
            *live = Live{};
        }
    }
}

void ChannelSet::ApplyFirst(const dsp::DemodSettings& settings) {
    channelizer_->At(firstSlot_)->Apply(settings);
}

void ChannelSet::Process(std::span<const dsp::Sample> band) {
    channelizer_->Process(band);
    for (std::size_t slot = 0; slot < live_.size(); ++slot) {
        if (const Live& live = live_[slot]; live.tap != nullptr) {
            const dsp::Channel& channel = *channelizer_->At(slot);
            live.tap->Take(channel.Audio(), channel.Demodulation(), live.sinks.soundOutput);
        }
    }
}

std::span<const float> ChannelSet::FirstAudio() const {
    return channelizer_->At(firstSlot_)->Audio();
}

const dsp::Demodulator& ChannelSet::FirstReadings() const {
    return channelizer_->At(firstSlot_)->Demodulation();
}

std::span<const float> ChannelSet::OutputAudio() {
    const std::span<const float> first = FirstAudio();
    bool mixed = false;
    for (const Live& live : live_) {
        if (live.tap == nullptr || !live.sinks.soundOutput) {
            continue;
        }
        if (!mixed) {
            std::copy(first.begin(), first.end(), mix_.begin());
            mixed = true;
        }
        ChannelTap& tap = *live.tap;
        const std::size_t n = std::min(first.size(), tap.mixCount_);
        for (std::size_t i = 0; i < n; ++i) {
            mix_[i] += tap.mixWaiting_[i];
        }
        std::copy(tap.mixWaiting_.begin() + static_cast<std::ptrdiff_t>(n),
                  tap.mixWaiting_.begin() + static_cast<std::ptrdiff_t>(tap.mixCount_),
                  tap.mixWaiting_.begin());
        tap.mixCount_ -= n;
    }
    return mixed ? std::span<const float>(mix_.data(), first.size()) : first;
}

}  // namespace quendal::receiver

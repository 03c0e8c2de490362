/*
 * Presents the receiver board, real or simulated, as a SoapySDR device with one receive channel.
 * An active stream has a source that fills queue_; readStream takes blocks from it, corrects them,
 * shifts them by the baseband offset and hands them to the client. Tuning is split between the
 * position the board can reach (RF) and a digital shift that makes up the rest (BB). Methods
 * ending in Locked expect boardMutex_ to be held; streamMutex_ covers starting and stopping,
 * dspMutex_ the corrector and mixer. dspMutex_ is always the inner lock where two are held.
 */
#include "soapy/BoardDevice.hpp"

#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Logger.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "audio/AudioDevices.hpp"
#include "audio/PacedSource.hpp"
#include "audio/SoundCardSource.hpp"
#include "device/sim/SimDriver.hpp"
#include "dsp/SampleFormat.hpp"
#include "dsp/SyntheticBand.hpp"

namespace quendal::soapy {
namespace {

constexpr const char* kRadio = "RF";
constexpr const char* kBaseband = "BB";
constexpr const char* kCorrection = "CORR";
constexpr const char* kAttenuator = "ATT";
constexpr double kMostPpm = 500.0;  // what the tuning search can make up for at 30 MHz
// The longest block readStream hands out, and how far the capture may run ahead of the
// reader (half a second at the highest rate).
constexpr std::size_t kMtu = 8192;
// Counted in samples, not time: at 48000 samples per second the same queue holds two seconds.
constexpr std::size_t kQueueSamples = 96000;

// Indices count from 0 and names from 1, so index 0 is "In1"; setAntenna turns a name back by its
// place in the list.
std::string InputName(std::int32_t index) {
    return "In" + std::to_string(index + 1);
}

// Refusals reach the client as the exception and Soapy's log.
[[noreturn]] void Refuse(const std::string& message) {
    SoapySDR::log(SOAPY_SDR_ERROR, "quendal: " + message);
    throw Refusal(message);
}

void CheckReceive(int direction, size_t channel) {
    if (direction != SOAPY_SDR_RX || channel != 0) {
        Refuse("the board has one receive channel (RX 0) only");
    }
}

// Never returns an empty list: a card that is missing and one that opens no usable rate are both
// refused. The constructor relies on this when it takes front() as the default rate. `known`
// gathers the ids passed over, for the message when none matches.
std::vector<int> CardRates(const std::string& card) {
    std::string known;
    for (const audio::AudioDevice& device : audio::CaptureDevices()) {
        if (device.id == card) {
            if (device.sampleRates.empty()) {
                Refuse("card=" + card + " opens none of 48000, 96000, 192000 unresampled");
            }
            return device.sampleRates;
        }
        known += (known.empty() ? "" : ", ") + device.id;
    }
    Refuse("card=" + card + " is not there (capture devices: " + (known.empty() ? "none" : known) +
           ")");
}

std::string RatesText(const std::vector<int>& rates) {
    std::string text;
    for (const int rate : rates) {
        text += (text.empty() ? "" : ", ") + std::to_string(rate);
    }
    return text;
}

}  // namespace

// Takes the claim on the adapter, finds the rates, builds the driver and makes the first pass.
// Members are initialised in the order the class declares them, not in the order written here, so
// simulated_ must be declared before rates_, adapter_ before simulatedDriver_ and link_, rates_
// before rate_, and rate_ before corrector_ and nco_. simulatedDriver_ is null when the backend is
// not the simulated one, and other methods test for that.
BoardDevice::BoardDevice(const MakeArguments& arguments, const device::AdapterRegistry& adapters)
    : arguments_(arguments),
      simulated_(arguments.adapter == "sim"),
      claim_(device::AdapterClaim::Take(
          arguments.adapter,
          device::ThisProcessHolder(program_invocation_short_name) + " through SoapySDR")),
      rates_(simulated_ ? kBoardRates : CardRates(arguments.card)),
      adapter_(device::MakeAdapter(adapters, arguments.adapter)),
      simulatedDriver_(dynamic_cast<device::sim::SimDriver*>(adapter_.backend)),
      link_(*adapter_.driver, passErrors_),
      rate_(arguments.rate.value_or(rates_.front())),
      queue_(kQueueSamples),
      corrector_(rate_),
      nco_(rate_),
      scratch_(kMtu) {
    // Can only fail for a rate given in the arguments; the default comes from the list itself.
    if (std::find(rates_.begin(), rates_.end(), rate_) == rates_.end()) {
        Refuse("rate=" + std::to_string(rate_) + " is not a rate " +
               (simulated_ ? "the simulated board has" : "card=" + arguments.card + " opens") +
               " (" + RatesText(rates_) + ")");
    }
    corrector_.SetSwap(arguments.swapIq);
    // The first pass carries the trim and input asked for, at the program's start-up tuning.
    board_.SetTrim({0, 255, arguments.trim});
    board_.ChooseInputWithoutPass(arguments.input);
    // No other thread can know the object yet; the lock is held to keep to the rule for the Locked
    // methods.
    const std::lock_guard lock(boardMutex_);
    TuneRadioLocked(dsp::SyntheticBand::kDefaultTunedKilohertz * 1000.0);
}

// The running source writes into queue_ and its error handler uses this object, so it is stopped
// before any member is destroyed, even if the client never deactivated the stream.
BoardDevice::~BoardDevice() {
    const std::lock_guard lock(streamMutex_);
    if (source_) {
        source_->Stop();
    }
}

std::string BoardDevice::getHardwareKey() const {
    return simulated_ ? "Quendal simulated board" : "Quendal board";
}

SoapySDR::Kwargs BoardDevice::getHardwareInfo() const {
    SoapySDR::Kwargs info{{"adapter", arguments_.adapter}};
    if (!simulated_) {
        info["card"] = arguments_.card;
    }
    return info;
}

size_t BoardDevice::getNumChannels(int direction) const {
    return direction == SOAPY_SDR_RX ? 1 : 0;
}

// Puts a change on the wire if it has a pass; a change without one is no error and sends nothing.
// Errors gathered while sending are logged rather than thrown, so the setter that led here returns
// normally.
void BoardDevice::SendLocked(const tuning::BoardChange& change) {
    if (!change.pass) {
        return;
    }
    // Cleared first so that the loop below logs this pass's messages and not those of an earlier
    // one again.
    passErrors_.messages.clear();
    link_.tuning.Send(*change.pass);
    for (const std::string& message : passErrors_.messages) {
        SoapySDR::log(SOAPY_SDR_ERROR, "quendal: " + message);
    }
    if (simulatedDriver_ != nullptr) {
        SoapySDR::log(SOAPY_SDR_INFO, "quendal: " + SimulatedBoardLocked());
    }
}

// Reports what the simulated board made of the passes it received, not what was asked for, which
// makes it a check on the whole path. Each part may still be undecided and then reads "none", "no
// input" or "no attenuator". Needs simulatedDriver_ to be set; both callers test it first.
std::string BoardDevice::SimulatedBoardLocked() const {
    const device::sim::SimBoard& board = simulatedDriver_->Board();
    const auto frequency = board.Frequency();
    const auto input = board.InputIndex();
    const auto attenuator = board.AttenuatorIndex();
    char kilohertz[32] = "none";
    if (frequency) {
        std::snprintf(kilohertz, sizeof kilohertz, "%.6f kHz", frequency->Kilohertz());
    }
    return std::string("simulated board decoded ") + kilohertz + ", " +
           (input ? device::sim::InputText(*input) : "no input") + ", " +
           (attenuator ? device::sim::AttenuatorText(*attenuator) : "no attenuator");
}

void BoardDevice::TuneRadioLocked(double hz) {
    // The correction enters here: the same frequency can map to another position once ppm_ has
    // changed.
    const std::int32_t position = tuning::NearestPosition(hz, ppm_);
    // A pass only when the position changes (the first tuning always makes one).
    if (position != board_.Position() || !board_.TunedKilohertz()) {
        // The first tuning may land on the position board_ already holds, and TuneTo may then
        // report no pass; the current one is sent instead so that the board does get its settings.
        tuning::BoardChange change = board_.TuneTo(position);
        if (!change.pass) {
            change.pass = board_.CurrentPass();
        }
        SendLocked(change);
    }
}

// Limits the shift to half the sample rate either way, as nothing beyond that is in the captured
// band: at 48000 a request for 30000 Hz becomes 24000. The limited value is stored, so
// getFrequency reports what is really in effect.
void BoardDevice::SetBasebandLocked(double hz) {
    const double half = 0.5 * rate_;
    basebandHz_ = std::clamp(hz, -half, half);
    const std::lock_guard lock(dspMutex_);
    // The signal at RF + BB comes out at 0 Hz.
    nco_.SetFrequency(-basebandHz_);
}

// --- streams ---------------------------------------------------------------------------------

std::vector<std::string> BoardDevice::getStreamFormats(int direction, size_t channel) const {
    CheckReceive(direction, channel);
    return {SOAPY_SDR_CF32, SOAPY_SDR_CS16};
}

std::string BoardDevice::getNativeStreamFormat(int direction, size_t channel,
                                               double& fullScale) const {
    CheckReceive(direction, channel);
    fullScale = 1.0;
    return SOAPY_SDR_CF32;
}

SoapySDR::Stream* BoardDevice::setupStream(int direction, const std::string& format,
                                           const std::vector<size_t>& channels,
                                           const SoapySDR::Kwargs&) {
    CheckReceive(direction, 0);
    // An empty channel list is accepted and means channel 0.
    if (channels.size() > 1 || (channels.size() == 1 && channels.front() != 0)) {
        Refuse("the board streams channel 0 only");
    }
    if (format != SOAPY_SDR_CF32 && format != SOAPY_SDR_CS16) {
        Refuse("stream format " + format + " is not one of CF32, CS16");
    }
    const std::lock_guard lock(streamMutex_);
    if (streamOpen_) {
        Refuse("the board has one stream, and it is set up already");
    }
    streamOpen_ = true;
    streamShort_ = format == SOAPY_SDR_CS16;
    // The handle is just the address of queue_, used as a token that CheckStream and readStream
    // compare. It is never used as a Stream object, and there is nothing for the client to free.
    return reinterpret_cast<SoapySDR::Stream*>(&queue_);
}

// Call with streamMutex_ held, since it reads streamOpen_. It rejects a foreign handle as well as
// the right one after closeStream.
void BoardDevice::CheckStream(SoapySDR::Stream* stream) const {
    if (stream != reinterpret_cast<const SoapySDR::Stream*>(&queue_) || !streamOpen_) {
        throw std::invalid_argument("not a stream of this board");
    }
}

void BoardDevice::closeStream(SoapySDR::Stream* stream) {
    // deactivateStream takes streamMutex_ itself, so it has to return before the lock below. It
    // also throws for a handle that is not ours, in which case the stream stays open.
    deactivateStream(stream, 0, 0);
    const std::lock_guard lock(streamMutex_);
    streamOpen_ = false;
}

size_t BoardDevice::getStreamMTU(SoapySDR::Stream*) const {
    return kMtu;
}

// Builds a source for the rate but does not start it; the caller calls Start once the queue is
// ready. The lambda shares ownership of the synthetic band, so the band lives as long as the
// source that renders it.
std::unique_ptr<audio::IqSource> BoardDevice::MakeSource(int rate) {
    std::unique_ptr<audio::IqSource> source;
    if (simulated_) {
        // The band follows the frequency the simulated board decoded, as in the window.
        auto band = std::make_shared<dsp::SyntheticBand>(rate);
        source = std::make_unique<audio::PacedSource>(
            rate, [band, driver = simulatedDriver_](dsp::Sample* samples, std::size_t count) {
                // Asked for each block, so a retune is heard without restarting the stream; until
                // the board has decoded a frequency the band keeps its own initial tuning.
                if (const auto decoded = driver->DecodedFrequency()) {
                    band->SetTunedKilohertz(decoded->Kilohertz());
                }
                band->Render(samples, count);
            });
    } else {
        source = std::make_unique<audio::SoundCardSource>(
            audio::CaptureSettings{arguments_.card, rate, arguments_.format});
    }
    // Passes a failure on to the queue so that the reader learns of it, not just the log. The
    // handler takes none of this class's mutexes: the source is started and stopped with
    // streamMutex_ held, and a handler waiting for that lock could block both sides.
    source->SetErrorHandler([this](const std::string& message) {
        SoapySDR::log(SOAPY_SDR_ERROR, "quendal: " + message);
        queue_.Fail(message);
    });
    return source;
}

int BoardDevice::activateStream(SoapySDR::Stream* stream, int, long long, size_t) {
    const std::lock_guard lock(streamMutex_);
    CheckStream(stream);
    // Activating twice is harmless: the running source and the samples queued are left alone.
    if (active_) {
        return 0;
    }
    // Queue and corrector are reset before the source exists, so nothing left from an earlier run
    // mixes with the new samples.
    queue_.Reset();
    {
        const std::lock_guard processing(dspMutex_);
        corrector_.Reset();
    }
    source_ = MakeSource(rate_);
    std::string error;
    // On failure the source is dropped and active_ stays false, so the client may simply try
    // again.
    if (!source_->Start(queue_, error)) {
        SoapySDR::log(SOAPY_SDR_ERROR, "quendal: " + error);
        source_.reset();
        return SOAPY_SDR_STREAM_ERROR;
    }
    active_ = true;
    return 0;
}

int BoardDevice::deactivateStream(SoapySDR::Stream* stream, int, long long) {
    const std::lock_guard lock(streamMutex_);
    CheckStream(stream);
    // With no source there is nothing to stop and the call still succeeds, which closeStream
    // depends on for a stream that was set up but never activated.
    if (source_) {
        source_->Stop();
        source_.reset();
    }
    active_ = false;
    return 0;
}

// Waits for samples, corrects them and writes them in the client's format. It does not take
// streamMutex_, so a read waiting for its timeout does not hold up deactivateStream or a change of
// rate. Returns the number of samples, which may be fewer than asked for, or a Soapy error code.
int BoardDevice::readStream(SoapySDR::Stream* stream, void* const* buffs, size_t numElems,
                            int& flags, long long& timeNs, long timeoutUs) {
    if (stream != reinterpret_cast<SoapySDR::Stream*>(&queue_)) {
        return SOAPY_SDR_STREAM_ERROR;
    }
    flags = 0;
    timeNs = 0;
    // Never takes more than scratch_ holds: a request for 10000 yields at most 8192, and the
    // client reads again for the rest. A negative timeout counts as zero.
    const SampleQueue::Taken taken =
        queue_.Take(scratch_.data(), std::min(numElems, scratch_.size()),
                    std::chrono::microseconds(std::max(timeoutUs, 0L)));
    switch (taken.outcome) {
        case SampleQueue::Outcome::Timeout:
            return SOAPY_SDR_TIMEOUT;
        case SampleQueue::Outcome::Overflow:
            return SOAPY_SDR_OVERFLOW;
        case SampleQueue::Outcome::Failed:
            return SOAPY_SDR_STREAM_ERROR;
        case SampleQueue::Outcome::Samples:
            break;
    }
    // Locked only after the wait, so settings can be changed while no samples arrive, and a block
    // is processed with one set of settings from start to end.
    const std::lock_guard lock(dspMutex_);
    // Must come before the mixer. The DC offset sits at 0 Hz of the captured band, and the I/Q
    // image mirrors around it; once shifted by BB, neither would be where the corrector expects
    // it.
    corrector_.Process(scratch_.data(), taken.count);
    // 16-bit output is mixed in place and converted last, as the mixer works on float samples;
    // CF32 is mixed straight into the client's buffer, which saves a copy.
    if (streamShort_) {
        nco_.Mix(scratch_.data(), taken.count, scratch_.data());
        dsp::ConvertToInterleaved(dsp::SampleFormat::Int16, scratch_.data(), taken.count, buffs[0]);
    } else {
        nco_.Mix(scratch_.data(), taken.count, static_cast<dsp::Sample*>(buffs[0]));
    }
    return static_cast<int>(taken.count);
}

// --- antennas, corrections, gain -------------------------------------------------------------

std::vector<std::string> BoardDevice::listAntennas(int direction, size_t channel) const {
    CheckReceive(direction, channel);
    std::vector<std::string> names;
    for (std::int32_t index = 0; index < tuning::kInputCount; ++index) {
        names.push_back(InputName(index));
    }
    return names;
}

void BoardDevice::setAntenna(int direction, size_t channel, const std::string& name) {
    // Also does the channel check, through listAntennas.
    const std::vector<std::string> names = listAntennas(direction, channel);
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) {
        Refuse("antenna " + name + " is not one of In1..In8");
    }
    const std::lock_guard lock(boardMutex_);
    // The place in the list is the board's input index: "In3" gives 2.
    SendLocked(board_.SelectInput(static_cast<std::int32_t>(found - names.begin())));
}

std::string BoardDevice::getAntenna(int direction, size_t channel) const {
    CheckReceive(direction, channel);
    const std::lock_guard lock(boardMutex_);
    return InputName(board_.Input());
}

void BoardDevice::setDCOffsetMode(int direction, size_t channel, bool automatic) {
    CheckReceive(direction, channel);
    const std::lock_guard lock(dspMutex_);
    corrector_.SetDcRemoval(automatic);
}

bool BoardDevice::getDCOffsetMode(int direction, size_t channel) const {
    CheckReceive(direction, channel);
    const std::lock_guard lock(dspMutex_);
    return corrector_.DcRemoval();
}

void BoardDevice::setIQBalanceMode(int direction, size_t channel, bool automatic) {
    CheckReceive(direction, channel);
    const std::lock_guard lock(dspMutex_);
    // Switching automatic off turns balancing off altogether instead of freezing the last
    // correction as a manual one.
    corrector_.SetBalanceMode(automatic ? dsp::BalanceMode::Automatic : dsp::BalanceMode::Off);
}

bool BoardDevice::getIQBalanceMode(int direction, size_t channel) const {
    CheckReceive(direction, channel);
    const std::lock_guard lock(dspMutex_);
    return corrector_.Mode() == dsp::BalanceMode::Automatic;
}

void BoardDevice::setFrequencyCorrection(int direction, size_t channel, double ppm) {
    // Goes through the CORR component so that the range check and the retuning exist in one place
    // only.
    setFrequency(direction, channel, kCorrection, ppm, {});
}

double BoardDevice::getFrequencyCorrection(int direction, size_t channel) const {
    return getFrequency(direction, channel, kCorrection);
}

std::vector<std::string> BoardDevice::listGains(int direction, size_t channel) const {
    CheckReceive(direction, channel);
    return {kAttenuator};
}

void BoardDevice::setGain(int direction, size_t channel, double value) {
    setGain(direction, channel, kAttenuator, value);
}

// Gain is negative attenuation, and the value is rounded to a step and limited to those the board
// has: -14 gives 1.4 and step 1, -15 gives 1.5 and step 2, as lround rounds halves away from zero.
// A positive gain ends at step 0 and -60 at the last step, without a refusal; only a wrong name is
// refused.
void BoardDevice::setGain(int direction, size_t channel, const std::string& name, double value) {
    CheckReceive(direction, channel);
    if (name != kAttenuator) {
        Refuse("gain " + name + " is not ATT");
    }
    // The nearest of 0, -10 and -20 dB.
    const auto step = static_cast<std::int32_t>(
        std::clamp(std::lround(-value / 10.0), 0L, long{tuning::kAttenuatorSteps - 1}));
    const std::lock_guard lock(boardMutex_);
    SendLocked(board_.SelectAttenuator(step));
}

double BoardDevice::getGain(int direction, size_t channel) const {
    return getGain(direction, channel, kAttenuator);
}

double BoardDevice::getGain(int direction, size_t channel, const std::string& name) const {
    CheckReceive(direction, channel);
    if (name != kAttenuator) {
        Refuse("gain " + name + " is not ATT");
    }
    const std::lock_guard lock(boardMutex_);
    return -10.0 * board_.Attenuator();
}

SoapySDR::Range BoardDevice::getGainRange(int direction, size_t channel) const {
    return getGainRange(direction, channel, kAttenuator);
}

SoapySDR::Range BoardDevice::getGainRange(int direction, size_t channel,
                                          const std::string& name) const {
    CheckReceive(direction, channel);
    if (name != kAttenuator) {
        Refuse("gain " + name + " is not ATT");
    }
    // The smallest value is the strongest attenuation, so the range runs from -20 to 0 in steps of
    // 10.
    return SoapySDR::Range(-10.0 * (tuning::kAttenuatorSteps - 1), 0.0, 10.0);
}

// --- frequency -------------------------------------------------------------------------------

std::vector<std::string> BoardDevice::listFrequencies(int direction, size_t channel) const {
    CheckReceive(direction, channel);
    return {kRadio, kBaseband, kCorrection};
}

// Sets the overall frequency. The board is tuned first and BB then takes what is left, measured
// from where the board really landed, so the order matters. With 7074000 and OFFSET=5000 the board
// goes to the position nearest 7079000 and BB becomes about -5000, including the position's
// rounding error. A component given as IGNORE keeps its value; one given as a number is set to
// just that.
void BoardDevice::setFrequency(int direction, size_t channel, double frequency,
                               const SoapySDR::Kwargs& args) {
    CheckReceive(direction, channel);
    // RF and BB as the base class would, but CORR is no share of the frequency: it stays.
    const auto pinned = [&args](const char* name) -> const std::string* {
        const auto found = args.find(name);
        return found == args.end() ? nullptr : &found->second;
    };
    const std::string* radio = pinned(kRadio);
    const std::string* baseband = pinned(kBaseband);
    const std::string* offset = pinned("OFFSET");
    // std::stod reports text that is no number and a number out of range by different exceptions,
    // both derived from std::logic_error, so one catch covers them. The lock lives inside the try
    // block and is released before Refuse.
    try {
        const std::lock_guard lock(boardMutex_);
        if (radio == nullptr) {
            TuneRadioLocked(frequency + (offset != nullptr ? std::stod(*offset) : 0.0));
        } else if (*radio != "IGNORE") {
            TuneRadioLocked(std::stod(*radio));
        }
        if (baseband == nullptr) {
            // With RF=IGNORE the board stays put and BB has to bridge the whole distance, up to
            // the half-rate limit in SetBasebandLocked.
            SetBasebandLocked(frequency - board_.RealTunedHz(ppm_));
        } else if (*baseband != "IGNORE") {
            SetBasebandLocked(std::stod(*baseband));
        }
    } catch (const std::logic_error&) {
        Refuse("RF=, BB= and OFFSET= take a frequency in Hz (RF and BB also IGNORE)");
    }
}

// Sets one component. RF and BB each leave the other alone, so the overall frequency moves with
// them; this differs from the overload without a name, which divides a frequency between the two.
void BoardDevice::setFrequency(int direction, size_t channel, const std::string& name,
                               double frequency, const SoapySDR::Kwargs&) {
    CheckReceive(direction, channel);
    const std::lock_guard lock(boardMutex_);
    if (name == kRadio) {
        TuneRadioLocked(frequency);
    } else if (name == kBaseband) {
        SetBasebandLocked(frequency);
    } else if (name == kCorrection) {
        // Written as a negated comparison so that NaN, for which every comparison is false, is
        // refused as well.
        if (!(std::fabs(frequency) <= kMostPpm)) {
            Refuse("CORR takes -500..500 ppm");
        }
        // The overall frequency stays where it was: the board retunes for the new reference.
        const double overall = board_.RealTunedHz(ppm_) + basebandHz_;
        // `overall` had to be worked out with the old correction, before this assignment. If the
        // nearest position turns out the same under the new one, no pass is sent and BB alone
        // absorbs the difference.
        ppm_ = frequency;
        TuneRadioLocked(overall);
        SetBasebandLocked(overall - board_.RealTunedHz(ppm_));
    } else {
        Refuse("frequency component " + name + " is not one of RF, BB, CORR");
    }
}

double BoardDevice::getFrequency(int direction, size_t channel) const {
    CheckReceive(direction, channel);
    const std::lock_guard lock(boardMutex_);
    // The sum uses the position's corrected frequency, so it shows where the receiver really is,
    // which can differ slightly from what was requested.
    return board_.RealTunedHz(ppm_) + basebandHz_;
}

double BoardDevice::getFrequency(int direction, size_t channel, const std::string& name) const {
    CheckReceive(direction, channel);
    const std::lock_guard lock(boardMutex_);
    if (name == kRadio) {
        return board_.RealTunedHz(ppm_);
    }
    if (name == kBaseband) {
        return basebandHz_;
    }
    if (name == kCorrection) {
        return ppm_;
    }
    // Refuse is marked noreturn, so no return value is needed after it.
    Refuse("frequency component " + name + " is not one of RF, BB, CORR");
}

SoapySDR::RangeList BoardDevice::getFrequencyRange(int direction, size_t channel) const {
    return getFrequencyRange(direction, channel, kRadio);
}

SoapySDR::RangeList BoardDevice::getFrequencyRange(int direction, size_t channel,
                                                   const std::string& name) const {
    CheckReceive(direction, channel);
    if (name == kRadio) {
        const std::lock_guard lock(boardMutex_);
        // The limits are fixed positions, but the frequencies they stand for shift with the
        // correction, hence the lock.
        return {SoapySDR::Range(tuning::RealTunedHz(tuning::kLowestPosition, ppm_),
                                tuning::RealTunedHz(tuning::kHighestPosition, ppm_))};
    }
    if (name == kBaseband) {
        const std::lock_guard lock(streamMutex_);
        return {SoapySDR::Range(-0.5 * rate_, 0.5 * rate_)};
    }
    if (name == kCorrection) {
        return {SoapySDR::Range(-kMostPpm, kMostPpm)};
    }
    Refuse("frequency component " + name + " is not one of RF, BB, CORR");
}

// --- sample rate -----------------------------------------------------------------------------

void BoardDevice::setSampleRate(int direction, size_t channel, double rate) {
    CheckReceive(direction, channel);
    const auto wanted = static_cast<int>(std::lround(rate));
    // A fraction of up to half a hertz is forgiven: 48000.4 counts as 48000. The second test
    // catches a number too large for int that wraps on the cast: 4295015296 would become 48000,
    // but differs from it by far more than 0.5.
    if (std::find(rates_.begin(), rates_.end(), wanted) == rates_.end() ||
        std::fabs(rate - wanted) > 0.5) {
        Refuse("sample rate " + std::to_string(rate) + " is not one of " + RatesText(rates_));
    }
    const std::lock_guard lock(streamMutex_);
    if (wanted == rate_) {
        return;
    }
    const bool wasActive = active_;
    // The old source must be gone before rate_ changes, so that no samples at the old rate reach
    // the queue after it is reset.
    if (source_) {
        source_->Stop();
        source_.reset();
    }
    rate_ = wanted;
    {
        const std::lock_guard processing(dspMutex_);
        // A new corrector starts with default settings, so the swap, DC and balance choices are
        // copied over from this one; the state it had learned at the old rate is not.
        const dsp::IqCorrector before = corrector_;
        corrector_ = dsp::IqCorrector(rate_);
        corrector_.SetSwap(before.Swap());
        corrector_.SetDcRemoval(before.DcRemoval());
        corrector_.SetBalanceMode(before.Mode());
        // Kept in hertz, since the mixer's step per sample depends on the rate and has to be
        // worked out anew.
        const double shift = nco_.Frequency();
        nco_ = dsp::Nco(rate_);
        nco_.SetFrequency(shift);
    }
    if (wasActive) {
        // Cleared before the restart, so that a failed Start leaves an inactive stream which
        // activateStream can start again. The new rate stays in force even then.
        active_ = false;
        queue_.Reset();
        source_ = MakeSource(rate_);
        std::string error;
        if (!source_->Start(queue_, error)) {
            source_.reset();
            Refuse(error);
        }
        active_ = true;
    }
}

double BoardDevice::getSampleRate(int direction, size_t channel) const {
    CheckReceive(direction, channel);
    const std::lock_guard lock(streamMutex_);
    return rate_;
}

std::vector<double> BoardDevice::listSampleRates(int direction, size_t channel) const {
    CheckReceive(direction, channel);
    return {rates_.begin(), rates_.end()};
}

SoapySDR::RangeList BoardDevice::getSampleRateRange(int direction, size_t channel) const {
    SoapySDR::RangeList ranges;
    for (const double rate : listSampleRates(direction, channel)) {
        // Each rate is a range of zero width, which tells clients that nothing between them can be
        // chosen.
        ranges.emplace_back(rate, rate);
    }
    return ranges;
}

// --- settings --------------------------------------------------------------------------------

SoapySDR::ArgInfoList BoardDevice::getSettingInfo() const {
    SoapySDR::ArgInfo trim;
    trim.key = "trim";
    trim.name = "Crystal trim";
    trim.description = "The reference crystal's trim capacitance, 0..255";
    trim.type = SoapySDR::ArgInfo::INT;
    trim.range = SoapySDR::Range(0, 255, 1);
    // The values given here are those the device was opened with; readSetting returns the present
    // ones. The `board` setting of the simulated board can be read but is not listed.
    trim.value = std::to_string(arguments_.trim);
    SoapySDR::ArgInfo swap;
    swap.key = "swapiq";
    swap.name = "Swap I/Q";
    swap.description = "Exchange the card's left and right channel";
    swap.type = SoapySDR::ArgInfo::BOOL;
    swap.value = arguments_.swapIq ? "true" : "false";
    return {trim, swap};
}

void BoardDevice::writeSetting(const std::string& key, const std::string& value) {
    if (key == "trim") {
        int trim = -1;
        try {
            std::size_t used = 0;
            trim = std::stoi(value, &used);
            // `used` makes trailing text count: "12abc" converts to 12 after two characters of
            // five and goes back to -1. Text that is no number throws and leaves the initial -1,
            // so one range test below handles all bad input.
            trim = used == value.size() ? trim : -1;
        } catch (const std::logic_error&) {
        }
        if (trim < 0 || trim > 255) {
            Refuse("setting trim=" + value + " is not a whole number in 0..255");
        }
        const std::lock_guard lock(boardMutex_);
        // The trim belongs to the board and needs a pass, whereas swapiq only changes how samples
        // are processed and takes effect with the next block read.
        SendLocked(board_.SetTrim({0, 255, trim}));
    } else if (key == "swapiq") {
        bool swap = false;
        try {
            swap = ParseSwitch(key, value);
        } catch (const std::invalid_argument& error) {
            // Turned into a refusal so that a bad switch value is logged like other bad settings.
            Refuse(error.what());
        }
        const std::lock_guard lock(dspMutex_);
        corrector_.SetSwap(swap);
    } else {
        Refuse("setting " + key + " is not one of trim, swapiq");
    }
}

std::string BoardDevice::readSetting(const std::string& key) const {
    if (key == "trim") {
        const std::lock_guard lock(boardMutex_);
        return std::to_string(board_.Trim());
    }
    if (key == "swapiq") {
        const std::lock_guard lock(dspMutex_);
        return corrector_.Swap() ? "true" : "false";
    }
    // Without a simulated driver this key falls through and is refused like an unknown one, and
    // the message then leaves it out of the list.
    if (key == "board" && simulatedDriver_ != nullptr) {
        const std::lock_guard lock(boardMutex_);
        return SimulatedBoardLocked();
    }
    Refuse("setting " + key + " is not one of trim, swapiq" +
           (simulatedDriver_ != nullptr ? ", board" : ""));
}

}  // namespace quendal::soapy

#pragma once

#include <SoapySDR/Device.hpp>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/IqSource.hpp"
#include "device/AdapterClaim.hpp"
#include "device/AdapterRegistry.hpp"
#include "device/ErrorBox.hpp"
#include "dsp/IqCorrector.hpp"
#include "dsp/Nco.hpp"
#include "soapy/MakeArguments.hpp"
#include "soapy/SampleQueue.hpp"
#include "tuning/Board.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal::device::sim {
class SimDriver;
}

namespace quendal::soapy {

// A call or argument the board cannot take; already in Soapy's log when thrown.
class Refusal : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The board as one SoapySDR receive channel: the board model tunes the RF component and
// selects input and attenuator, the signal processing shifts by the BB component exactly
// and removes DC and IQ imbalance, the sound card (or the simulated board's band) delivers
// the samples. Calls may come from any thread: the board's state and its passes are
// serialised by one lock, the reader's processing by another.
class BoardDevice : public SoapySDR::Device {
public:
    // Throws Refusal for arguments the board cannot take (a rate the card
    // does not open, a card that is not there) and device::AdapterHeldError when another
    // program drives the adapter.
    BoardDevice(const MakeArguments& arguments, const device::AdapterRegistry& adapters);
    ~BoardDevice() override;

    std::string getDriverKey() const override { return "quendal"; }
    std::string getHardwareKey() const override;
    SoapySDR::Kwargs getHardwareInfo() const override;
    size_t getNumChannels(int direction) const override;

    std::vector<std::string> getStreamFormats(int direction, size_t channel) const override;
    std::string getNativeStreamFormat(int direction, size_t channel,
                                      double& fullScale) const override;
    SoapySDR::Stream* setupStream(int direction, const std::string& format,
                                  const std::vector<size_t>& channels,
                                  const SoapySDR::Kwargs& args) override;
    void closeStream(SoapySDR::Stream* stream) override;
    size_t getStreamMTU(SoapySDR::Stream* stream) const override;
    int activateStream(SoapySDR::Stream* stream, int flags, long long timeNs,
                       size_t numElems) override;
    int deactivateStream(SoapySDR::Stream* stream, int flags, long long timeNs) override;
    int readStream(SoapySDR::Stream* stream, void* const* buffs, size_t numElems, int& flags,
                   long long& timeNs, long timeoutUs) override;

    std::vector<std::string> listAntennas(int direction, size_t channel) const override;
    void setAntenna(int direction, size_t channel, const std::string& name) override;
    std::string getAntenna(int direction, size_t channel) const override;

    bool hasDCOffsetMode(int, size_t) const override { return true; }
    void setDCOffsetMode(int direction, size_t channel, bool automatic) override;
    bool getDCOffsetMode(int direction, size_t channel) const override;
    bool hasIQBalanceMode(int, size_t) const override { return true; }
    void setIQBalanceMode(int direction, size_t channel, bool automatic) override;
    bool getIQBalanceMode(int direction, size_t channel) const override;
    bool hasFrequencyCorrection(int, size_t) const override { return true; }
    void setFrequencyCorrection(int direction, size_t channel, double ppm) override;
    double getFrequencyCorrection(int direction, size_t channel) const override;

    std::vector<std::string> listGains(int direction, size_t channel) const override;
    void setGain(int direction, size_t channel, double value) override;
    void setGain(int direction, size_t channel, const std::string& name, double value) override;
    double getGain(int direction, size_t channel) const override;
    double getGain(int direction, size_t channel, const std::string& name) const override;
    SoapySDR::Range getGainRange(int direction, size_t channel) const override;
    SoapySDR::Range getGainRange(int direction, size_t channel,
                                 const std::string& name) const override;

    void setFrequency(int direction, size_t channel, double frequency,
                      const SoapySDR::Kwargs& args) override;
    void setFrequency(int direction, size_t channel, const std::string& name, double frequency,
                      const SoapySDR::Kwargs& args) override;
    double getFrequency(int direction, size_t channel) const override;
    double getFrequency(int direction, size_t channel, const std::string& name) const override;
    std::vector<std::string> listFrequencies(int direction, size_t channel) const override;
    SoapySDR::RangeList getFrequencyRange(int direction, size_t channel) const override;
    SoapySDR::RangeList getFrequencyRange(int direction, size_t channel,
                                          const std::string& name) const override;

    void setSampleRate(int direction, size_t channel, double rate) override;
    double getSampleRate(int direction, size_t channel) const override;
    std::vector<double> listSampleRates(int direction, size_t channel) const override;
    SoapySDR::RangeList getSampleRateRange(int direction, size_t channel) const override;

    SoapySDR::ArgInfoList getSettingInfo() const override;
    void writeSetting(const std::string& key, const std::string& value) override;
    std::string readSetting(const std::string& key) const override;

private:
    // Everything below that names "Locked" expects boardMutex_ held.
    void SendLocked(const tuning::BoardChange& change);
    void TuneRadioLocked(double hz);
    void SetBasebandLocked(double hz);
    std::string SimulatedBoardLocked() const;
    std::unique_ptr<audio::IqSource> MakeSource(int rate);
    void CheckStream(SoapySDR::Stream* stream) const;

    const MakeArguments arguments_;
    const bool simulated_;
    std::unique_ptr<device::AdapterClaim> claim_;
    std::vector<int> rates_;
    device::OpenedAdapter adapter_;
    device::sim::SimDriver* simulatedDriver_ = nullptr;

    mutable std::mutex boardMutex_;
    device::CollectingErrorBox passErrors_;
    tuning::ReceiverLink link_;
    tuning::Board board_;
    double ppm_ = 0.0;
    double basebandHz_ = 0.0;

    // The stream: its source, rate and state, under streamMutex_.
    mutable std::mutex streamMutex_;
    std::atomic<int> rate_;
    std::unique_ptr<audio::IqSource> source_;
    bool streamOpen_ = false;
    std::atomic<bool> streamShort_{false};  // CS16 rather than CF32
    bool active_ = false;
    SampleQueue queue_;

    // The reader's processing, under dspMutex_ (settings come from other threads).
    mutable std::mutex dspMutex_;
    dsp::IqCorrector corrector_;
    dsp::Nco nco_;
    std::vector<dsp::Sample> scratch_;
};

}  // namespace quendal::soapy

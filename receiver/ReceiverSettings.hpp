#pragma once

#include <QObject>
#include <QSettings>
#include <optional>
#include <string_view>
#include <vector>

#include "dsp/Agc.hpp"
#include "dsp/Demodulator.hpp"

namespace quendal::receiver {

// The demodulator's own modes, AGC presets, widths and names, so that the
// window, the control server and the DSP never disagree.
using Mode = dsp::DemodMode;
using Agc = dsp::AgcMode;
using dsp::AgcSettings;
using dsp::AgcTimes;
using dsp::ModeFromName;
using dsp::ModeName;

inline constexpr auto& kModes = dsp::kDemodModes;

// The filter widths offered for a mode in whole Hz, narrowest first, and the default.
std::vector<int> FilterWidthsHz(Mode mode);
int DefaultFilterWidthHz(Mode mode);

// The passband's edges relative to the dial for a mode and width: centred for
// AM, FM and CW (the dial sits on the carrier), above it for USB, below for LSB,
// as the demodulator filters.
struct PassbandEdges {
    double lowHz;
    double highHz;
};
PassbandEdges EdgesOf(Mode mode, int widthHz);

// What the operator changes on a channel: every change goes through one of these, which
// validates and clamps it. The Receiver is the one for its own channel (it forwards to its
// ReceiverSettings and hands the result to the signal processing); a ReceiverSettings on its
// own is one for a window without a receiver.
class ReceiverSettings;
class ChannelControl {
public:
    virtual ~ChannelControl() = default;

    virtual const ReceiverSettings& Settings() const = 0;
    virtual void SetMode(Mode mode) = 0;
    // As the control server's "M": a width of 0 or less takes the mode's default,
    // any other the nearest width the mode offers. Returns the width set.
    virtual int SetModeAndPassband(Mode mode, int passbandHz) = 0;
    virtual void SetPassbandHz(int passbandHz) = 0;
    virtual void SetAgc(Agc agc) = 0;
    // Each clamped as dsp::ClampedAgcSettings clamps (ranges in AgcSettings).
    virtual void SetAgcSettings(const AgcSettings& agc) = 0;
    virtual void SetAgcOwnTimes(const AgcTimes& times) = 0;
    virtual void SetAgcThresholdDbfs(double thresholdDbfs) = 0;
    virtual void SetAgcManualGainDb(double gainDb) = 0;
    virtual void SetCwPitchHz(int pitchHz) = 0;
    virtual void SetVolumePercent(int percent) = 0;
    virtual void SetMuted(bool muted) = 0;
    virtual void SetSquelchOn(bool on) = 0;
    virtual void SetSquelchLevelDb(double levelDb) = 0;
    virtual void SetNoiseBlankerOn(bool on) = 0;
    virtual void SetNoiseBlankerThreshold(double timesAverage) = 0;
    virtual void SetNoiseReductionOn(bool on) = 0;
    virtual void SetNoiseReductionLevel(double level) = 0;
    virtual void SetAutoNotchOn(bool on) = 0;
};

// The receiver's channel settings: mode, a filter width per mode, the AGC (preset, the
// operator's own times, threshold, manual gain), CW pitch, volume, mute, the fine offset and
// the tools against noise and interference (each off until switched on). What belongs to the
// whole receiver (source, corrections, the meter's calibration) is in SourceSettings and
// MeterCalibrations. Every change is announced by Changed() on the panel thread.
class ReceiverSettings : public QObject, public ChannelControl {
    Q_OBJECT
public:
    static constexpr int kDefaultCwPitchHz = static_cast<int>(dsp::kDefaultCwPitchHz);
    static constexpr int kMinimumCwPitchHz = static_cast<int>(dsp::kMinimumCwPitchHz);
    static constexpr int kMaximumCwPitchHz = static_cast<int>(dsp::kMaximumCwPitchHz);
    static constexpr double kDefaultSquelchLevelDb = -100.0;
    // Wide enough for any calibration; the demodulator clamps what it takes.
    static constexpr double kLowestSquelchLevelDb = -200.0;
    static constexpr double kHighestSquelchLevelDb = 50.0;

    explicit ReceiverSettings(QObject* parent = nullptr);

    const ReceiverSettings& Settings() const override { return *this; }
    Mode CurrentMode() const { return mode_; }
    // The width of the current mode's filter.
    int PassbandHz() const { return WidthOf(mode_); }
    int WidthOf(Mode mode) const;
    PassbandEdges Edges() const { return EdgesOf(mode_, PassbandHz()); }
    Agc CurrentAgc() const { return agc_.mode; }
    const AgcSettings& CurrentAgcSettings() const { return agc_; }
    int CwPitchHz() const { return cwPitchHz_; }
    int VolumePercent() const { return volumePercent_; }
    bool Muted() const { return muted_; }
    // Where the receiver listens beside its anchor (see Receiver), in Hz; only the Receiver
    // sets it, in range, and works it out again at each start.
    double FineOffsetHz() const { return fineOffsetHz_; }

    void SetMode(Mode mode) override;
    int SetModeAndPassband(Mode mode, int passbandHz) override;
    void SetPassbandHz(int passbandHz) override;
    void SetAgc(Agc agc) override;
    void SetAgcSettings(const AgcSettings& agc) override;
    void SetAgcOwnTimes(const AgcTimes& times) override;
    void SetAgcThresholdDbfs(double thresholdDbfs) override;
    void SetAgcManualGainDb(double gainDb) override;
    void SetCwPitchHz(int pitchHz) override;
    void SetVolumePercent(int percent) override;
    void SetMuted(bool muted) override;

    // The squelch's threshold is in its own units (see Receiver::SquelchUnitsLevelDb).
    bool SquelchOn() const { return squelch_; }
    double SquelchLevelDb() const { return squelchLevelDb_; }
    bool NoiseBlankerOn() const { return noiseBlanker_; }
    // Times the average magnitude (dsp::NoiseBlanker's range).
    double NoiseBlankerThreshold() const { return noiseBlankerThreshold_; }
    bool NoiseReductionOn() const { return noiseReduction_; }
    // 0..1: how far the noise is lowered.
    double NoiseReductionLevel() const { return noiseReductionLevel_; }
    bool AutoNotchOn() const { return autoNotch_; }
    void SetSquelchOn(bool on) override;
    void SetSquelchLevelDb(double levelDb) override;
    void SetNoiseBlankerOn(bool on) override;
    void SetNoiseBlankerThreshold(double timesAverage) override;
    void SetNoiseReductionOn(bool on) override;
    void SetNoiseReductionLevel(double level) override;
    void SetAutoNotchOn(bool on) override;

    void Load(QSettings& settings);
    void Save(QSettings& settings) const;

signals:
    void Changed();

private:
    friend class Receiver;
    // The Receiver's, which keeps it within its limit.
    void SetFineOffsetHz(double hz);
    void Assign(auto& member, auto value);
    void LoadAgc(QSettings& settings);

    Mode mode_ = Mode::AM;
    int widthHz_[std::size(kModes)];
    AgcSettings agc_;
    int cwPitchHz_ = kDefaultCwPitchHz;
    int volumePercent_ = 50;
    bool muted_ = false;
    double fineOffsetHz_ = 0.0;
    bool squelch_ = false;
    double squelchLevelDb_ = kDefaultSquelchLevelDb;
    bool noiseBlanker_ = false;
    double noiseBlankerThreshold_ = dsp::NoiseBlanker::kDefaultThreshold;
    bool noiseReduction_ = false;
    double noiseReductionLevel_ = 0.5;
    bool autoNotch_ = false;
};

}  // namespace quendal::receiver

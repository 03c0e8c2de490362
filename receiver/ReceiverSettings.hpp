#pragma once

#include <QObject>
#include <QSettings>
#include <array>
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

// The board's inputs, each with its own meter calibration.
inline constexpr int kInputs = 8;

// The receiver's operator settings: mode, a filter width per mode, the AGC
// (preset, the operator's own times, threshold, manual gain), CW pitch,
// volume, mute, the fine tuning, the tools against noise and
// interference (each off until switched on) and the meter's calibration. One object is shared by
// the band window, the demodulator's feed and the control server; every change, from wherever, is
// announced by Changed() on the panel thread.
class ReceiverSettings : public QObject {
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
    // Where the receiver listens beside its anchor (see Receiver), in Hz; the
    // Receiver keeps it in range and works it out again at each start.
    double FineTuneHz() const { return fineTuneHz_; }

    void SetMode(Mode mode);
    // As the control server's "M": a width of 0 or less takes the mode's default,
    // any other the nearest width the mode offers. Returns the width set.
    int SetModeAndPassband(Mode mode, int passbandHz);
    void SetPassbandHz(int passbandHz);
    void SetAgc(Agc agc);
    // Each clamped as dsp::ClampedAgcSettings clamps (ranges in AgcSettings).
    void SetAgcSettings(const AgcSettings& agc);
    void SetAgcOwnTimes(const AgcTimes& times);
    void SetAgcThresholdDbfs(double thresholdDbfs);
    void SetAgcManualGainDb(double gainDb);
    void SetCwPitchHz(int pitchHz);
    void SetVolumePercent(int percent);
    void SetMuted(bool muted);
    void SetFineTuneHz(double hz);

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
    void SetSquelchOn(bool on);
    void SetSquelchLevelDb(double levelDb);
    void SetNoiseBlankerOn(bool on);
    void SetNoiseBlankerThreshold(double timesAverage);
    void SetNoiseReductionOn(bool on);
    void SetNoiseReductionLevel(double level);
    void SetAutoNotchOn(bool on);

    // What to add to a reading in dBFS on input `input` (0..7) to get dBm;
    // nothing until the meter has been calibrated on that input.
    std::optional<double> MeterCalibrationDb(int input) const;
    void SetMeterCalibrationDb(int input, std::optional<double> offsetDb);

    void Load(QSettings& settings);
    void Save(QSettings& settings) const;

signals:
    void Changed();

private:
    void Assign(auto& member, auto value);
    void LoadAgc(QSettings& settings);

    Mode mode_ = Mode::AM;
    int widthHz_[std::size(kModes)];
    AgcSettings agc_;
    int cwPitchHz_ = kDefaultCwPitchHz;
    int volumePercent_ = 50;
    bool muted_ = false;
    double fineTuneHz_ = 0.0;
    bool squelch_ = false;
    double squelchLevelDb_ = kDefaultSquelchLevelDb;
    bool noiseBlanker_ = false;
    double noiseBlankerThreshold_ = dsp::NoiseBlanker::kDefaultThreshold;
    bool noiseReduction_ = false;
    double noiseReductionLevel_ = 0.5;
    bool autoNotch_ = false;
    std::array<std::optional<double>, kInputs> meterCalibrationDb_{};
};

}  // namespace quendal::receiver

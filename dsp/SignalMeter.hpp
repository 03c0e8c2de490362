#pragma once

#include <cstddef>
#include <string>

#include "dsp/Sample.hpp"

namespace quendal::dsp {

// Signal strength.
//
// Levels in the DSP are in dBFS of power: 0 dBFS is the power of a complex
// sinusoid of amplitude 1.0 (full scale on I and Q), so a carrier of
// amplitude A reads 20*log10(A) dBFS. The meter measures the power that the
// mode's filter passes. That filter's gain is 1 across its passband at every
// width and input rate, so a carrier (or an SSB tone, or an FM carrier)
// reads its own level whatever the width; noise reads its density plus
// 10*log10 of the filter's equivalent noise bandwidth (NoiseBandwidthHz), so
// a wider filter shows more of it, as on any receiver.

// The reading's floor, for no signal at all.
inline constexpr double kMeterFloorDbfs = -200.0;

// Mean power of complex samples, averaged exponentially with a time constant
// (100 ms by default, an S-meter's usual damping). The first block measured
// sets the average outright, so the first reading needs no settling.
class SignalMeter {
public:
    static constexpr double kDefaultSeconds = 0.1;

    explicit SignalMeter(double sampleRate, double averagingSeconds = kDefaultSeconds);

    void Process(const Sample* samples, std::size_t count);
    void Reset();

    // The averaged power in dBFS (kMeterFloorDbfs before any samples).
    double PowerDbfs() const;
    double Power() const { return power_; }

private:
    double coefficient_;
    double power_ = 0.0;
    bool primed_ = false;
};

// A noise reading (dBFS in the filter) as a density in dBFS/Hz.
double NoiseDensityDbfsPerHz(double readingDbfs, double noiseBandwidthHz);

// Level at the antenna in dBm: the reading in dBFS plus the calibration
// offset (dB, found with CalibrationOffsetDb) plus the attenuator's dB (the
// attenuator lowers what the board sees; adding it back keeps a station's
// reading the same with the attenuator in).
double DbfsToDbm(double readingDbfs, double calibrationDb, double attenuatorDb = 0.0);

// The calibration offset that makes a signal read `knownDbm` when it reads
// `readingDbfs` with `attenuatorDb` of attenuation in.
double CalibrationOffsetDb(double readingDbfs, double knownDbm, double attenuatorDb = 0.0);

// S-units: S9 = -73 dBm below 30 MHz (-93 dBm from 30 MHz up), 6 dB a unit.
inline constexpr double kS9DbmHf = -73.0;
inline constexpr double kS9DbmVhf = -93.0;
inline constexpr double kDbPerSUnit = 6.0;
double S9Dbm(double frequencyHz);

// dB relative to S9, rounded to the nearest whole dB: what rig control's
// STRENGTH level reports (S9 = 0, S0 = -54, S9+20 = 20). Non-finite input
// gives -999 (nothing) or +999; the result stays within -999..999.
int DbOverS9(double dBm, double s9Dbm = kS9DbmHf);

// The reading as an S-meter shows it: "S0" .. "S9", the nearest unit (never
// below S0), up to S9 plus half a dB; above that "S9+N" with N the whole dB
// over S9 (e.g. "S9+20" for -53 dBm).
std::string SUnitText(double dBm, double s9Dbm = kS9DbmHf);

// A peak-hold bar: follows a rise at once, holds the peak for `holdSeconds`,
// then falls at `decayDbPerSecond`.
class PeakHold {
public:
    explicit PeakHold(double holdSeconds = 1.0, double decayDbPerSecond = 10.0);

    // Takes a new reading `elapsedSeconds` after the previous one; returns the
    // held peak.
    double Update(double readingDb, double elapsedSeconds);
    double Peak() const { return peak_; }
    void Reset() {
        peak_ = kMeterFloorDbfs;
        held_ = 0.0;
    }

private:
    double holdSeconds_;
    double decayDbPerSecond_;
    double peak_ = kMeterFloorDbfs;
    double held_ = 0.0;
};

}  // namespace quendal::dsp

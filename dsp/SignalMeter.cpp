/*
 * Measures the mean power of complex samples and turns the reading into dBm, noise density or
 * S-meter text. SignalMeter keeps a running linear average that becomes decibels only on request,
 * while the conversion functions are stateless. PeakHold works on decibel readings and keeps its
 * own peak and the time since that peak was set.
 */
#include "dsp/SignalMeter.hpp"

#include <algorithm>
#include <cmath>

namespace quendal::dsp {

// The per-sample weight of a one-pole average: 0.1 s at 48000 Hz gives 1 - exp(-1/4800), about
// 0.00021. The lower limit on the time avoids dividing by zero.
SignalMeter::SignalMeter(double sampleRate, double averagingSeconds)
    : coefficient_(1.0 - std::exp(-1.0 / (std::max(averagingSeconds, 1e-6) * sampleRate))) {}

void SignalMeter::Reset() {
    power_ = 0.0;
    primed_ = false;
}

void SignalMeter::Process(const Sample* samples, std::size_t count) {
    // An empty block must not prime the meter, as its mean would be 0/0.
    if (count == 0) {
        return;
    }
    if (!primed_) {
        double sum = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            sum += static_cast<double>(std::norm(samples[i]));
        }
        power_ = sum / static_cast<double>(count);
        primed_ = true;
        return;
    }
    double power = power_;
    for (std::size_t i = 0; i < count; ++i) {
        const double p = static_cast<double>(samples[i].real()) * samples[i].real() +
                         static_cast<double>(samples[i].imag()) * samples[i].imag();
        power += coefficient_ * (p - power);
    }
    // Non-finite input must not stick in the average.
    power_ = std::isfinite(power) ? power : 0.0;
}

double SignalMeter::PowerDbfs() const {
    // The test keeps zero out of the logarithm.
    return power_ > 0.0 ? std::max(10.0 * std::log10(power_), kMeterFloorDbfs) : kMeterFloorDbfs;
}

double NoiseDensityDbfsPerHz(double readingDbfs, double noiseBandwidthHz) {
    return readingDbfs - 10.0 * std::log10(std::max(noiseBandwidthHz, 1e-9));
}

double DbfsToDbm(double readingDbfs, double calibrationDb, double attenuatorDb) {
    return readingDbfs + calibrationDb + attenuatorDb;
}

// DbfsToDbm solved for the offset. A reading of -50 known to be -73 dBm with 10 dB in gives -33,
// and -50 - 33 + 10 is -73 again.
double CalibrationOffsetDb(double readingDbfs, double knownDbm, double attenuatorDb) {
    return knownDbm - attenuatorDb - readingDbfs;
}

double S9Dbm(double frequencyHz) {
    return frequencyHz >= 30e6 ? kS9DbmVhf : kS9DbmHf;
}

int DbOverS9(double dBm, double s9Dbm) {
    constexpr double kLimit = 999.0;
    const double over = dBm - s9Dbm;
    // NaN has to be caught here because clamp would pass it on to lround; infinities are handled
    // by the clamp.
    if (std::isnan(over)) {
        return -static_cast<int>(kLimit);
    }
    return static_cast<int>(std::lround(std::clamp(over, -kLimit, kLimit)));
}

std::string SUnitText(double dBm, double s9Dbm) {
    const int over = DbOverS9(dBm, s9Dbm);
    if (over > 0) {
        return std::string("S9+").append(std::to_string(over));
    }
    // The nearest unit, halves rounded up.
    const double units = 9.0 + (dBm - s9Dbm) / kDbPerSUnit;
    // For -77 dBm against -73, units is 8.33 and gives S8; -76 lands on 8.5 and gives S9.
    const double nearest = std::isnan(units) ? 0.0 : std::floor(std::clamp(units, 0.0, 9.0) + 0.5);
    return std::string("S").append(std::to_string(static_cast<int>(std::min(nearest, 9.0))));
}

PeakHold::PeakHold(double holdSeconds, double decayDbPerSecond)
    : holdSeconds_(holdSeconds), decayDbPerSecond_(decayDbPerSecond) {}

double PeakHold::Update(double readingDb, double elapsedSeconds) {
    const double elapsed = std::isfinite(elapsedSeconds) ? std::max(elapsedSeconds, 0.0) : 0.0;
    if (std::isfinite(readingDb) && readingDb >= peak_) {
        peak_ = readingDb;
        held_ = 0.0;
        return peak_;
    }
    // held_ is the time since the peak was last set and keeps growing during the fall.
    held_ += elapsed;
    if (held_ > holdSeconds_) {
        // Only time beyond the hold counts. With a 1 s hold and held_ going from 0.8 to 1.2, the
        // fall lasts 0.2 s, or 2 dB at 10 dB/s.
        const double falling = std::min(held_ - holdSeconds_, elapsed);
        peak_ -= decayDbPerSecond_ * falling;
    }
    if (std::isfinite(readingDb)) {
        // The falling bar stops at the current reading.
        peak_ = std::max(peak_, readingDb);
    }
    peak_ = std::max(peak_, kMeterFloorDbfs);
    return peak_;
}

}  // namespace quendal::dsp

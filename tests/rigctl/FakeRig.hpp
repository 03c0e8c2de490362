/*
 * Stands in for a receiver in memory, so that a rig server can be driven without hardware and its
 * effects read back from plain members. The dial, input and attenuator setters hand the result of
 * a synchronous twin to their callback, and those twins append to one list of passes in call
 * order. Modes, levels, functions and VFO B change stored values but leave that list alone. Tests
 * seed or read the public state directly and derive from the class to narrow what it offers.
 */
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "rigctl/RigBackend.hpp"

namespace quendal::testing {

// A receiver with the board's rules (tuned to the hertz, 20..30000 kHz, eight inputs,
// 0/10/20 dB, the receiver's modes and filters) that records a programming pass for each
// change of the whole kHz, as the board would get one. Its VFO B lies within kVfoBReachHz of
// VFO A and reads as VFO A until it is first tuned or given a mode, as the receiver's does.
class FakeRig : public rigctl::RigBackend {
public:
    static constexpr double kVfoBReachHz = 40000;

    // Each setter finishes before it returns.
    void SetDialFrequencyHz(double hz, Finished finished) override { finished(DialTo(hz)); }
    void SetAntenna(int value, Finished finished) override { finished(AntennaTo(value)); }
    void SetAttenuationDb(int db, Finished finished) override { finished(AttenuatorTo(db)); }

    // A pending failure is used up before the range is looked at, and a refusal of either kind
    // leaves the dial and the passes as they were.
    rigctl::RigStatus DialTo(double hz) {
        if (failNext) {
            failNext = false;
            return rigctl::kRigIoError;
        }
        // Halves round away from zero, which sets the edges: 19500 Hz gives 20 and is taken, 19499
        // gives 19 and is refused, 30000500 gives 30001 and is refused.
        const std::int64_t kHz = std::llround(hz / 1000);
        if (hz < 0 || kHz < 20 || kHz > 30000) {
            return rigctl::kRigInvalidArgument;
        }
        // Both sides are rounded alike: 7074000 to 7074055 stays at 7074 and records nothing,
        // while 14074055 to 14074600 records "dial 14075".
        if (kHz != std::llround(static_cast<double>(dialHz) / 1000)) {
            passes.push_back("dial " + std::to_string(kHz));
        }
        // Stored even when no pass was recorded, so that the dial reads back to the hertz.
        dialHz = std::llround(hz);
        return rigctl::kRigOk;
    }
    std::int64_t DialFrequencyHz() const override { return dialHz; }
    // Takes whatever number it is given, so the refusals the tests expect for inputs 0 and 9 have
    // to come from the server.
    rigctl::RigStatus AntennaTo(int value) {
        if (value != antenna) {
            passes.push_back("input " + std::to_string(value));
        }
        antenna = value;
        return rigctl::kRigOk;
    }
    int Antenna() const override { return antenna; }
    rigctl::RigStatus AttenuatorTo(int db) {
        if (db != attenuationDb) {
            passes.push_back("att " + std::to_string(db));
        }
        attenuationDb = db;
        return rigctl::kRigOk;
    }
    int AttenuationDb() const override { return attenuationDb; }
    std::vector<rigctl::OfferedMode> OfferedModes() const override {
        // The first width is the mode's usual one, hence the unsorted lists: "M CW 0" is expected
        // to read back 500.
        const std::vector<std::int64_t> am{6000, 3000, 4000, 5000, 8000, 10000};
        const std::vector<std::int64_t> ssb{2700, 1800, 2100, 2400, 3000, 3600};
        const std::vector<std::int64_t> cw{500, 100, 200, 300, 800, 1000};
        const std::vector<std::int64_t> fm{12000, 8000, 10000, 15000};
        return {{"AM", am}, {"USB", ssb},    {"LSB", ssb},   {"CW", cw},
                {"FM", fm}, {"PKTUSB", ssb}, {"PKTLSB", ssb}};
    }
    rigctl::RigStatus SetMode(const rigctl::RigMode& wanted) override {
        mode = wanted;
        return rigctl::kRigOk;
    }
    rigctl::RigMode Mode() const override { return mode; }
    std::vector<rigctl::RigLevel> OfferedLevels() const override {
        return {rigctl::RigLevel::Squelch, rigctl::RigLevel::NoiseReduction,
                rigctl::RigLevel::RawStrength, rigctl::RigLevel::Strength, rigctl::RigLevel::Agc};
    }
    std::vector<rigctl::RigFunction> OfferedFunctions() const override {
        return {rigctl::RigFunction::NoiseBlanker, rigctl::RigFunction::NoiseReduction,
                rigctl::RigFunction::AutoNotch};
    }
    // The enumerator's value is the index and is not checked: a sixth level needs a sixth element.
    double Level(rigctl::RigLevel level) const override {
        return levels[static_cast<std::size_t>(level)];
    }
    rigctl::RigStatus SetLevel(rigctl::RigLevel level, double value) override {
        levels[static_cast<std::size_t>(level)] = value;
        return rigctl::kRigOk;
    }
    bool Function(rigctl::RigFunction function) const override {
        return functions[static_cast<std::size_t>(function)];
    }
    rigctl::RigStatus SetFunction(rigctl::RigFunction function, bool on) override {
        functions[static_cast<std::size_t>(function)] = on;
        return rigctl::kRigOk;
    }

    bool OffersVfoB() const override { return true; }
    rigctl::RigStatus SetVfoBFrequencyHz(double hz) override {
        // A NaN would pass the distance test, since comparisons with it are false, so it is ruled
        // out first. Exactly 40000 Hz away is still accepted.
        if (!std::isfinite(hz) || std::fabs(hz - static_cast<double>(dialHz)) > kVfoBReachHz) {
            return rigctl::kRigInvalidArgument;
        }
        // Must come before the store, because the first switch-on copies VFO A over both VFO B
        // values.
        SwitchVfoBOn();
        vfoBHz = std::llround(hz);
        return rigctl::kRigOk;
    }
    std::int64_t VfoBFrequencyHz() const override { return vfoBOn ? vfoBHz : dialHz; }
    rigctl::RigStatus SetVfoBMode(const rigctl::RigMode& wanted) override {
        SwitchVfoBOn();
        vfoBMode = wanted;
        return rigctl::kRigOk;
    }
    rigctl::RigMode VfoBMode() const override { return vfoBOn ? vfoBMode : mode; }
    void SwitchVfoBOn() {
        if (!vfoBOn) {
            vfoBOn = true;
            vfoBHz = dialHz;
            vfoBMode = mode;
        }
    }

    std::int64_t dialHz = 7074000;
    bool vfoBOn = false;
    std::int64_t vfoBHz = 0;
    rigctl::RigMode vfoBMode;
    rigctl::RigMode mode{"AM", 6000};
    int antenna = 1;
    int attenuationDb = 0;
    // Makes the next dial change fail once; the other setters ignore it.
    bool failNext = false;
    // By RigLevel: SQL, NR, RAWSTR (dBFS), STRENGTH (dB over S9), AGC (medium); by
    // RigFunction: NB, NR, ANF.
    std::array<double, 5> levels{0.0, 0.5, -93.4, -20.0, 5.0};
    std::array<bool, 3> functions{};
    std::vector<std::string> passes;
};

}  // namespace quendal::testing

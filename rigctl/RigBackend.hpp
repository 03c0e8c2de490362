#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quendal::rigctl {

// Reply codes as clients read them after "RPRT": 0 or negative.
enum RigStatus : int {
    kRigOk = 0,
    kRigInvalidArgument = -1,
    kRigNotImplemented = -4,
    kRigIoError = -6,
    kRigProtocolError = -8,
    kRigNotAvailable = -11,
};

struct RigMode {
    std::string name = "USB";
    std::int64_t passbandHz = 2400;
};

// A mode the receiver offers its clients, under the protocol's name, with the
// passbands of its filters; the first is the one the mode starts with.
struct OfferedMode {
    std::string name;
    std::vector<std::int64_t> passbandsHz;
};

// The levels and functions a receiver may offer beside the attenuator (which
// every board has), as the protocol names them in the server's table.
enum class RigLevel {
    Squelch,         // SQL: 0..1 over the squelch's range; 0 is squelch off
    NoiseReduction,  // NR: 0..1
    RawStrength,     // RAWSTR: the receiver's own raw reading (read only)
    Strength,        // STRENGTH: dB over S9 (read only)
};
enum class RigFunction { NoiseBlanker, NoiseReduction, AutoNotch };

// What the server needs from a receiver. Every call is made on one thread, one at a time.
class RigBackend {
public:
    virtual ~RigBackend() = default;

    // Any finite value; the receiver rounds it to its own step.
    virtual RigStatus SetDialFrequencyHz(double hz) = 0;
    virtual std::int64_t DialFrequencyHz() const = 0;
    // Antennas are numbered from 1, as clients count them.
    virtual RigStatus SetAntenna(int antenna) = 0;
    virtual int Antenna() const = 0;
    virtual RigStatus SetAttenuationDb(int db) = 0;
    virtual int AttenuationDb() const = 0;

    // The modes it offers: what `\dump_state` announces is what `M` accepts.
    virtual std::vector<OfferedMode> OfferedModes() const = 0;
    // `mode.name` is one of the offered names; a passband of 0 has become the mode's first.
    virtual RigStatus SetMode(const RigMode& mode) = 0;
    virtual RigMode Mode() const = 0;

    // The levels and functions it offers: what `\dump_state` announces and
    // the server lets through; a board without signal processing offers none.
    virtual std::vector<RigLevel> OfferedLevels() const { return {}; }
    virtual std::vector<RigFunction> OfferedFunctions() const { return {}; }
    // Only for the offered ones, in the protocol's units (see RigLevel); a
    // value to set has been checked against the level's range.
    virtual double Level(RigLevel /*level*/) const { return 0.0; }
    virtual RigStatus SetLevel(RigLevel /*level*/, double /*value*/) { return kRigNotAvailable; }
    virtual bool Function(RigFunction /*function*/) const { return false; }
    virtual RigStatus SetFunction(RigFunction /*function*/, bool /*on*/) {
        return kRigNotAvailable;
    }

    // A receiver with a second VFO (VFO B: a second receiver inside the band
    // that VFO A's board gives) offers these; the levels, functions,
    // antenna and attenuator stay VFO A's and the station's.
    virtual bool OffersVfoB() const { return false; }
    virtual RigStatus SetVfoBFrequencyHz(double /*hz*/) { return kRigNotAvailable; }
    virtual std::int64_t VfoBFrequencyHz() const { return 0; }
    virtual RigStatus SetVfoBMode(const RigMode& /*mode*/) { return kRigNotAvailable; }
    virtual RigMode VfoBMode() const { return {}; }
};

}  // namespace quendal::rigctl

#pragma once

#include <cstdint>
#include <functional>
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
    Agc,             // AGC: the protocol's AGC values (RigAgcValue), whole numbers
};

// The protocol's AGC values, as `L AGC` sets them and `l AGC` reads them.
enum class RigAgcValue { Off = 0, SuperFast, Fast, Slow, User, Medium, Auto };
enum class RigFunction { NoiseBlanker, NoiseReduction, AutoNotch };

// What the server needs from a receiver. Every call is made on one thread, one at a time.
//
// The setters that make a programming pass (frequency, antenna, attenuator) may finish
// later than they return, once the pass has reached the adapter: `finished` hears the
// status once, on that same thread, before the call returns or afterwards; other calls may
// come meanwhile, and they see the new state at once.
class RigBackend {
public:
    using Finished = std::function<void(RigStatus)>;

    virtual ~RigBackend() = default;

    // Any finite value; the receiver rounds it to its own step.
    virtual void SetDialFrequencyHz(double hz, Finished finished) = 0;
    virtual std::int64_t DialFrequencyHz() const = 0;
    // Antennas are numbered from 1, as clients count them.
    virtual void SetAntenna(int antenna, Finished finished) = 0;
    virtual int Antenna() const = 0;
    virtual void SetAttenuationDb(int db, Finished finished) = 0;
    virtual int AttenuationDb() const = 0;
    // Returns once every setter called so far has finished: for a caller that has no
    // event loop to wait in.
    virtual void FinishPending() {}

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
    // antenna and attenuator stay VFO A's and the whole receiver's.
    virtual bool OffersVfoB() const { return false; }
    virtual RigStatus SetVfoBFrequencyHz(double /*hz*/) { return kRigNotAvailable; }
    virtual std::int64_t VfoBFrequencyHz() const { return 0; }
    virtual RigStatus SetVfoBMode(const RigMode& /*mode*/) { return kRigNotAvailable; }
    virtual RigMode VfoBMode() const { return {}; }
};

}  // namespace quendal::rigctl

#pragma once

#include <cstdint>
#include <string>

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

// A demodulator's mode and passband, for a receiver that has one.
class ModeControl {
public:
    virtual ~ModeControl() = default;
    virtual RigStatus SetMode(const RigMode& mode) = 0;
    virtual RigMode Mode() const = 0;
};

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

    // A receiver without a demodulator keeps the mode only for its clients; one with a
    // demodulator overrides both. `mode.name` is already one of the names the server offers.
    virtual RigStatus SetMode(const RigMode& mode) {
        storedMode_ = mode;
        return kRigOk;
    }
    virtual RigMode Mode() const { return storedMode_; }

private:
    RigMode storedMode_;
};

}  // namespace quendal::rigctl

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "receiver/Receiver.hpp"
#include "rigctl/RigBackend.hpp"

namespace quendal::remote {

// The receiver as rig-control clients see it. Requests are made as a remote
// origin, so that a failure never opens a box; its texts are kept for the
// server to pass on. The protocol's mode names map onto the demodulator's
// modes; the data modes are sideband modes to us, and a client that set one
// reads it back as long as the demodulator stays in that sideband.
class ReceiverRigBackend : public rigctl::RigBackend {
public:
    explicit ReceiverRigBackend(receiver::Receiver& receiver) : receiver_(receiver) {}

    rigctl::RigStatus SetDialFrequencyHz(double hz) override;
    std::int64_t DialFrequencyHz() const override;
    rigctl::RigStatus SetAntenna(int antenna) override;
    int Antenna() const override;
    rigctl::RigStatus SetAttenuationDb(int db) override;
    int AttenuationDb() const override;
    std::vector<rigctl::OfferedMode> OfferedModes() const override;
    rigctl::RigStatus SetMode(const rigctl::RigMode& mode) override;
    rigctl::RigMode Mode() const override;
    std::vector<rigctl::RigLevel> OfferedLevels() const override;
    std::vector<rigctl::RigFunction> OfferedFunctions() const override;
    double Level(rigctl::RigLevel level) const override;
    rigctl::RigStatus SetLevel(rigctl::RigLevel level, double value) override;
    bool Function(rigctl::RigFunction function) const override;
    rigctl::RigStatus SetFunction(rigctl::RigFunction function, bool on) override;
    // VFO B is the receiver's sub-receiver.
    bool OffersVfoB() const override { return true; }
    rigctl::RigStatus SetVfoBFrequencyHz(double hz) override;
    std::int64_t VfoBFrequencyHz() const override;
    rigctl::RigStatus SetVfoBMode(const rigctl::RigMode& mode) override;
    rigctl::RigMode VfoBMode() const override;

    // The failure texts of the requests since the last call.
    std::vector<std::string> TakeErrors();

private:
    rigctl::RigStatus Report(ui::RequestOutcome outcome);
    rigctl::RigStatus Report(receiver::TuneOutcome outcome);

    receiver::Receiver& receiver_;
    std::vector<std::string> errors_;
    std::string lastModeName_;
    std::string lastVfoBModeName_;
};

}  // namespace quendal::remote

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

    // The failure texts of the requests since the last call.
    std::vector<std::string> TakeErrors();

private:
    rigctl::RigStatus Report(ui::RequestOutcome outcome);

    receiver::Receiver& receiver_;
    std::vector<std::string> errors_;
    std::string lastModeName_;
};

}  // namespace quendal::remote

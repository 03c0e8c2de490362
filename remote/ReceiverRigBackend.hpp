// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "receiver/Receiver.hpp"
#include "rigctl/RigBackend.hpp"

namespace quendal::remote {

// The receiver as rig-control clients see it. Requests are made as a remote
// origin, so that a failure never opens a box; its texts are kept for the
// server to pass on, a pass's once it has come back from the adapter. The protocol's mode names map
// onto the demodulator's modes; the data modes are sideband modes to us, and a client that set one
// reads it back as long as the demodulator stays in that sideband.
class ReceiverRigBackend : public rigctl::RigBackend {
public:
    explicit ReceiverRigBackend(receiver::Receiver& receiver) : receiver_(receiver) {}

    void SetDialFrequencyHz(double hz, Finished finished) override;
    std::int64_t DialFrequencyHz() const override;
    void SetAntenna(int antenna, Finished finished) override;
    int Antenna() const override;
    void SetAttenuationDb(int db, Finished finished) override;
    int AttenuationDb() const override;
    void FinishPending() override { receiver_.Controller().FlushPasses(); }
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

    // The failure texts of the requests since the last call; a setter's are there when it
    // has finished.
    std::vector<std::string> TakeErrors();

private:
    using Errors = std::shared_ptr<std::vector<std::string>>;
    // Finishes a request to the panel. Holds the texts' list, not the backend, which may be
    // gone before a pass comes back.
    ui::PanelController::Completion Reporting(Finished finished) const;

    receiver::Receiver& receiver_;
    Errors errors_ = std::make_shared<std::vector<std::string>>();
    std::string lastModeName_;
    std::string lastVfoBModeName_;
};

}  // namespace quendal::remote

#pragma once

#include <string>
#include <vector>

#include "rigctl/RigBackend.hpp"
#include "ui/panel/PanelController.hpp"

namespace quendal::remote {

// The board as rig-control clients see it: the panel controller, asked as a remote origin,
// so that a failure never opens a box; its texts are kept for the server to pass on.
class PanelRigBackend : public rigctl::RigBackend {
public:
    explicit PanelRigBackend(ui::PanelController& controller) : controller_(controller) {}

    rigctl::RigStatus SetDialFrequencyHz(double hz) override;
    std::int64_t DialFrequencyHz() const override;
    rigctl::RigStatus SetAntenna(int antenna) override;
    int Antenna() const override;
    rigctl::RigStatus SetAttenuationDb(int db) override;
    int AttenuationDb() const override;
    // Mode and passband go to the demodulator once there is one; until then
    // they are kept for the clients.
    void SetModeControl(rigctl::ModeControl* control) { modeControl_ = control; }
    rigctl::RigStatus SetMode(const rigctl::RigMode& mode) override {
        return modeControl_ != nullptr ? modeControl_->SetMode(mode) : RigBackend::SetMode(mode);
    }
    rigctl::RigMode Mode() const override {
        return modeControl_ != nullptr ? modeControl_->Mode() : RigBackend::Mode();
    }

    // The failure texts of the requests since the last call.
    std::vector<std::string> TakeErrors();

private:
    rigctl::RigStatus Report(ui::RequestOutcome outcome);

    ui::PanelController& controller_;
    std::vector<std::string> errors_;
    rigctl::ModeControl* modeControl_ = nullptr;
};

}  // namespace quendal::remote

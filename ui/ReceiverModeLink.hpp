// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "band/ReceiverSettings.hpp"
#include "rigctl/RigBackend.hpp"

namespace quendal::ui {

// The rig-control clients' `m` and `M` on the band view's demodulator: the
// protocol's mode names mapped to ours, the passband to the nearest filter
// width the mode offers. The data modes are sideband modes to us; a client that
// set one reads it back as long as the demodulator stays in that sideband.
class ReceiverModeLink : public rigctl::ModeControl {
public:
    explicit ReceiverModeLink(band::ReceiverSettings& receiver) : receiver_(receiver) {}

    rigctl::RigStatus SetMode(const rigctl::RigMode& mode) override;
    rigctl::RigMode Mode() const override;

private:
    band::ReceiverSettings& receiver_;
    std::string lastName_;
};

}  // namespace quendal::ui

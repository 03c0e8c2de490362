// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ReceiverModeLink.hpp"

#include <optional>
#include <string_view>

namespace quendal::ui {
namespace {

struct NamedMode {
    std::string_view name;
    band::Mode mode;
};

// The first name of each mode is the one clients read by default.
constexpr NamedMode kNamedModes[] = {
    {"AM", band::Mode::AM},      {"USB", band::Mode::USB}, {"LSB", band::Mode::LSB},
    {"CW", band::Mode::CW},      {"FM", band::Mode::FM},   {"PKTUSB", band::Mode::USB},
    {"PKTLSB", band::Mode::LSB},
};

std::optional<band::Mode> ModeNamed(std::string_view name) {
    for (const NamedMode& named : kNamedModes) {
        if (named.name == name) {
            return named.mode;
        }
    }
    return std::nullopt;
}

}  // namespace

rigctl::RigStatus ReceiverModeLink::SetMode(const rigctl::RigMode& mode) {
    // CW below the carrier is a mode the demodulator does not have.
    const std::optional<band::Mode> ours = ModeNamed(mode.name);
    if (!ours) {
        return rigctl::kRigInvalidArgument;
    }
    receiver_.SetModeAndPassband(*ours, static_cast<int>(mode.passbandHz));
    lastName_ = mode.name;
    return rigctl::kRigOk;
}

rigctl::RigMode ReceiverModeLink::Mode() const {
    const band::Mode current = receiver_.CurrentMode();
    rigctl::RigMode mode;
    mode.passbandHz = receiver_.PassbandHz();
    if (ModeNamed(lastName_) == current) {
        mode.name = lastName_;
        return mode;
    }
    for (const NamedMode& named : kNamedModes) {
        if (named.mode == current) {
            mode.name = std::string(named.name);
            break;
        }
    }
    return mode;
}

}  // namespace quendal::ui

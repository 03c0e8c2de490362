// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

namespace quendal::ui {

// Where the program puts what it adds to the designed panel, in the panel's client area:
// free space only, so that nothing covers a designed control or another extension. The
// row right of the inputs In1..In4 is empty in the design.
namespace panel_extensions {

// Opens the band view.
inline constexpr QRect kBandButton{232, 264, 48, 25};
// One line of text for rig-control clients' failures, beside the band button.
inline constexpr QRect kRemoteStatus{288, 268, 192, 17};

}  // namespace panel_extensions
}  // namespace quendal::ui

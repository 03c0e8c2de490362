// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <concepts>
#include <type_traits>

namespace quendal::ui {

// A place in the panel's client area, in pixels. It converts to any rectangle
// built from (left, top, width, height), such as the toolkit's, so that the
// panel's model needs no toolkit.
struct PanelPlace {
    int left;
    int top;
    int width;
    int height;

    template <class Rectangle>
    requires std::is_class_v<Rectangle> && std::constructible_from<Rectangle, int, int, int, int>
    constexpr operator Rectangle() const { return Rectangle(left, top, width, height); }
};

// Where the program puts what it adds to the designed panel, in the panel's client area:
// free space only, so that nothing covers a designed control or another extension. The
// row right of the inputs In1..In4 is empty in the design.
namespace panel_extensions {

// Opens the band view.
inline constexpr PanelPlace kBandButton{232, 264, 48, 25};
// One line of text for rig-control clients' failures, beside the band button.
inline constexpr PanelPlace kRemoteStatus{288, 268, 192, 17};

}  // namespace panel_extensions
}  // namespace quendal::ui

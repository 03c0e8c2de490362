// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "panel/PanelDesign.hpp"

namespace quendal::win32 {

// The window's controls as automation finds them: by their child-window IDs,
// and by their designed names, which each control also carries as the
// property kNameProperty (a global atom holding the name).
enum ControlId : int {
    // The labels. IDs below 100 stay clear of IDOK and IDCANCEL, which the
    // dialog keys send to the window.
    kFreq = 100,
    kBlankLabel,
    kOffset,
    kLabel7,
    kXtal,
    // The rest in the tab order.
    kFlashBin = 200,
    kScrollBar1,
    kRAMbin,
    kProgressBar1,
    kCMD1_4,
    kCMD2_8,
    kCmd4_16,
    kCmd10_40,
    kCmd25_100,
    kScrollBar2,
    kMux0,
    kMux1,
    kMux2,
    kDb10,
    kDb20,
    kDb0,
    kMux3,
    kScrollBar3,
    kMux4,
    kMux5,
    kMux6,
    kMux7,
    kEdit1,
    kEdit2,
    kEdit3,
    kEdit4,
    kEdit5,
    kEdit6,
    kEdit7,
    kSaveSetup,
};

inline constexpr const wchar_t* kNameProperty = L"QuendalControlName";
inline constexpr const wchar_t* kWindowClass = L"TForm1";
inline constexpr const char* kWindowTitle = ui::panel_design::kWindowTitle;

struct NamedControl {
    ControlId id;
    std::string_view name;
};

// The ID of the designed control at this place of the design's order.
constexpr ControlId ControlIdAt(std::size_t index) {
    return index < ui::panel_design::kLabelCount
               ? static_cast<ControlId>(kFreq + static_cast<int>(index))
               : static_cast<ControlId>(kFlashBin +
                                        static_cast<int>(index - ui::panel_design::kLabelCount));
}

inline constexpr auto kControlNames = [] {
    std::array<NamedControl, ui::panel_design::kControls.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        names[i] = {ControlIdAt(i), ui::panel_design::kControls[i].name};
    }
    return names;
}();

// The ID of a designed control by its name; a name not in the design does not compile.
consteval ControlId ControlIdNamed(std::string_view name) {
    for (const NamedControl& named : kControlNames) {
        if (named.name == name) {
            return named.id;
        }
    }
    throw "not a designed control";
}

static_assert(ControlIdAt(ui::panel_design::kLabelCount - 1) == kXtal);
static_assert(ControlIdAt(ui::panel_design::kControls.size() - 1) == kSaveSetup);
static_assert(ControlIdNamed("db0") == kDb0 && ControlIdNamed("Mux3") == kMux3);

}  // namespace quendal::win32

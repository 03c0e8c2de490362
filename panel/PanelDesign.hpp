// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string_view>

#include "panel/PanelExtensions.hpp"
#include "panel/PanelModel.hpp"

// The tuning window as designed, for every view to build its controls from:
// one description, so that the Qt and the Windows windows cannot drift apart.
namespace quendal::ui::panel_design {

// Lays out a fixed window as constexpr data, one row per control, holding place, name and caption
// next to pointers to PanelModel members. The small builder functions fill each row, so its kind
// and the pointer that goes with it always agree. Nothing here holds a model: a view walks the
// table and applies each pointer to its own PanelModel, reading text and ranges there and starting
// handlers on it. The two name lists at the end turn the model's selected indexes back into rows
// of the table.
inline constexpr const char* kWindowTitle = "Quendal SDR Tuning  30 kHz ... 30000 kHz, 1 kHz steps";
inline constexpr int kClientWidth = 495;
// The lowest row of buttons ends at 296 + 25 = 321 and the rightmost controls at 408 + 73 = 481,
// so both sizes must grow if a control is moved past them.
inline constexpr int kClientHeight = 332;
inline constexpr int kWindowLeft = 192;
inline constexpr int kWindowTop = 124;
inline constexpr const char* kFontFace = "MS Sans Serif";
inline constexpr int kFontPixels = 11;
// Fits the dial's place, which is 24 pixels high; the other labels are 13 high and could not hold
// this size.
inline constexpr int kDialFontPixels = 19;

enum class ControlKind {
    kLabel,
    // The frequency readout, in the large font.
    kDialLabel,
    kButton,
    // A button that shows the active input or attenuator pressed in.
    kToggleButton,
    // Rows of this kind carry no handler, because the model attaches its own change handlers to
    // the bars in its constructor.
    kScrollBar,
    kEdit,
    kProgressBar,
};

// One control: what binds it to the model is the member its kind uses; the
// others stay empty.
struct DesignedControl {
    std::string_view name;
    // Tells a view which of the pointers below may be used; it has no default, so each builder
    // sets it.
    ControlKind kind;
    // Stays empty for labels and edits, whose text lives in the model and can change while the
    // window is open.
    const char* caption = "";
    PanelPlace place;
    // Run it through PanelModel::Dispatch, which catches what a handler throws and keeps Busy()
    // true meanwhile; a direct call would bypass both.
    void (PanelModel::*handler)() = nullptr;
    // Can be null even for a label: the nameless row in the table binds to nothing, so test it
    // before use.
    Label PanelModel::*label = nullptr;
    ScrollBar PanelModel::*scrollBar = nullptr;
    Edit PanelModel::*edit = nullptr;
    ProgressBar PanelModel::*progressBar = nullptr;
};

// The table's rows, one for each kind of control and what it binds to.
constexpr DesignedControl DesignedLabel(std::string_view name, PanelPlace place,
                                        Label PanelModel::*label) {
    // Designated initializers must follow the order in which the struct declares its members, so
    // reordering those breaks the builders. Members left out keep their defaults, here the empty
    // caption and null pointers.
    return {.name = name, .kind = ControlKind::kLabel, .place = place, .label = label};
}
constexpr DesignedControl DesignedDial(std::string_view name, PanelPlace place,
                                       Label PanelModel::*label) {
    return {.name = name, .kind = ControlKind::kDialLabel, .place = place, .label = label};
}
constexpr DesignedControl DesignedButton(std::string_view name, const char* caption,
                                         PanelPlace place, void (PanelModel::*handler)()) {
    return {.name = name,
            .kind = ControlKind::kButton,
            .caption = caption,
            .place = place,
            .handler = handler};
}
// The row does not say whether the button is pressed; that follows from the model's
// SelectedInput() or SelectedAttenuator().
constexpr DesignedControl DesignedToggle(std::string_view name, const char* caption,
                                         PanelPlace place, void (PanelModel::*handler)()) {
    return {.name = name,
            .kind = ControlKind::kToggleButton,
            .caption = caption,
            .place = place,
            .handler = handler};
}
constexpr DesignedControl DesignedScrollBar(std::string_view name, PanelPlace place,
                                            ScrollBar PanelModel::*bar) {
    return {.name = name, .kind = ControlKind::kScrollBar, .place = place, .scrollBar = bar};
}
constexpr DesignedControl DesignedEdit(std::string_view name, PanelPlace place,
                                       Edit PanelModel::*edit) {
    return {.name = name, .kind = ControlKind::kEdit, .place = place, .edit = edit};
}
constexpr DesignedControl DesignedProgressBar(std::string_view name, PanelPlace place,
                                              ProgressBar PanelModel::*bar) {
    return {.name = name, .kind = ControlKind::kProgressBar, .place = place, .progressBar = bar};
}

// The labels first, then the rest in the tab order.
inline constexpr std::size_t kLabelCount = 5;
// clang-format off
inline constexpr std::array<DesignedControl, 35> kControls{
    DesignedDial("Freq", {184, 96, 67, 24}, &PanelModel::Freq),
    DesignedLabel("", {152, 136, 3, 13}, nullptr),
    DesignedLabel("Offset", {312, 192, 12, 13}, &PanelModel::Offset),
    DesignedLabel("Label7", {80, 192, 28, 13}, &PanelModel::OffsetTitle),
    DesignedLabel("Xtal", {80, 224, 18, 13}, &PanelModel::Xtal),
    DesignedButton("FlashBin", "upload EEPROM", {16, 8, 113, 25}, &PanelModel::UploadEepromClick),
    DesignedScrollBar("ScrollBar1", {16, 72, 465, 17}, &PanelModel::TuningBar),
    DesignedButton("RAMbin", "upload RAM", {160, 8, 105, 25}, &PanelModel::UploadRamClick),
    DesignedProgressBar("ProgressBar1", {16, 40, 425, 17}, &PanelModel::UploadProgressBar),
    DesignedButton("CMD1_4", "F1", {16, 152, 73, 25}, &PanelModel::Preset1Click),
    DesignedButton("CMD2_8", "F2", {120, 152, 73, 25}, &PanelModel::Preset2Click),
    DesignedButton("Cmd4_16", "F3", {216, 152, 73, 25}, &PanelModel::Preset3Click),
    DesignedButton("Cmd10_40", "F4", {312, 152, 73, 25}, &PanelModel::Preset4Click),
    DesignedButton("Cmd25_100", "F5", {408, 152, 73, 25}, &PanelModel::Preset5Click),
    DesignedScrollBar("ScrollBar2", {128, 192, 169, 17}, &PanelModel::OffsetBar),
    DesignedToggle("Mux0", "In1", {24, 264, 41, 25}, &PanelModel::Input1Click),
    DesignedToggle("Mux1", "In2", {80, 264, 41, 25}, &PanelModel::Input2Click),
    DesignedToggle("Mux2", "In3", {136, 264, 33, 25}, &PanelModel::Input3Click),
    DesignedToggle("db10", "-10 dB", {336, 296, 41, 25}, &PanelModel::Attenuator10dBClick),
    DesignedToggle("db20", "-20 dB", {384, 296, 41, 25}, &PanelModel::Attenuator20dBClick),
    DesignedToggle("db0", "0 dB", {288, 296, 33, 25}, &PanelModel::Attenuator0dBClick),
    DesignedToggle("Mux3", "In4", {184, 264, 33, 25}, &PanelModel::Input4Click),
    DesignedScrollBar("ScrollBar3", {128, 224, 169, 17}, &PanelModel::TrimBar),
    DesignedToggle("Mux4", "In5", {24, 296, 41, 25}, &PanelModel::Input5Click),
    DesignedToggle("Mux5", "In6", {80, 296, 41, 25}, &PanelModel::Input6Click),
    DesignedToggle("Mux6", "In7", {136, 296, 33, 25}, &PanelModel::Input7Click),
    DesignedToggle("Mux7", "In8", {184, 296, 33, 25}, &PanelModel::Input8Click),
    DesignedEdit("Edit1", {16, 128, 73, 21}, &PanelModel::Preset1Edit),
    DesignedEdit("Edit2", {120, 128, 73, 21}, &PanelModel::Preset2Edit),
    DesignedEdit("Edit3", {216, 128, 73, 21}, &PanelModel::Preset3Edit),
    DesignedEdit("Edit4", {312, 128, 73, 21}, &PanelModel::Preset4Edit),
    DesignedEdit("Edit5", {408, 128, 73, 21}, &PanelModel::Preset5Edit),
    DesignedEdit("Edit6", {16, 96, 41, 21}, &PanelModel::LowerLimitEdit),
    DesignedEdit("Edit7", {440, 96, 41, 21}, &PanelModel::UpperLimitEdit),
    DesignedButton("SaveSetup", "Save Setup", {368, 208, 73, 33}, &PanelModel::SaveSetupClick),
};
// clang-format on

// The input and attenuator buttons by the index the model selects them by.
inline constexpr std::array<std::string_view, 8> kInputButtons{"Mux0", "Mux1", "Mux2", "Mux3",
                                                               "Mux4", "Mux5", "Mux6", "Mux7"};
// Index 1 is "db10", matching AttenuatorClick(1). The control table lists db10 and db20 before
// db0, so find the row by name, not by counting toggles.
inline constexpr std::array<std::string_view, 3> kAttenuatorButtons{"db0", "db10", "db20"};

}  // namespace quendal::ui::panel_design

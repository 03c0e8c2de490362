// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string_view>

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
inline constexpr const char* kWindowTitle = "Quendal SDR Tuning  30 kHz ... 30000 kHz, 1 kHz steps";

struct NamedControl {
    ControlId id;
    std::string_view name;
};

inline constexpr std::array<NamedControl, 35> kControlNames{{
    {kFreq, "Freq"},
    {kBlankLabel, ""},
    {kOffset, "Offset"},
    {kLabel7, "Label7"},
    {kXtal, "Xtal"},
    {kFlashBin, "FlashBin"},
    {kScrollBar1, "ScrollBar1"},
    {kRAMbin, "RAMbin"},
    {kProgressBar1, "ProgressBar1"},
    {kCMD1_4, "CMD1_4"},
    {kCMD2_8, "CMD2_8"},
    {kCmd4_16, "Cmd4_16"},
    {kCmd10_40, "Cmd10_40"},
    {kCmd25_100, "Cmd25_100"},
    {kScrollBar2, "ScrollBar2"},
    {kMux0, "Mux0"},
    {kMux1, "Mux1"},
    {kMux2, "Mux2"},
    {kDb10, "db10"},
    {kDb20, "db20"},
    {kDb0, "db0"},
    {kMux3, "Mux3"},
    {kScrollBar3, "ScrollBar3"},
    {kMux4, "Mux4"},
    {kMux5, "Mux5"},
    {kMux6, "Mux6"},
    {kMux7, "Mux7"},
    {kEdit1, "Edit1"},
    {kEdit2, "Edit2"},
    {kEdit3, "Edit3"},
    {kEdit4, "Edit4"},
    {kEdit5, "Edit5"},
    {kEdit6, "Edit6"},
    {kEdit7, "Edit7"},
    {kSaveSetup, "SaveSetup"},
}};

}  // namespace quendal::win32

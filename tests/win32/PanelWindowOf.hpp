// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

#include <string>

#include "win32/PanelControls.hpp"

namespace quendal::testing {

// The panel's window of a process, once it shows; nullptr before.
inline HWND VisiblePanelOf(DWORD process) {
    // Carries the process in and the window out through the callback's single LPARAM, since a
    // lambda passed to EnumWindows can capture nothing.
    struct Search {
        DWORD process;
        HWND window = nullptr;
    } search{process};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* found = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            // Holds 15 characters and the terminating null; a longer class name is cut, so
            // kWindowClass must fit to match.
            wchar_t windowClass[16] = {};
            GetClassNameW(window, windowClass, 16);
            if (owner == found->process && IsWindowVisible(window) &&
                std::wstring(windowClass) == win32::kWindowClass) {
                found->window = window;
                // Ends the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.window;
}

}  // namespace quendal::testing

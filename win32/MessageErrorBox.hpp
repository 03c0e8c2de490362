// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/ErrorBox.hpp"

namespace quendal::win32 {

inline constexpr const char* kErrorBoxTitle = "Fehler";

// The operator's error box: the system's modal message box with the error
// icon and one OK button (Enter and Esc close it too), without an owner, so
// that it stands in the centre of the screen, also before the window is shown.
// Every window of the thread takes no input while it is open.
class MessageErrorBox : public device::ErrorBox {
public:
    // The message is 8-bit text.
    void Show(const std::string& message) override;
};

}  // namespace quendal::win32

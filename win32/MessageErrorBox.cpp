// SPDX-License-Identifier: GPL-3.0-or-later
#include "win32/MessageErrorBox.hpp"

#include <windows.h>

#include "win32/Latin1Text.hpp"

namespace quendal::win32 {

// Widens message and title byte for byte from Latin-1 and blocks in MessageBoxW until the operator
// closes the box.
void MessageErrorBox::Show(const std::string& message) {
    MessageBoxW(nullptr, FromLatin1(message).c_str(), FromLatin1(kErrorBoxTitle).c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
}

}  // namespace quendal::win32

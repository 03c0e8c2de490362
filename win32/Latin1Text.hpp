// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace quendal::win32 {

// Every text of the panel is 8-bit. Latin-1 maps each byte to one UTF-16 unit
// and back, so a text goes through a window unchanged whatever the system's
// code page is.
std::wstring FromLatin1(const std::string& text);
// Nothing when the text holds a character that has no 8-bit form.
std::optional<std::string> ToLatin1(const std::wstring& text);

// A file name as the C runtime's narrow file functions take it: the system's
// ANSI code page, or the short form of the name where that cannot spell it.
// Empty when neither can.
std::string NarrowFileName(const std::wstring& name);

}  // namespace quendal::win32

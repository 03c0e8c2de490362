// SPDX-License-Identifier: GPL-3.0-or-later
#include "win32/Latin1Text.hpp"

#include <windows.h>

#include <vector>

namespace quendal::win32 {

// Converts between 8-bit strings and UTF-16 in two ways: byte for byte as Latin-1 for texts, and
// through the ANSI code page for file names. NarrowFileName tries the name itself first and asks
// for its short form only when that fails.
std::wstring FromLatin1(const std::string& text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (const char byte : text) {
        // Where char is signed, byte 0xE9 is -23 and would widen to 0xFFE9 without the step
        // through unsigned char.
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    }
    return wide;
}

std::optional<std::string> ToLatin1(const std::wstring& text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (const wchar_t unit : text) {
        if (static_cast<unsigned>(unit) > 0xFF) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(unit));
    }
    return bytes;
}

namespace {

std::optional<std::string> InAnsiCodePage(const std::wstring& name) {
    if (name.empty()) {
        return std::string();
    }
    BOOL lossy = FALSE;
    // Measures only; best fit is off so that a character without an exact match sets `lossy`
    // instead of becoming a similar one, which would name another file.
    const int size =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(),
                            static_cast<int>(name.size()), nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy) {
        return std::nullopt;
    }
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), static_cast<int>(name.size()),
                        narrow.data(), size, nullptr, &lossy);
    return narrow;
}

}  // namespace

std::string NarrowFileName(const std::wstring& name) {
    if (const std::optional<std::string> narrow = InAnsiCodePage(name)) {
        return *narrow;
    }
    // The size counts the terminating null; 0 means failure, such as for a file that does not
    // exist.
    const DWORD size = GetShortPathNameW(name.c_str(), nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::vector<wchar_t> shortName(size);
    if (GetShortPathNameW(name.c_str(), shortName.data(), size) == 0) {
        return {};
    }
    return InAnsiCodePage(shortName.data()).value_or(std::string());
}

}  // namespace quendal::win32

// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/FileError.hpp"

#include <cstring>

namespace quendal::files {

// Keeps the errno value in the generic category, so a caller can compare the code with std::errc
// values instead of the text.
FileError FileError::FromErrno(int error) {
    return FileError(std::strerror(error), std::error_code(error, std::generic_category()));
}

// A larger unit is used only when it divides exactly: 65536 gives "64 KiB", 1536 stays "1536
// bytes".
std::string SizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kKibi = 1024;
    if (bytes >= kKibi * kKibi && bytes % (kKibi * kKibi) == 0) {
        return std::to_string(bytes / (kKibi * kKibi)) + " MiB";
    }
    if (bytes >= kKibi && bytes % kKibi == 0) {
        return std::to_string(bytes / kKibi) + " KiB";
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace quendal::files

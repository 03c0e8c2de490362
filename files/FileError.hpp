// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quendal::files {

// Why a file could not be read or saved, in words for the operator ("No space
// left on device", "not a regular file", "larger than 1 MiB"). The caller names
// the file; the system's error code, where there is one, is kept beside.
class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& reason, std::error_code code = {})
        : std::runtime_error(reason), code_(code) {}
    // The system's reason for `error` (an errno value).
    static FileError FromErrno(int error);

    const std::error_code& Code() const { return code_; }

private:
    std::error_code code_;
};

// "256 bytes", "64 KiB", "16 MiB": a limit as the operator reads it.
std::string SizeText(std::uint64_t bytes);

}  // namespace quendal::files

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quendal::files {

// A file opened for reading in a way that cannot hang the program: the open
// never waits (a FIFO with no writer, a device), and only a regular file is
// taken; a FIFO, a device or a folder is refused with FileError. Move-only;
// the descriptor is closed with the object.
class InputFile {
public:
    // Throws FileError, "No such file or directory" included.
    static InputFile Open(const std::filesystem::path& path);
    // Nothing when there is no such file (or no such folder on the way);
    // throws FileError for anything else that stops the read.
    static std::optional<InputFile> OpenIfPresent(const std::filesystem::path& path);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // The size when it was opened.
    std::uint64_t Size() const { return size_; }
    // Up to `size` bytes; 0 only at the end. Throws FileError.
    std::size_t Read(char* buffer, std::size_t size);
    // Reads exactly `size` bytes unless the file ends first; how many it read.
    std::size_t ReadFully(char* buffer, std::size_t size);
    // The next read starts at `offset` from the start. Throws FileError.
    void Seek(std::uint64_t offset);

private:
    InputFile(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}

    int descriptor_ = -1;
    std::uint64_t size_ = 0;
};

// The whole of a file of at most `limit` bytes. Nothing when there is no such
// file; FileError when it is no regular file, cannot be read, or holds more
// than `limit` bytes ("larger than 16 MiB"), which are then not read.
std::optional<std::string> ReadFileIfPresent(const std::filesystem::path& path,
                                             std::uint64_t limit);
// The same, with a missing file an error too.
std::string ReadFile(const std::filesystem::path& path, std::uint64_t limit);

// "larger than 16 MiB", the reason a file past `limit` is refused.
std::string TooLargeReason(std::uint64_t limit);

}  // namespace quendal::files

// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/InputFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "files/FileError.hpp"

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

namespace quendal::files {
namespace {

#ifdef _WIN32
using FileStatus = struct _stat64;
int OpenForReading(const std::filesystem::path& path) {
    int descriptor = -1;
    const errno_t error =
        _wsopen_s(&descriptor, path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0);
    // The error comes back as the return value; putting it in errno lets OpenRegular handle both
    // platforms alike.
    if (error != 0) {
        errno = error;
        return -1;
    }
    return descriptor;
}
int Status(int descriptor, FileStatus& status) {
    return _fstat64(descriptor, &status);
}
bool IsRegular(const FileStatus& status) {
    return (status.st_mode & _S_IFMT) == _S_IFREG;
}
long long ReadSome(int descriptor, char* buffer, std::size_t size) {
    // _read takes an unsigned count and returns an int, so one call is capped at 1 GiB; a caller
    // that needs more calls again, as ReadFully does.
    constexpr std::size_t kMostAtOnce = 1 << 30;
    return _read(descriptor, buffer,
                 static_cast<unsigned>(size < kMostAtOnce ? size : kMostAtOnce));
}
long long SeekTo(int descriptor, std::uint64_t offset) {
    return _lseeki64(descriptor, static_cast<long long>(offset), SEEK_SET);
}
void CloseDescriptor(int descriptor) {
    _close(descriptor);
}
#else
using FileStatus = struct stat;
int OpenForReading(const std::filesystem::path& path) {
    // O_NONBLOCK: a FIFO without a writer would hold the open for ever.
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}
int Status(int descriptor, FileStatus& status) {
    return ::fstat(descriptor, &status);
}
bool IsRegular(const FileStatus& status) {
    return S_ISREG(status.st_mode);
}
long long ReadSome(int descriptor, char* buffer, std::size_t size) {
    return ::read(descriptor, buffer, size);
}
long long SeekTo(int descriptor, std::uint64_t offset) {
    return ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET);
}
void CloseDescriptor(int descriptor) {
    ::close(descriptor);
}
#endif

// ENOTDIR means that a part of the path is not a folder, so the named file cannot exist either.
bool IsMissing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// The descriptor of a regular file, or -1 with errno set for a missing one.
int OpenRegular(const std::filesystem::path& path) {
    const int descriptor = OpenForReading(path);
    if (descriptor < 0) {
        // Taken at once, before another call can change errno.
        const int error = errno;
        if (IsMissing(error)) {
            return -1;
        }
        throw FileError::FromErrno(error);
    }
    FileStatus status{};
    if (Status(descriptor, status) != 0) {
        // Saved before the close, which may set errno itself.
        const int error = errno;
        CloseDescriptor(descriptor);
        throw FileError::FromErrno(error);
    }
    // The check is made on the open descriptor, not on the path, so the file checked is the file
    // read even if the path is replaced meanwhile.
    if (!IsRegular(status)) {
        CloseDescriptor(descriptor);
        throw FileError("not a regular file");
    }
#ifndef _WIN32
    // The open was not to wait; the reads of a regular file may.
    const int flags = ::fcntl(descriptor, F_GETFL);
    // When the flags could not be read they are -1, and setting a value made from that would be
    // meaningless.
    if (flags >= 0) {
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    }
#endif
    return descriptor;
}

// A snapshot only: the file may grow or shrink afterwards, so the reads go on to the end of the
// file and do not count on this size.
std::uint64_t SizeOf(int descriptor) {
    FileStatus status{};
    Status(descriptor, status);
    return status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

}  // namespace

// ENOENT is reported for a missing folder on the way too, as OpenIfPresent does not tell the two
// apart.
InputFile InputFile::Open(const std::filesystem::path& path) {
    std::optional<InputFile> file = OpenIfPresent(path);
    if (!file) {
        throw FileError::FromErrno(ENOENT);
    }
    return std::move(*file);
}

// OpenRegular returns -1 only for a missing file and throws for other failures, so an empty result
// never hides an access error.
std::optional<InputFile> InputFile::OpenIfPresent(const std::filesystem::path& path) {
    const int descriptor = OpenRegular(path);
    if (descriptor < 0) {
        return std::nullopt;
    }
    return InputFile(descriptor, SizeOf(descriptor));
}

// The source is left with -1, so its destructor closes nothing and the descriptor has one owner.
InputFile::InputFile(InputFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), size_(other.size_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its dead number.
    if (this != &other) {
        if (descriptor_ >= 0) {
            CloseDescriptor(descriptor_);
        }
        descriptor_ = std::exchange(other.descriptor_, -1);
        size_ = other.size_;
    }
    return *this;
}

InputFile::~InputFile() {
    if (descriptor_ >= 0) {
        CloseDescriptor(descriptor_);
    }
}

// A read interrupted by a signal is tried again. A count below `size` is no error and does not
// mean the end; ReadFully is for callers that need the whole amount.
std::size_t InputFile::Read(char* buffer, std::size_t size) {
    for (;;) {
        const long long count = ReadSome(descriptor_, buffer, size);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            throw FileError::FromErrno(errno);
        }
    }
}

std::size_t InputFile::ReadFully(char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t count = Read(buffer + done, size - done);
        // A zero count is the end of the file, so a result below `size` means the file was too
        // short; a failed read throws instead.
        if (count == 0) {
            break;
        }
        done += count;
    }
    return done;
}

// On POSIX an offset past the end is accepted, and the next Read then returns 0.
void InputFile::Seek(std::uint64_t offset) {
    if (SeekTo(descriptor_, offset) < 0) {
        throw FileError::FromErrno(errno);
    }
}

std::string TooLargeReason(std::uint64_t limit) {
    return "larger than " + SizeText(limit);
}

std::optional<std::string> ReadFileIfPresent(const std::filesystem::path& path,
                                             std::uint64_t limit) {
    std::optional<InputFile> file = InputFile::OpenIfPresent(path);
    if (!file) {
        return std::nullopt;
    }
    // Refuses before any read; a file of exactly `limit` bytes passes. It also bounds the reserve
    // below.
    if (file->Size() > limit) {
        throw FileError(TooLargeReason(limit));
    }
    // The size can change under the reader; the limit holds whatever it becomes.
    std::string content;
    content.reserve(static_cast<std::size_t>(file->Size()));
    char buffer[65536];
    for (;;) {
        const std::size_t count = file->Read(buffer, sizeof buffer);
        if (count == 0) {
            return content;
        }
        // Tested before the append, so the content never exceeds the limit. With a limit of 100000
        // and a file grown to 131072, a first full buffer of 65536 is kept and a second would make
        // 131072, which throws.
        if (content.size() + count > limit) {
            throw FileError(TooLargeReason(limit));
        }
        content.append(buffer, count);
    }
}

std::string ReadFile(const std::filesystem::path& path, std::uint64_t limit) {
    std::optional<std::string> content = ReadFileIfPresent(path, limit);
    if (!content) {
        throw FileError::FromErrno(ENOENT);
    }
    // `*content` is an lvalue, so without the move the whole text would be copied.
    return std::move(*content);
}

}  // namespace quendal::files

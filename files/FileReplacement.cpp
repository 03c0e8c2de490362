// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/FileReplacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "files/FileError.hpp"

#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace quendal::files {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

#ifdef _WIN32
int CreateNew(const std::filesystem::path& path) {
    int descriptor = -1;
    const errno_t error = _wsopen_s(&descriptor, path.c_str(),
                                    _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                    _SH_DENYRW, _S_IREAD | _S_IWRITE);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return descriptor;
}
long long WriteSome(int descriptor, const char* data, std::size_t size) {
    constexpr std::size_t kMostAtOnce = 1 << 30;
    return _write(descriptor, data, static_cast<unsigned>(size < kMostAtOnce ? size : kMostAtOnce));
}
int Sync(int descriptor) {
    return _commit(descriptor);
}
int CloseDescriptor(int descriptor) {
    return _close(descriptor);
}
void KeepPermissions(int, const std::filesystem::path&) {}
// Replaces an existing file too, and returns only once the move is on disk.
int MoveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 0;
    }
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return -1;
}
void SyncFolder(const std::filesystem::path&) {}
#else
int CreateNew(const std::filesystem::path& path) {
    // 0666 and the user's umask, as any new file of the user's gets.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
}
long long WriteSome(int descriptor, const char* data, std::size_t size) {
    return ::write(descriptor, data, size);
}
int Sync(int descriptor) {
    return ::fsync(descriptor);
}
int CloseDescriptor(int descriptor) {
    return ::close(descriptor);
}
void KeepPermissions(int descriptor, const std::filesystem::path& target) {
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        ::fchmod(descriptor, status.st_mode & 07777);
        // Only root may give a file away; for anyone else the owner is theirs anyway.
        [[maybe_unused]] const int owned = ::fchown(descriptor, status.st_uid, status.st_gid);
    }
}
int MoveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str());
}
// The rename is durable only once the folder that holds it is synced.
void SyncFolder(const std::filesystem::path& folder) {
    const int descriptor =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}
#endif

// Where the new content goes: the file a link names, so that the link stays.
std::filesystem::path Resolved(const std::filesystem::path& target) {
    std::error_code error;
    if (std::filesystem::is_symlink(target, error)) {
        const std::filesystem::path real = std::filesystem::weakly_canonical(target, error);
        if (!error) {
            return real;
        }
    }
    return target;
}

std::string RandomSuffix() {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device seed;
    std::minstd_rand random(seed());
    std::string suffix(8, '0');
    for (char& c : suffix) {
        c = kDigits[random() % (sizeof kDigits - 1)];
    }
    return suffix;
}

}  // namespace

FileReplacement::FileReplacement(std::filesystem::path target) : target_(Resolved(target)) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(target_, error);
    if (std::filesystem::is_directory(status)) {
        throw FileError("it is a folder", std::make_error_code(std::errc::is_a_directory));
    }
    // A FIFO or a device holds no content to keep, and a rename would put a
    // plain file in its place (as root even over /dev/null).
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        throw FileError("not a regular file");
    }
    const std::filesystem::path folder = target_.parent_path();
    // A hidden name beside the target, on the same file system so that the
    // rename is atomic.
    // Appended piece by piece: GCC 12 at -O3 takes "." + a string for an overlapping copy.
    const std::string prefix = std::string(".").append(target_.filename().string()).append(".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = folder / (prefix + RandomSuffix() + ".tmp");
        descriptor_ = CreateNew(candidate);
        if (descriptor_ >= 0) {
            temporary_ = std::move(candidate);
            KeepPermissions(descriptor_, target_);
            pending_.reserve(kBufferBytes);
            return;
        }
        if (errno != EEXIST) {
            throw FileError::FromErrno(errno);
        }
    }
    throw FileError::FromErrno(EEXIST);
}

FileReplacement::~FileReplacement() {
    if (!committed_) {
        Discard();
    }
}

void FileReplacement::Discard() noexcept {
    if (descriptor_ >= 0) {
        CloseDescriptor(descriptor_);
        descriptor_ = -1;
    }
    if (!temporary_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
        temporary_.clear();
    }
}

void FileReplacement::Fail(int error) {
    Fail(FileError::FromErrno(error).what(), error);
}

void FileReplacement::Fail(const std::string& reason, int error) {
    failure_ = reason;
    failureCode_ = error;
    Discard();
    throw FileError(failure_, std::error_code(failureCode_, std::generic_category()));
}

void FileReplacement::Write(std::string_view bytes) {
    if (!failure_.empty()) {
        throw FileError(failure_, std::error_code(failureCode_, std::generic_category()));
    }
    if (committed_) {
        throw FileError("the file was already saved");
    }
    if (pending_.size() + bytes.size() > kBufferBytes) {
        Flush();
    }
    if (bytes.size() >= kBufferBytes) {
        pending_ = bytes;
        Flush();
    } else {
        pending_.append(bytes);
    }
}

void FileReplacement::Flush() {
    std::size_t done = 0;
    while (done < pending_.size()) {
        const long long count =
            WriteSome(descriptor_, pending_.data() + done, pending_.size() - done);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(errno);
        }
        if (count == 0) {
            Fail(ENOSPC);
        }
        done += static_cast<std::size_t>(count);
    }
    pending_.clear();
}

void FileReplacement::Commit() {
    if (!failure_.empty()) {
        throw FileError(failure_, std::error_code(failureCode_, std::generic_category()));
    }
    if (committed_) {
        return;
    }
    Flush();
    // A full disk or a lost medium may show only in the sync or the close.
    if (Sync(descriptor_) != 0) {
        Fail(errno);
    }
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (CloseDescriptor(descriptor) != 0) {
        Fail(errno);
    }
    if (MoveOver(temporary_, target_) != 0) {
        Fail(errno);
    }
    temporary_.clear();
    committed_ = true;
    SyncFolder(target_.parent_path());
}

void ReplaceFile(const std::filesystem::path& target, std::string_view content) {
    FileReplacement replacement(target);
    replacement.Write(content);
    replacement.Commit();
}

}  // namespace quendal::files

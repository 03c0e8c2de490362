// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quendal::files {

// The new content of a file, written to a temporary file beside it and put in
// its place only when every byte has been written and synced: until Commit
// the old file stays exactly as it was, and a replacement that fails or is
// dropped uncommitted removes its temporary file. A link is followed, so the
// file it names is replaced and the link kept; an existing file's permissions
// are kept; a target that is there but no regular file (a FIFO, a device) is
// refused. Throws FileError with the system's reason; after a failure every
// further call throws the same error.
class FileReplacement {
public:
    explicit FileReplacement(std::filesystem::path target);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    void Write(std::string_view bytes);
    void Commit();

    const std::filesystem::path& Target() const { return target_; }

private:
    void Flush();
    [[noreturn]] void Fail(int error);
    [[noreturn]] void Fail(const std::string& reason, int error);
    void Discard() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int descriptor_ = -1;
    std::string pending_;
    std::string failure_;
    int failureCode_ = 0;
    bool committed_ = false;
};

// A whole file replaced by `content` as FileReplacement does.
void ReplaceFile(const std::filesystem::path& target, std::string_view content);

}  // namespace quendal::files

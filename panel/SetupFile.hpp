#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quendal::ui {

// An input/output error after the setup file was opened, or a save that could
// not be completed. The text is 8-bit and names the file and the reason.
class SetupFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of an opened setup file, read in pieces.
class SetupSource {
public:
    virtual ~SetupSource() = default;
    // Up to `size` bytes into `buffer`; 0 at the end. Throws SetupFileError.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
};

// A setup file being written: nothing replaces the old file until Commit.
// Dropping an uncommitted sink leaves the old file as it was.
class SetupSink {
public:
    virtual ~SetupSink() = default;
    virtual void Write(std::string_view bytes) = 0;  // throws SetupFileError
    virtual void Commit() = 0;                       // throws SetupFileError
};

// Where the panel opens and creates its setup file; tests substitute their own.
class SetupFiles {
public:
    virtual ~SetupFiles() = default;
    // Nothing when the file cannot be opened, whatever the reason. Throws
    // SetupFileError for a name that opens but is no file to read.
    virtual std::unique_ptr<SetupSource> OpenForReading(const std::string& name) = 0;
    // Throws SetupFileError when the file cannot be created.
    virtual std::unique_ptr<SetupSink> CreateForWriting(const std::string& name) = 0;
};

// How much of the setup file a load reads at most: ten lines of numbers and
// preset texts fit in a few hundred bytes, so a file that runs on past this
// (a first line of megabytes, a file that never ends) is refused part-way
// with an input/output error, like any other read that fails.
inline constexpr std::uint64_t kSetupReadLimit = 1024 * 1024;

// The files on disk. A load opens without waiting and takes only a regular
// file: a FIFO or a device is refused with an error; a missing file, one that
// may not be read and a folder cannot be opened and load nothing. A save
// replaces the file only once the whole new content is on disk.
class DiskSetupFiles : public SetupFiles {
public:
    std::unique_ptr<SetupSource> OpenForReading(const std::string& name) override;
    std::unique_ptr<SetupSink> CreateForWriting(const std::string& name) override;
};

// Splits the setup file into lines as the format reads them: CR ends a line and
// one LF right after it belongs to the line end; a lone LF is text; Ctrl-Z or
// the end of the data ends the file; lines past the end read as empty texts.
// Reads only as far as the line asked for needs.
class SetupLineReader {
public:
    explicit SetupLineReader(SetupSource& source) : source_(source) {}
    std::string ReadLine();

private:
    // The next byte without taking it, or -1 once the data has ended.
    int Peek();
    bool Fill();

    SetupSource& source_;
    char buffer_[4096];
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    bool ended_ = false;
    bool skipLineFeed_ = false;
};

inline constexpr char kEndOfFile = 26;  // Ctrl-Z

}  // namespace quendal::ui

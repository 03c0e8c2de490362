// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quendal::operating {

// A file that could not be read, created, written or put in place. The text
// names the file and the reason.
class DataFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file being written: nothing replaces the old file until Commit, and
// dropping an uncommitted sink leaves the old file as it was.
class DataSink {
public:
    virtual ~DataSink() = default;
    virtual void Write(std::string_view bytes) = 0;  // throws DataFileError
    virtual void Commit() = 0;                       // throws DataFileError
};

// Where the operating files are read and written; tests substitute their own.
class DataFiles {
public:
    virtual ~DataFiles() = default;
    // The whole file, or nothing when there is no such file. Throws
    // DataFileError when it is there but cannot be read, is no regular file,
    // or holds more than `limit` bytes (which are then not read).
    virtual std::optional<std::string> ReadAll(const std::string& path, std::uint64_t limit) = 0;
    // Throws DataFileError when the file cannot be created (its folder is made
    // as needed).
    virtual std::unique_ptr<DataSink> CreateForWriting(const std::string& path) = 0;
    // Whether anything is there under that name, a dangling link included.
    virtual bool Exists(const std::string& path) = 0;
};

// The files on disk: read without waiting (a FIFO or a device is refused, not
// opened for ever) and only up to the limit; replaced whole (written to a
// temporary file beside, synced, then renamed over it), so that a failed save
// leaves the old file byte for byte and no temporary file behind.
class DiskDataFiles : public DataFiles {
public:
    std::optional<std::string> ReadAll(const std::string& path, std::uint64_t limit) override;
    std::unique_ptr<DataSink> CreateForWriting(const std::string& path) override;
    bool Exists(const std::string& path) override;
};

// "Reading "<path>" failed: <reason>" and "Saving "<path>" failed: <reason>",
// as DataFileError says them.
std::string ReadFailure(const std::string& path, const std::string& reason);
std::string SaveFailure(const std::string& path, const std::string& reason);

// The user's data folder, QStandardPaths::AppDataLocation: for the program
// (application name "quendal-sdr") ~/.local/share/quendal-sdr on Linux,
// %APPDATA%\quendal-sdr on Windows. Empty when Qt knows none.
std::string UserDataFolder();

// The memories' file in it, "memories.csv" (never the panel's init.txt).
std::string DefaultMemoryFilePath();

// The window's program's memories' file, whichever program asks (quendalctl
// serves these memories to the web pages): DefaultMemoryFilePath() as it is for
// the application "quendal-sdr" on Linux and macOS, where Qt puts an
// application's data folder in the generic one. Empty when Qt knows none.
std::string WindowProgramMemoryFilePath();

// The user's additions to the band plan in it, "bandplan.csv".
std::string UserBandPlanPath();

}  // namespace quendal::operating

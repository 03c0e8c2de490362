// SPDX-License-Identifier: GPL-3.0-or-later
#include "operating/DataFiles.hpp"

#include <QStandardPaths>
#include <filesystem>
#include <system_error>

#include "files/FileError.hpp"
#include "files/FileReplacement.hpp"
#include "files/InputFile.hpp"

namespace quendal::operating {
namespace {

namespace fs = std::filesystem;

// The program's paths are UTF-8 (QString::toStdString) on every system.
fs::path PathOf(const std::string& path) {
    // Going through u8string makes the path decode the bytes as UTF-8; built from a plain
    // std::string, it would use the system's narrow encoding, which on Windows need not be UTF-8.
    return fs::path(std::u8string(path.begin(), path.end()));
}

// Runs a step of the save of `path`, its FileError said as DataFileError.
template <typename Step>
void Saving(const std::string& path, Step step) {
    try {
        step();
    } catch (const files::FileError& failure) {
        throw DataFileError(SaveFailure(path, failure.what()));
    }
}

// Makes the folder and opens the replacement in the constructor, so a file that cannot be created
// fails in CreateForWriting, before any bytes are handed over. Write and Commit pass through to
// the replacement, with its errors reworded by Saving.
class DiskSink : public DataSink {
public:
    explicit DiskSink(const std::string& path) : path_(path) {
        const fs::path folder = PathOf(path).parent_path();
        std::error_code error;
        // A bare name such as "memories.csv" has an empty parent and needs no folder. An error
        // left by is_directory does not matter: create_directories sets or clears the code again
        // before it is tested.
        if (!folder.empty() && !fs::is_directory(folder, error)) {
            fs::create_directories(folder, error);
            if (error) {
                throw DataFileError(SaveFailure(path, error.message()));
            }
        }
        Saving(path_,
               [&] { replacement_ = std::make_unique<files::FileReplacement>(PathOf(path)); });
    }

    void Write(std::string_view bytes) override {
        Saving(path_, [&] { replacement_->Write(bytes); });
    }

    void Commit() override {
        Saving(path_, [&] { replacement_->Commit(); });
    }

private:
    std::string path_;
    std::unique_ptr<files::FileReplacement> replacement_;
};

}  // namespace

std::string ReadFailure(const std::string& path, const std::string& reason) {
    return "Reading \"" + path + "\" failed: " + reason;
}

std::string SaveFailure(const std::string& path, const std::string& reason) {
    return "Saving \"" + path + "\" failed: " + reason;
}

std::optional<std::string> DiskDataFiles::ReadAll(const std::string& path, std::uint64_t limit) {
    try {
        return files::ReadFileIfPresent(PathOf(path), limit);
    } catch (const files::FileError& failure) {
        throw DataFileError(ReadFailure(path, failure.what()));
    }
}

std::unique_ptr<DataSink> DiskDataFiles::CreateForWriting(const std::string& path) {
    return std::make_unique<DiskSink>(path);
}

bool DiskDataFiles::Exists(const std::string& path) {
    std::error_code error;
    // symlink_status looks at the link itself, which is why a dangling one counts. With the
    // error_code overload a failed query throws nothing and yields false.
    return fs::exists(fs::symlink_status(PathOf(path), error));
}

std::string UserDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
}

std::string DefaultMemoryFilePath() {
    const std::string folder = UserDataFolder();
    // An unknown folder must stay an empty path; appending anyway would give "/memories.csv", a
    // file in the root directory.
    return folder.empty() ? std::string() : folder + "/memories.csv";
}

std::string WindowProgramMemoryFilePath() {
    // The generic location does not depend on the running application's name, so the program's
    // folder is appended by hand below.
    const QString generic = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return generic.isEmpty()
               ? std::string()
               : (generic + QStringLiteral("/quendal-sdr/memories.csv")).toStdString();
}

std::string UserBandPlanPath() {
    const std::string folder = UserDataFolder();
    return folder.empty() ? std::string() : folder + "/bandplan.csv";
}

}  // namespace quendal::operating

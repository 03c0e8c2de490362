// SPDX-License-Identifier: GPL-3.0-or-later
#include "operating/DataFiles.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace quendal::operating {
namespace {

// Reads data files whole and writes them through QSaveFile, which replaces the target only at
// commit. CreateForWriting opens a DiskSink, which takes its content in Write calls and needs a
// final Commit; without that the old file stays. Faults are thrown as DataFileError, mostly with
// the text built here, while a missing file on reading is an empty optional.
std::string Describe(const char* doing, const std::string& path, const QFileDevice& file) {
    return std::string(doing) + " \"" + path + "\" failed: " + file.errorString().toStdString();
}

class DiskSink : public DataSink {
public:
    explicit DiskSink(const std::string& path) : path_(path), file_(QString::fromStdString(path)) {
        const QFileInfo info(file_.fileName());
        // Creates missing parent folders too, and succeeds when the folder is already there.
        if (!QDir().mkpath(info.absolutePath())) {
            throw DataFileError("Creating the folder \"" + info.absolutePath().toStdString() +
                                "\" failed");
        }
        if (!file_.open(QIODevice::WriteOnly)) {
            throw DataFileError(Describe("Creating", path_, file_));
        }
    }

    void Write(std::string_view bytes) override {
        if (file_.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size())) {
            // The message is built first because cancelWriting() sets an error text of its own.
            // After the cancel, a later commit() fails and leaves the old file alone.
            const std::string message = Describe("Writing", path_, file_);
            file_.cancelWriting();
            throw DataFileError(message);
        }
    }

    void Commit() override {
        // QSaveFile flushes, syncs and renames; on any fault the old file stays.
        if (!file_.commit()) {
            throw DataFileError(Describe("Saving", path_, file_));
        }
    }

private:
    std::string path_;
    QSaveFile file_;
};

}  // namespace

std::optional<std::string> DiskDataFiles::ReadAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    // Tells a missing file from one that cannot be opened, which throws. An empty file gives an
    // empty string, not nullopt.
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw DataFileError(Describe("Opening", path, file));
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const qint64 n = file.read(buffer, sizeof buffer);
        if (n < 0) {
            throw DataFileError(Describe("Reading", path, file));
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

std::unique_ptr<DataSink> DiskDataFiles::CreateForWriting(const std::string& path) {
    return std::make_unique<DiskSink>(path);
}

std::string UserDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
}

std::string DefaultMemoryFilePath() {
    const std::string folder = UserDataFolder();
    // An empty folder name stays empty instead of becoming "/memories.csv" in the root.
    return folder.empty() ? std::string() : folder + "/memories.csv";
}

std::string UserBandPlanPath() {
    const std::string folder = UserDataFolder();
    // LoadBandPlan skips the user's file when this is empty.
    return folder.empty() ? std::string() : folder + "/bandplan.csv";
}

}  // namespace quendal::operating

// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/SettingsFile.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "files/FileError.hpp"
#include "files/InputFile.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace quendal::receiver {
namespace {

namespace fs = std::filesystem;

// Where the native format is a text file of Qt's own (not the registry, not a property list).
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
constexpr bool kNativeIsFile = true;
#else
constexpr bool kNativeIsFile = false;
#endif

const QString kOrganisation = QStringLiteral("Quendal");
const QString kApplication = QStringLiteral("quendal-sdr");

fs::path ToPath(const QString& name) {
    return fs::path(QFile::encodeName(name).toStdString());
}

QString FromPath(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// Why the settings file at `path` is not to be read, empty when it may be: one that cannot
// be opened at all is Qt's to report, and reads as empty.
QString Refusal(const fs::path& path) {
    try {
        const std::optional<files::InputFile> file = files::InputFile::OpenIfPresent(path);
        if (file && file->Size() > kSettingsFileLimit) {
            return QString::fromStdString(files::TooLargeReason(kSettingsFileLimit));
        }
    } catch (const files::FileError& error) {
        if (!error.Code()) {
            return QString::fromStdString(error.what());
        }
    }
    return {};
}

// The decision for this run, taken once: the settings file, or a scratch file of the run's own.
struct SettingsLocation {
    QString refusal;
    std::unique_ptr<QTemporaryDir> scratch;
};

const SettingsLocation& Location() {
    static const SettingsLocation location = [] {
        SettingsLocation chosen;
        if (!kNativeIsFile) {
            return chosen;
        }
        const QString path =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/' +
            kOrganisation + '/' + kApplication + QStringLiteral(".conf");
        chosen.refusal = Refusal(ToPath(path));
        if (chosen.refusal.isEmpty()) {
            return chosen;
        }
        chosen.scratch = std::make_unique<QTemporaryDir>();
        std::fprintf(stderr,
                     "%s: settings file \"%s\": %s; starting with the default settings, which "
                     "are not kept, and leaving the file as it is\n",
                     QCoreApplication::applicationName().toLocal8Bit().constData(),
                     path.toLocal8Bit().constData(), chosen.refusal.toLocal8Bit().constData());
        return chosen;
    }();
    return location;
}

bool IsFile(const QSettings& settings) {
    return settings.format() == QSettings::IniFormat ||
           (settings.format() == QSettings::NativeFormat && kNativeIsFile);
}

fs::path Beside(const fs::path& target, const std::string& what) {
    static thread_local std::minstd_rand random(std::random_device{}());
    // Appended piece by piece: GCC 12 at -O3 takes "." + a string for an overlapping copy.
    std::string name = std::string(".").append(target.filename().string());
    name.append(".").append(what).append("-").append(std::to_string(random()));
    return target.parent_path() / name;
}

// A number, a truth value or a text is written as its text and read back as one; what Qt
// writes in a form of its own (a size, a point) comes back as what it was.
bool SameValue(const QVariant& held, const QVariant& read) {
    if (held.metaType() == read.metaType()) {
        return held == read;
    }
    return read.metaType().id() == QMetaType::QString && held.toString() == read.toString();
}

// Whether the file at `target` holds every key and value of `settings`, read afresh through
// a second name of its own (a name Qt has not seen, so that nothing comes from its cache).
// True where no second name can be made: there is nothing to check with.
bool HoldsAll(const QSettings& settings, const fs::path& target) {
    const fs::path alias = Beside(target, "check");
    std::error_code error;
    fs::create_hard_link(target, alias, error);
    if (error) {
        return true;
    }
    bool whole = false;
    {
        const QSettings written(FromPath(alias), QSettings::IniFormat);
        const QStringList keys = settings.allKeys();
        whole = written.status() == QSettings::NoError && written.allKeys().size() == keys.size();
        for (qsizetype i = 0; whole && i < keys.size(); ++i) {
            whole = SameValue(settings.value(keys[i]), written.value(keys[i]));
        }
    }
    fs::remove(alias, error);
    return whole;
}

// The fewest bytes a file holding `settings` takes: every key and value, as plain text.
std::uintmax_t LeastBytes(const QSettings& settings) {
    std::uintmax_t bytes = 0;
    for (const QString& key : settings.allKeys()) {
        bytes += static_cast<std::uintmax_t>(key.toUtf8().size() +
                                             settings.value(key).toString().toUtf8().size() + 2);
    }
    return bytes;
}

// Why `settings` could not be written into `folder`, as far as the system tells afterwards.
QString WhyNotWritten(const QSettings& settings, const fs::path& folder) {
#ifndef _WIN32
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) {
        return QString::fromLocal8Bit(files::FileError::FromErrno(errno).what());
    }
#endif
    std::error_code error;
    if (const fs::space_info space = fs::space(folder, error);
        !error && space.available < LeastBytes(settings)) {
        return QString::fromLocal8Bit(files::FileError::FromErrno(ENOSPC).what());
    }
    return QStringLiteral("it could not be written whole");
}

QString NotSaved(const QSettings& settings, const QString& why) {
    return QStringLiteral("Settings not saved to \"%1\": %2; the previous settings file is kept.")
        .arg(settings.fileName(), why);
}

}  // namespace

QSettings ProgramSettings() {
    const SettingsLocation& location = Location();
    if (location.scratch) {
        return QSettings(location.scratch->filePath(kApplication + QStringLiteral(".conf")),
                         QSettings::IniFormat);
    }
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
}

// Qt 6.4 replaces the file with its new copy even when the last part of that copy could not
// be written (a full disk), and reports success: a second name for the previous file keeps
// it, and it goes back in place when the new one does not hold everything.
std::optional<QString> SaveSettingsFile(QSettings& settings) {
    if (!IsFile(settings)) {
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            return NotSaved(settings, QStringLiteral("they cannot be written"));
        }
        return std::nullopt;
    }
    const fs::path target = ToPath(settings.fileName());
    const fs::path previous = Beside(target, "previous");
    std::error_code error;
    const bool kept = fs::is_regular_file(target, error) &&
                      (fs::create_hard_link(target, previous, error), !error);
    settings.sync();
    std::optional<QString> failure;
    if (settings.status() != QSettings::NoError ||
        (fs::exists(target, error) && !HoldsAll(settings, target))) {
        failure = NotSaved(settings, WhyNotWritten(settings, target.parent_path()));
        if (kept) {
            fs::rename(previous, target, error);
        }
    }
    if (kept) {
        fs::remove(previous, error);
    }
    return failure;
}

}  // namespace quendal::receiver

// SPDX-License-Identifier: GPL-3.0-or-later
// The program's settings saved on a small disk that is full, fills up during the save or is
// read-only: the previous file stays byte for byte, nothing is left beside it, the reason is
// given, and the next start reads the previous settings.
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <QSettings>
#include <QSize>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FolderNames.hpp"
#include "SmallDisk.hpp"
#include "TempFolder.hpp"
#include "receiver/SettingsFile.hpp"

namespace quendal::receiver {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

QString Path(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// More than a page of settings, so that a disk with a page to spare fills up part-way.
void Fill(QSettings& settings, const QString& value) {
    for (int i = 0; i < 150; ++i) {
        settings.setValue(QStringLiteral("band/key_%1").arg(i), value + QString::number(i));
    }
    settings.setValue(QStringLiteral("band/size"), QSize(800, 600));
    settings.setValue(QStringLiteral("band/level"), 0.25);
}

TEST(SettingsFile, ASaveWritesEverythingAndLeavesNothingBeside) {
    testing::TempFolder folder;
    const fs::path path = folder.path / "quendal-sdr.conf";
    {
        QSettings settings(Path(path), QSettings::IniFormat);
        Fill(settings, QStringLiteral("first, with \"quotes\" and = signs "));
        EXPECT_EQ(SaveSettingsFile(settings), std::nullopt);
        Fill(settings, QStringLiteral("@second"));
        EXPECT_EQ(SaveSettingsFile(settings), std::nullopt);
    }
    EXPECT_EQ(testing::FolderNames(folder.path), std::vector<std::string>{"quendal-sdr.conf"});
    const QSettings read(Path(path), QSettings::IniFormat);
    EXPECT_EQ(read.value(QStringLiteral("band/key_7")).toString(), QStringLiteral("@second7"));
    EXPECT_EQ(read.value(QStringLiteral("band/size")).toSize(), QSize(800, 600));
}

class SettingsOnASmallDisk : public ::testing::TestWithParam<testing::DiskFault> {};

TEST_P(SettingsOnASmallDisk, AFailedSaveKeepsThePreviousFile) {
    const testing::DiskFault& failing = GetParam();
    testing::SmallDisk disk(64 * 1024);
    QUENDAL_REQUIRE_SMALL_DISK(disk);
    const fs::path path = disk.Path() / "quendal-sdr.conf";
    std::string before;
    {
        QSettings settings(Path(path), QSettings::IniFormat);
        Fill(settings, QStringLiteral("previous value "));
        ASSERT_EQ(SaveSettingsFile(settings), std::nullopt);
        before = ReadBytes(path);

        ASSERT_NO_FATAL_FAILURE(testing::Break(disk, failing));
        Fill(settings, QStringLiteral("a new value that does not fit "));
        EXPECT_EQ(SaveSettingsFile(settings).value_or(QString()).toStdString(),
                  "Settings not saved to \"" + path.string() + "\": " + failing.reason +
                      "; the previous settings file is kept.");
    }
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(testing::FolderNames(disk.Path()), testing::NamesAfter(failing, "quendal-sdr.conf"))
        << "nothing is left beside the file";

    // The next start, on a copy that no cache of this process has seen.
    const testing::TempFolder next;
    fs::copy_file(path, next.path / "quendal-sdr.conf");
    const QSettings read(Path(next.path / "quendal-sdr.conf"), QSettings::IniFormat);
    EXPECT_EQ(read.value(QStringLiteral("band/key_149")).toString(),
              QStringLiteral("previous value 149"));
}

INSTANTIATE_TEST_SUITE_P(FullOrReadOnly, SettingsOnASmallDisk,
                         ::testing::ValuesIn(testing::kDiskFaults), testing::DiskFaultName);

}  // namespace
}  // namespace quendal::receiver

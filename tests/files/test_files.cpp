// SPDX-License-Identifier: GPL-3.0-or-later
// Reads that cannot hang or run away, and saves that never leave a file worse than before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FolderNames.hpp"
#include "TempFolder.hpp"
#include "files/FileError.hpp"
#include "files/FileReplacement.hpp"
#include "files/InputFile.hpp"

#ifndef _WIN32
#include <sys/stat.h>

#include "ChildProcess.hpp"
#include "SmallDisk.hpp"
#endif

namespace quendal::files {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Exercises size-limited reads, seekable input files and saves through a replacement, on real
// files in a temporary folder. A replacement gathers its writes apart from the target, which
// changes only at Commit; dropped before that, it leaves the old file as it was. The tests
// therefore look at both the target's bytes and the folder's names, since a leftover working file
// counts as a failure too. Cases that need FIFOs, links, permissions or a full disk are built only
// where _WIN32 is not defined.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so callers compare with content that is
// not empty.
std::string ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(SizeText, SaysTheLimitAsTheOperatorReadsIt) {
    EXPECT_EQ(SizeText(1), "1 byte");
    EXPECT_EQ(SizeText(256), "256 bytes");
    EXPECT_EQ(SizeText(64 * 1024), "64 KiB");
    EXPECT_EQ(SizeText(16 * 1024 * 1024), "16 MiB");
    // 1500 is no whole multiple of 1024, so it stays in bytes instead of being rounded, whereas
    // 65536 is exactly 64 KiB.
    EXPECT_EQ(SizeText(1500), "1500 bytes");
}

TEST(ReadFile, TakesAFileUpToItsLimitAndRefusesOneByteMore) {
    TempFolder folder;
    const fs::path path = folder.path / "plan.csv";
    WriteBytes(path, std::string(100, 'a'));
    // The limit is inclusive: 100 bytes pass a limit of 100, and the same file fails at 99.
    EXPECT_EQ(ReadFile(path, 100), std::string(100, 'a'));
    try {
        ReadFile(path, 99);
        FAIL() << "a file past its limit was read";
    } catch (const FileError& error) {
        EXPECT_STREQ(error.what(), "larger than 99 bytes");
    }
}

TEST(ReadFile, AMissingFileIsNothingOrAnError) {
    TempFolder folder;
    EXPECT_EQ(ReadFileIfPresent(folder.path / "none.csv", 10), std::nullopt);
    // A missing parent folder counts as an absent file too, not as an error.
    EXPECT_EQ(ReadFileIfPresent(folder.path / "no-folder" / "none.csv", 10), std::nullopt);
    EXPECT_THROW(ReadFile(folder.path / "none.csv", 10), FileError);
}

TEST(ReadFile, AFolderIsRefused) {
    TempFolder folder;
    try {
        // Something exists at this path, so the answer must be an error and not the empty optional
        // given for a missing file.
        ReadFileIfPresent(folder.path, 10);
        FAIL() << "a folder was read";
    } catch (const FileError& error) {
        EXPECT_STRNE(error.what(), "");
    }
}

TEST(InputFile, ReadsSeeksAndKnowsItsSize) {
    TempFolder folder;
    const fs::path path = folder.path / "data.bin";
    WriteBytes(path, "0123456789");
    InputFile file = InputFile::Open(path);
    EXPECT_EQ(file.Size(), 10u);
    char buffer[4];
    ASSERT_EQ(file.ReadFully(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    file.Seek(8);
    // Only two of the ten bytes lie beyond offset 8, so ReadFully returns the short count 2
    // instead of failing; a further Read at the end gives 0.
    EXPECT_EQ(file.ReadFully(buffer, 4), 2u);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    // The open file passes to the new object, which must still seek and read; the old one is not
    // used again.
    InputFile moved = std::move(file);
    moved.Seek(0);
    EXPECT_EQ(moved.ReadFully(buffer, 1), 1u);
}

#ifndef _WIN32
// Things that are no regular file, each of which would hang or never end a plain read.
TEST(ReadFile, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    TempFolder folder;
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    const fs::path fifo = folder.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = folder.path / "zero";
    // Reached through a link, so the check has to judge what the link names. Reading /dev/zero
    // never meets an end.
    fs::create_symlink("/dev/zero", zero);
    for (const fs::path& path : {fifo, zero, fs::path("/dev/null")}) {
        SCOPED_TRACE(path.string());
        try {
            ReadFileIfPresent(path, 1024);
            FAIL() << "it was read";
        } catch (const FileError& error) {
            EXPECT_STREQ(error.what(), "not a regular file");
        }
        EXPECT_THROW(InputFile::Open(path), FileError);
    }
}

// Root reads any file, so the read runs as "nobody".
TEST(ReadFile, AFileWithoutReadPermissionIsAnError) {
    TempFolder folder;
    const fs::path path = folder.path / "secret";
    WriteBytes(path, "x");
    fs::permissions(path, fs::perms::none);
    // The folder is opened to everyone so that "nobody" can reach the file, and the refusal comes
    // from the file's own permissions.
    fs::permissions(folder.path, fs::perms::all);
    // The change of user is made in a child, so the tests that follow keep their own. The child
    // returns an empty text for a pass, kSkipChild when it cannot change user, or what went wrong.
    QUENDAL_EXPECT_CHILD_PASSED(testing::RunInChild([&]() -> std::string {
                                    if (!testing::BecomeNobody()) {
                                        return testing::kSkipChild;
                                    }
                                    try {
                                        ReadFileIfPresent(path, 10);
                                        return "it was read";
                                    } catch (const FileError& error) {
                                        return error.Code() == std::errc::permission_denied
                                                   ? ""
                                                   : std::string("another error: ") + error.what();
                                    }
                                }),
                                "this sandbox cannot give up root");
}
#endif

TEST(FileReplacement, ReplacesTheFileWholeAndLeavesNothingBeside) {
    TempFolder folder;
    const fs::path path = folder.path / "init.txt";
    WriteBytes(path, "old");
    {
        FileReplacement replacement(path);
        replacement.Write("new ");
        // A large piece between two small ones shows that pieces of very different sizes are
        // joined in order.
        replacement.Write(std::string(100000, 'n'));
        replacement.Write(" end");
        EXPECT_EQ(ReadBytes(path), "old") << "nothing changes before the commit";
        replacement.Commit();
    }
    EXPECT_EQ(ReadBytes(path), "new " + std::string(100000, 'n') + " end");
    EXPECT_EQ(testing::FolderNames(folder.path), std::vector<std::string>{"init.txt"});
}

// The scope ends without Commit, so the destructor has to discard what was written.
TEST(FileReplacement, ADroppedReplacementLeavesTheOldFileAndNoTrace) {
    TempFolder folder;
    const fs::path path = folder.path / "memories.csv";
    WriteBytes(path, "old");
    {
        FileReplacement replacement(path);
        replacement.Write("half of it");
    }
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_EQ(testing::FolderNames(folder.path), std::vector<std::string>{"memories.csv"});
}

TEST(FileReplacement, WhatCannotBeCreatedIsAnErrorAtOnce) {
    TempFolder folder;
    fs::create_directory(folder.path / "a-folder");
    WriteBytes(folder.path / "plain", "x");
    // Three targets that cannot work: a folder, a path below a plain file, and a path in a missing
    // folder.
    for (const fs::path& path : {folder.path / "a-folder", folder.path / "plain" / "init.txt",
                                 folder.path / "missing" / "init.txt"}) {
        SCOPED_TRACE(path.string());
        // The constructor itself must throw, before anything is written. The braces matter: with
        // parentheses the statement would declare a new variable called path.
        EXPECT_THROW(FileReplacement{path}, FileError);
    }
    EXPECT_TRUE(fs::is_empty(folder.path / "a-folder"));
    EXPECT_EQ(ReadBytes(folder.path / "plain"), "x");
}

#ifndef _WIN32
TEST(FileReplacement, ALinkStaysAndTheFileItNamesIsReplaced) {
    TempFolder folder;
    fs::create_directory(folder.path / "real");
    WriteBytes(folder.path / "real" / "init.txt", "old");
    // The target is relative to the link's folder, not to the working directory, and the save has
    // to resolve it that way.
    fs::create_symlink("real/init.txt", folder.path / "init.txt");
    ReplaceFile(folder.path / "init.txt", "new");
    EXPECT_TRUE(fs::is_symlink(folder.path / "init.txt"));
    EXPECT_EQ(ReadBytes(folder.path / "real" / "init.txt"), "new");
}

// Renamed over, a FIFO or a device would become a plain file.
TEST(FileReplacement, WhatIsThereButNoRegularFileIsRefusedAndStays) {
    TempFolder folder;
    const fs::path fifo = folder.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("fifo", folder.path / "link");
    for (const fs::path& path : {fifo, folder.path / "link"}) {
        SCOPED_TRACE(path.string());
        try {
            ReplaceFile(path, "new");
            FAIL() << "it was replaced";
        } catch (const FileError& error) {
            EXPECT_STREQ(error.what(), "not a regular file");
        }
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
    // The refusal must also come without leaving a working file beside the FIFO and its link.
    EXPECT_EQ(testing::FolderNames(folder.path), (std::vector<std::string>{"fifo", "link"}));
}

TEST(FileReplacement, KeepsThePermissionsOfTheFileItReplaces) {
    TempFolder folder;
    const fs::path path = folder.path / "init.txt";
    WriteBytes(path, "old");
    // This is mode 0640, which a new file under the common umask 022 would not get by itself
    // (0644), so a match shows that the mode was carried over.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ReplaceFile(path, "new");
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// The fault that emptied files: a small save on a full disk.
TEST(FileReplacement, OnAFullDiskFailsWithTheReasonAndKeepsTheOldFile) {
    // A small save may sit in a buffer and meet the full disk only when flushed, while a large one
    // can fail during Write. All three sizes fit the 1 MiB disk once it is released.
    for (const std::size_t size : {std::size_t{104}, std::size_t{5000}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        testing::SmallDisk disk(1024 * 1024);
        QUENDAL_REQUIRE_SMALL_DISK(disk);
        const fs::path path = disk.Path() / "init.txt";
        // Written before Fill(), while there is still room for the old content.
        WriteBytes(path, "the good old content\r\n");
        disk.Fill();
        try {
            // Construction, writing and commit share one try block, since the lack of space may
            // show at any of them.
            FileReplacement replacement(path);
            replacement.Write(std::string(size, 'n'));
            replacement.Commit();
            FAIL() << "the save claimed success";
        } catch (const FileError& error) {
            EXPECT_EQ(error.Code(), std::errc::no_space_on_device) << error.what();
        }
        EXPECT_EQ(ReadBytes(path), "the good old content\r\n");
        // Only the disk's own filler may stand beside the target: the failed save has to remove
        // its working file.
        EXPECT_EQ(testing::FolderNames(disk.Path()),
                  (std::vector<std::string>{".filler", "init.txt"}));
        disk.Release();
        ReplaceFile(path, std::string(size, 'n'));
        EXPECT_EQ(ReadBytes(path), std::string(size, 'n')) << "once there is room it saves";
    }
}
#endif

}  // namespace
}  // namespace quendal::files

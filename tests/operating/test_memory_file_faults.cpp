// SPDX-License-Identifier: GPL-3.0-or-later
// The memories' file under faults: a save that fails while writing, at the
// final replace, or cannot even create its file, and a real full or read-only
// tmpfs. The previous file stays whole, the error is reported, and nothing is
// lost from the store: the next save that can, writes it all.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "OperatingTesting.hpp"
#include "operating/MemoryStore.hpp"

namespace quendal::operating {
namespace {

namespace fs = std::filesystem;
using testing::ChildOutcome;
using testing::FakeFiles;
using testing::ReadBytes;
using testing::RunInChild;

Memory Make(std::string name, std::int64_t hz) {
    return Memory{std::move(name), hz, "USB", 2700, std::nullopt, std::nullopt};
}

// The three points at which a save can fail, in the order a save reaches them. Each one sets its
// own flag of FakeFiles in Break.
enum class Fault { AtCreate, WhileWriting, AtCommit };

class InterruptedSave : public ::testing::TestWithParam<Fault> {
protected:
    // Sets all three flags on each call, so at most the one for this test's parameter is on, and
    // Break(false) clears whatever was set.
    void Break(bool broken) {
        files.failCreate = broken && GetParam() == Fault::AtCreate;
        files.failWrite = broken && GetParam() == Fault::WhileWriting;
        files.failCommit = broken && GetParam() == Fault::AtCommit;
    }

    FakeFiles files;
};

TEST_P(InterruptedSave, KeepsThePreviousFileAndReportsTheError) {
    MemoryStore store(files, "memories.csv");
    store.Load();
    const MemoryId first = store.Add(Make("First", 7074000)).id;
    const MemoryId second = store.Add(Make("Second", 14074000)).id;
    // at() throws if the first saves left no file, where [] would add an empty one and hide it.
    const std::string before = files.files.at("memories.csv");

    Break(true);
    // Each kind of change, each failing to save.
    const StoreResult added = store.Add(Make("Third", 6070000));
    const StoreResult edited = store.Rename(first, "First, renamed");
    const StoreResult removed = store.Remove(second);
    const ImportReport imported = store.Import("name,dial_hz,mode\nFourth,3573000,LSB\n");
    for (const StoreResult& result : {added, edited, removed}) {
        EXPECT_TRUE(result.changed) << "the change is made in the store";
        // The error is the same at whichever point the save broke.
        EXPECT_EQ(result.error, FakeFiles::kWriteError);
    }
    EXPECT_EQ(imported.added, 1u);
    EXPECT_EQ(imported.saveError, FakeFiles::kWriteError);
    EXPECT_EQ(store.SaveError(), FakeFiles::kWriteError);
    EXPECT_EQ(files.files.at("memories.csv"), before) << "the previous file stays whole";

    // The store lost nothing: once the disk has room, one save writes it all.
    Break(false);
    // Save writes the whole list, not just the last change, and a success clears the error kept
    // from before.
    EXPECT_EQ(store.Save(), "");
    EXPECT_EQ(store.SaveError(), "");
    MemoryStore reloaded(files, "memories.csv");
    reloaded.Load();
    std::vector<Memory> memories;
    for (const StoredMemory& stored : reloaded.All()) {
        memories.push_back(stored.memory);
    }
    // "Second" was removed while saves failed and must not come back from the old file. The import
    // gave no width, so LSB got 2700.
    EXPECT_EQ(memories,
              (std::vector<Memory>{Make("First, renamed", 7074000), Make("Third", 6070000),
                                   Memory{"Fourth", 3573000, "LSB", 2700, {}, {}}}));
}

TEST_P(InterruptedSave, AFailedBackupLeavesTheUnreadableFileAlone) {
    const std::string original = "name,dial_hz,mode\nGood,7074000,USB\nBad,1,XYZ\n";
    files.files["memories.csv"] = original;
    MemoryStore store(files, "memories.csv");
    // The bad line is what makes a backup necessary before the first save; without it this test
    // would prove nothing about the backup.
    ASSERT_EQ(store.Load().problems.size(), 1u);
    Break(true);
    // The backup has to succeed before the file is replaced. Here it fails, so the original stays
    // in place and no partial .bak is left.
    EXPECT_EQ(store.Add(Make("New", 6070000)).error, FakeFiles::kWriteError);
    EXPECT_EQ(files.files.at("memories.csv"), original);
    EXPECT_EQ(files.files.count("memories.csv.bak"), 0u);
    Break(false);
    // The failed try must not count as done: this save makes the backup first and then writes the
    // file.
    EXPECT_EQ(store.Save(), "");
    EXPECT_EQ(files.files.at("memories.csv.bak"), original);
}

INSTANTIATE_TEST_SUITE_P(Faults, InterruptedSave,
                         ::testing::Values(Fault::AtCreate, Fault::WhileWriting, Fault::AtCommit),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             // The suffix becomes part of the test's name, so it must be unique
                             // and hold just letters, digits and underscores. The return after the
                             // switch is for a value outside the enum.
                             switch (info.param) {
                                 case Fault::AtCreate:
                                     return std::string("at_create");
                                 case Fault::WhileWriting:
                                     return std::string("while_writing");
                                 case Fault::AtCommit:
                                     return std::string("at_commit");
                             }
                             return std::string();
                         });

// A 64 KiB tmpfs: the store saves once, `prepare` breaks the file system, then
// a save of many more memories must fail and leave the first file byte for byte.
std::string FailedSaveOnTmpfs(const std::function<std::string(const fs::path&)>& prepare) {
    // Gives the process its own mount namespace and makes it private all the way down, so the
    // tmpfs does not show up outside. This lasts for the life of the process, which is why callers
    // run it in a child. Without the rights for it the answer is "skip".
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return "skip";
    }
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path mountPoint =
        fs::temp_directory_path() / ("quendal-memories-" + std::to_string(::getpid()));
    fs::create_directories(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
        fs::remove(mountPoint);
        return "skip";
    }
    const std::string path = (mountPoint / "memories.csv").string();
    std::string failure;
    {
        // The store and its files end with this block, before the file system is unmounted.
        DiskDataFiles disk;
        MemoryStore store(disk, path);
        store.Load();
        if (!store.Add(Make("First", 7074000)).Ok()) {
            failure = "the first save failed: " + store.SaveError();
        }
        // Read before `prepare` runs, as the state that the failed save must leave behind. From
        // here on, the first failure found stops the later steps.
        const std::string before = ReadBytes(path);
        if (failure.empty()) {
            failure = prepare(mountPoint);
        }
        if (failure.empty()) {
            // Longer than any room a full tmpfs may have left.
            std::string text = "name,dial_hz,mode\n";
            // Lines of 43 to 46 bytes, 2000 times, make about 90 KB, more than the whole 64 KiB
            // even if it were empty. The frequency rises by one each time, so no line is a
            // duplicate.
            for (int i = 0; i < 2000; ++i) {
                text += "Memory number " + std::to_string(i) + " with a long name," +
                        std::to_string(100000 + i) + ",AM\n";
            }
            const ImportReport report = store.Import(text);
            // `added` counts what the store took, not what reached the disk, so all 2000 are
            // expected although the save fails. With "First" the store then holds 2001.
            if (report.added != 2000) {
                failure = "the import took " + std::to_string(report.added);
            } else if (report.saveError.empty()) {
                failure = "the save did not fail";
            } else if (ReadBytes(path) != before) {
                failure = "the previous file changed";
            } else if (store.Size() != 2001) {
                failure = "the store lost memories";
            }
        }
    }
    ::umount2(mountPoint.c_str(), MNT_DETACH);
    // With the tmpfs detached the path is an empty directory again, so a plain remove is enough.
    fs::remove(mountPoint);
    return failure;
}

TEST(MemoriesOnFileSystem, SaveOnAFullFileSystemFailsAndKeepsTheFile) {
    const ChildOutcome outcome = RunInChild([] {
        return FailedSaveOnTmpfs([](const fs::path& mountPoint) -> std::string {
            std::ofstream filler(mountPoint / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            // Up to 64 blocks of 4096 bytes are 256 KiB, four times the size of the tmpfs, so the
            // loop ends by running out of room. The flush sends each block on at once; when it
            // fails, the next write fails too and stops the loop.
            for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
                filler.flush();
            }
            return "";
        });
    });
    if (outcome.skipped) {
        GTEST_SKIP() << "no mount namespace or tmpfs in this sandbox; the seam tests cover it";
    }
    EXPECT_EQ(outcome.failure, "");
}

TEST(MemoriesOnFileSystem, SaveOnAReadOnlyFileSystemFailsAndKeepsTheFile) {
    const ChildOutcome outcome = RunInChild([] {
        return FailedSaveOnTmpfs([](const fs::path& mountPoint) -> std::string {
            // A read-only mount stops even root, which permission bits would not. The first file
            // can still be read, as the comparison afterwards needs.
            if (::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) !=
                0) {
                return "cannot remount read-only";
            }
            return "";
        });
    });
    if (outcome.skipped) {
        GTEST_SKIP() << "no mount namespace or tmpfs in this sandbox; the seam tests cover it";
    }
    EXPECT_EQ(outcome.failure, "");
}

}  // namespace
}  // namespace quendal::operating

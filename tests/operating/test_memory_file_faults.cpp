// SPDX-License-Identifier: GPL-3.0-or-later
// The memories' file under faults: a save that fails while writing, at the
// final replace, or cannot even create its file, and a real disk that is full
// or read-only. The previous file stays byte for byte, no temporary file is
// left, the error names the file and the reason, and nothing is lost from the
// store: the next save that can, writes it all.
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FolderNames.hpp"
#include "OperatingTesting.hpp"
#include "SmallDisk.hpp"
#include "operating/MemoryStore.hpp"

namespace quendal::operating {
namespace {

namespace fs = std::filesystem;
using quendal::testing::FolderNames;
using testing::FakeFiles;
using testing::kBoardWithOffset12;
using testing::ReadBytes;
using testing::WriteBytes;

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
    const std::string before = files.files.at("memories.csv");

    Break(true);
    // Each kind of change, each failing to save.
    const StoreResult added = store.Add(Make("Third", 6070000));
    const StoreResult edited = store.Rename(first, "First, renamed");
    const StoreResult removed = store.Remove(second);
    const ImportReport imported =
        store.Import("name,dial_hz,mode\nFourth,3573000,LSB\n", kBoardWithOffset12);
    for (const StoreResult& result : {added, edited, removed}) {
        EXPECT_TRUE(result.changed) << "the change is made in the store";
        EXPECT_EQ(result.error, FakeFiles::kWriteError);
    }
    EXPECT_EQ(imported.added, 1u);
    EXPECT_EQ(imported.saveError, FakeFiles::kWriteError);
    EXPECT_EQ(store.SaveError(), FakeFiles::kWriteError);
    EXPECT_TRUE(store.Unsaved()) << "the store says that its file does not hold it";
    EXPECT_EQ(files.files.at("memories.csv"), before) << "the previous file stays whole";

    // The store lost nothing: once the disk has room, one save writes it all.
    Break(false);
    EXPECT_EQ(store.Save(), "");
    EXPECT_EQ(store.SaveError(), "");
    EXPECT_FALSE(store.Unsaved());
    MemoryStore reloaded(files, "memories.csv");
    reloaded.Load();
    std::vector<Memory> memories;
    for (const StoredMemory& stored : reloaded.All()) {
        memories.push_back(stored.memory);
    }
    EXPECT_EQ(memories,
              (std::vector<Memory>{Make("First, renamed", 7074000), Make("Third", 6070000),
                                   Memory{"Fourth", 3573000, "LSB", 2700, {}, {}}}));
}

// The damaged file is copied at load; when that fails too, it is never replaced
// until a later save has kept the copy first.
TEST_P(InterruptedSave, ADamagedFileIsNotReplacedBeforeItsCopyIsKept) {
    const std::string original = "name,dial_hz,mode\nGood,7074000,USB\nBad,1,XYZ\n";
    files.files["memories.csv"] = original;
    MemoryStore store(files, "memories.csv");
    std::vector<MemoryChange::Kind> heard;
    store.AddListener([&heard](const MemoryChange& change) { heard.push_back(change.kind); });
    Break(true);
    ASSERT_EQ(store.Load().problems.size(), 1u);
    ASSERT_TRUE(store.Repair().has_value());
    EXPECT_EQ(store.Repair()->backupPath, "");
    EXPECT_EQ(store.Repair()->backupError, FakeFiles::kWriteError);

    EXPECT_EQ(store.Add(Make("New", 6070000)).error, FakeFiles::kWriteError);
    EXPECT_EQ(files.files.at("memories.csv"), original);
    EXPECT_EQ(files.files.count("memories.csv.bak"), 0u);

    Break(false);
    heard.clear();
    EXPECT_EQ(store.Save(), "");
    EXPECT_EQ(files.files.at("memories.csv.bak"), original);
    EXPECT_EQ(store.Repair()->backupPath, "memories.csv.bak");
    EXPECT_EQ(heard, std::vector<MemoryChange::Kind>{MemoryChange::Kind::BackupKept});
    EXPECT_EQ(files.committedPaths, (std::vector<std::string>{"memories.csv.bak", "memories.csv"}));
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

// Many memories: more than a full disk may have room for, in one write.
std::string ManyMemories() {
    std::string text = "name,dial_hz,mode\n";
    for (int i = 0; i < 2000; ++i) {
        text += "Memory number " + std::to_string(i) + " with a long name," +
                std::to_string(100000 + i) + ",AM\n";
    }
    return text;
}

// A save on a real disk that cannot take it: `save` changes the store (or
// exports it) and returns the error it got; `target` is the file it replaces.
struct DiskSave {
    const char* name;
    const char* target;
    std::function<std::string(MemoryStore&, const fs::path& folder)> save;
};

enum class Disk { Full, ReadOnly };

const DiskSave kDiskSaves[] = {
    // The fault: a small write that only the flush at the end sends.
    {"add", "memories.csv",
     [](MemoryStore& store, const fs::path&) { return store.Add(Make("Third", 6070000)).error; }},
    {"edit", "memories.csv",
     [](MemoryStore& store, const fs::path&) {
         return store.Rename(store.All().front().id, "Renamed").error;
     }},
    {"remove", "memories.csv",
     [](MemoryStore& store, const fs::path&) {
         return store.Remove(store.All().front().id).error;
     }},
    {"import", "memories.csv",
     [](MemoryStore& store, const fs::path&) {
         return store.Import(ManyMemories(), kBoardWithOffset12).saveError;
     }},
    {"export", "export.csv",
     [](MemoryStore& store, const fs::path& folder) {
         std::string error;
         store.ExportFile((folder / "export.csv").string(), error);
         return error;
     }},
};

class SaveOnADisk : public ::testing::TestWithParam<std::tuple<DiskSave, Disk>> {};

TEST_P(SaveOnADisk, FailsWithTheReasonAndLeavesTheOldFileByteForByte) {
    const auto& [save, disk] = GetParam();
    quendal::testing::SmallDisk small(256 * 1024);
    QUENDAL_REQUIRE_SMALL_DISK(small);
    const fs::path folder = small.Path() / "data";
    const std::string path = (folder / "memories.csv").string();
    DiskDataFiles files;
    MemoryStore store(files, path);
    store.Load();
    ASSERT_TRUE(store.Add(Make("First", 7074000)).Ok()) << store.SaveError();
    ASSERT_TRUE(store.Add(Make("Second", 14074000)).Ok()) << store.SaveError();
    WriteBytes((folder / "export.csv").string(), "an older export\n");
    const fs::path target = folder / save.target;
    const std::string before = ReadBytes(target.string());
    const std::vector<std::string> names = FolderNames(folder);

    if (disk == Disk::Full) {
        small.Fill();
    } else {
        ASSERT_NO_FATAL_FAILURE(small.MakeReadOnly());
    }
    const std::string error = save.save(store, folder);
    EXPECT_NE(error.find(target.string()), std::string::npos) << error;
    EXPECT_NE(error.find(disk == Disk::Full ? "No space left on device" : "Read-only file system"),
              std::string::npos)
        << error;
    EXPECT_EQ(ReadBytes(target.string()), before) << "the old file, byte for byte";
    EXPECT_EQ(FolderNames(folder), names) << "no temporary file is left";

    // Once there is room again, the store writes what it kept.
    if (disk == Disk::Full) {
        small.Release();
    } else {
        ASSERT_NO_FATAL_FAILURE(small.MakeWritable());
    }
    if (std::string(save.target) == "memories.csv") {
        EXPECT_TRUE(store.Unsaved());
        EXPECT_EQ(store.Save(), "");
        MemoryStore reloaded(files, path);
        reloaded.Load();
        EXPECT_EQ(reloaded.Size(), store.Size());
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, SaveOnADisk,
                         ::testing::Combine(::testing::ValuesIn(kDiskSaves),
                                            ::testing::Values(Disk::Full, Disk::ReadOnly)),
                         [](const ::testing::TestParamInfo<std::tuple<DiskSave, Disk>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Disk::Full ? "_full"
                                                                           : "_read_only");
                         });

}  // namespace
}  // namespace quendal::operating

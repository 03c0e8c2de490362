// SPDX-License-Identifier: GPL-3.0-or-later
// Files the operator's tools read, made hostile: a FIFO with no writer, a link
// to /dev/zero, a folder, a file past its limit, a file they may not read.
// Each is refused at once with a message that names it and says why; nothing
// hangs (each read is bounded by a wait with a deadline), nothing aborts, a
// memories' file that could not be read is never saved over, and the next
// start, once the file is mended, reads as ever.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "OperatingTesting.hpp"
#include "TempFolder.hpp"
#include "WaitUntil.hpp"
#include "files/InputFile.hpp"
#include "operating/BandPlan.hpp"
#include "operating/MemoryStore.hpp"

namespace quendal::operating {
namespace {

namespace fs = std::filesystem;
using testing::kBoardWithOffset12;
using testing::ReadBytes;
using testing::RunInChild;
using testing::WriteBytes;

enum class Reader { Memories, ShippedBandPlan, UserBandPlan, BookmarkImport };
enum class Hostile { Fifo, DevZeroLink, Folder, PastTheLimit, NoPermission };

std::uint64_t LimitOf(Reader reader) {
    switch (reader) {
        case Reader::Memories:
            return kMemoryFileLimit;
        case Reader::BookmarkImport:
            return kMemoryImportLimit;
        case Reader::ShippedBandPlan:
        case Reader::UserBandPlan:
            return kBandPlanFileLimit;
    }
    return 0;
}

std::string ReasonOf(Hostile hostile, std::uint64_t limit) {
    switch (hostile) {
        case Hostile::Fifo:
        case Hostile::DevZeroLink:
        case Hostile::Folder:
            return "not a regular file";
        case Hostile::PastTheLimit:
            return files::TooLargeReason(limit);
        case Hostile::NoPermission:
            return "Permission denied";
    }
    return {};
}

// A good file of the reader's kind, for the start after the mend.
std::string GoodText(Reader reader) {
    switch (reader) {
        case Reader::Memories:
        case Reader::BookmarkImport:
            return "name,dial_hz,mode\nFT8,7074000,USB\n";
        case Reader::ShippedBandPlan:
        case Reader::UserBandPlan:
            return "low_hz,high_hz,kind,regions,name,note\n5258500,5264000,amateur,1,60 m,\n";
    }
    return {};
}

void MakeHostile(const fs::path& path, Hostile hostile, std::uint64_t limit) {
    switch (hostile) {
        case Hostile::Fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case Hostile::DevZeroLink:
            fs::create_symlink("/dev/zero", path);
            break;
        case Hostile::Folder:
            fs::create_directory(path);
            break;
        case Hostile::PastTheLimit:
            // Sparse: a byte past the limit costs no disk.
            WriteBytes(path.string(), "name,dial_hz,mode\n");
            fs::resize_file(path, limit + 1);
            break;
        case Hostile::NoPermission:
            WriteBytes(path.string(), "name,dial_hz,mode\nFT8,7074000,USB\n");
            fs::permissions(path, fs::perms::none);
            break;
    }
}

// Runs `read` on a thread of its own and waits for it with a deadline: a read
// that hangs fails the test instead of holding it. Nothing when it hung.
std::optional<std::string> Bounded(std::function<std::string()> read) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::string> result;
    };
    auto shared = std::make_shared<Shared>();
    std::thread reader([shared, read = std::move(read)] {
        std::string result = read();
        const std::lock_guard lock(shared->mutex);
        shared->result = std::move(result);
        shared->done.notify_one();
    });
    std::unique_lock lock(shared->mutex);
    if (!shared->done.wait_for(lock, quendal::testing::kPatientWait,
                               [&] { return shared->result.has_value(); })) {
        reader.detach();  // still blocked: the test fails, the process ends it
        return std::nullopt;
    }
    lock.unlock();
    reader.join();
    return shared->result;
}

class HostileFile : public ::testing::TestWithParam<std::tuple<Reader, Hostile>> {
protected:
    void SetUp() override {
        fs::create_directories(folder.path / "data");
        WriteBytes(shipped.string(), ReadBytes(QUENDAL_BANDPLAN_SOURCE));
        // Someone else than root, as whom the read without permission runs, may
        // look into the folders.
        for (const fs::path& path : {folder.path, folder.path / "data"}) {
            fs::permissions(path,
                            fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        }
        fs::permissions(shipped, fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::others_read);
    }

    Reader TheReader() const { return std::get<0>(GetParam()); }
    Hostile TheHostile() const { return std::get<1>(GetParam()); }

    fs::path Target() const {
        switch (TheReader()) {
            case Reader::Memories:
                return folder.path / "data" / "memories.csv";
            case Reader::ShippedBandPlan:
                return folder.path / "data" / "shipped-bandplan.csv";
            case Reader::UserBandPlan:
                return folder.path / "data" / "bandplan.csv";
            case Reader::BookmarkImport:
                return folder.path / "data" / "bookmarks.csv";
        }
        return {};
    }

    // What the reader tells the operator about the file; "" when it took it
    // without a word. For the memories it also checks that nothing is saved
    // over a file that could not be read.
    static std::string Read(Reader reader, const std::string& target, const std::string& shipped,
                            const std::string& memories) {
        DiskDataFiles disk;
        switch (reader) {
            case Reader::Memories: {
                MemoryStore store(disk, target);
                const std::string error = store.Load().error;
                if (!error.empty() &&
                    store.Add({"New", 6070000, "AM", 6000, {}, {}}).error.empty()) {
                    return "saved over a file that could not be read";
                }
                return error;
            }
            case Reader::BookmarkImport: {
                MemoryStore store(disk, memories);
                store.Load();
                return store.ImportFile(target, kBoardWithOffset12).error;
            }
            case Reader::ShippedBandPlan:
            case Reader::UserBandPlan: {
                const bool shippedIsTarget = reader == Reader::ShippedBandPlan;
                const LoadedBandPlan loaded =
                    LoadBandPlan(disk, shippedIsTarget ? target : shipped,
                                 shippedIsTarget ? std::string() : target);
                if (!shippedIsTarget && loaded.plan.Segments().empty()) {
                    return "the shipped plan was lost with the user's";
                }
                return loaded.problems.empty() ? std::string() : loaded.problems.front().message;
            }
        }
        return {};
    }

    // The read, bounded; as "nobody" when root would read what others may not.
    std::optional<std::string> ReadBounded() const {
        const Reader reader = TheReader();
        const std::string target = Target().string();
        const std::string shippedPath = shipped.string();
        const std::string memories = (folder.path / "data" / "memories.csv").string();
        auto read = [=] { return Read(reader, target, shippedPath, memories); };
        if (TheHostile() != Hostile::NoPermission) {
            return Bounded(read);
        }
        std::optional<std::string> message;
        const testing::ChildOutcome outcome = RunInChild([&]() -> std::string {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                return "skip";
            }
            const std::optional<std::string> result = Bounded(read);
            if (!result) {
                ::_exit(2);  // hung: the thread still holds it
            }
            return "message:" + *result;
        });
        if (outcome.skipped) {
            return "skip";
        }
        const std::string prefix = "message:";
        if (outcome.failure.starts_with(prefix)) {
            message = outcome.failure.substr(prefix.size());
        }
        return message;
    }

    quendal::testing::TempFolder folder;
    const fs::path shipped = folder.path / "shipped.csv";
};

TEST_P(HostileFile, IsRefusedAtOnceWithTheReasonAndTheNextStartIsUnharmed) {
    const std::uint64_t limit = LimitOf(TheReader());
    MakeHostile(Target(), TheHostile(), limit);
    const fs::file_type typeBefore = fs::symlink_status(Target()).type();

    const std::optional<std::string> message = ReadBounded();
    ASSERT_TRUE(message.has_value()) << "the read hung or the reader died";
    if (*message == "skip") {
        GTEST_SKIP() << "cannot become another user here";
    }
    EXPECT_NE(message->find(Target().string()), std::string::npos)
        << "the message names the file: " << *message;
    EXPECT_NE(message->find(ReasonOf(TheHostile(), limit)), std::string::npos) << *message;
    EXPECT_EQ(fs::symlink_status(Target()).type(), typeBefore) << "left as it was";

    // The next start with the file as it is does no worse; mended, it reads.
    ASSERT_EQ(ReadBounded(), message);
    fs::remove_all(Target());
    WriteBytes(Target().string(), GoodText(TheReader()));
    EXPECT_EQ(Read(TheReader(), Target().string(), shipped.string(),
                   (folder.path / "data" / "memories.csv").string()),
              "");
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Reader, Hostile>>& info) {
    static const char* const kReaders[] = {"memories", "shipped_band_plan", "user_band_plan",
                                           "bookmark_import"};
    static const char* const kHostiles[] = {"fifo", "dev_zero_link", "folder", "past_the_limit",
                                            "no_permission"};
    return std::string(kReaders[static_cast<int>(std::get<0>(info.param))]) + "_" +
           kHostiles[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Reads, HostileFile,
    ::testing::Combine(::testing::Values(Reader::Memories, Reader::ShippedBandPlan,
                                         Reader::UserBandPlan, Reader::BookmarkImport),
                       ::testing::Values(Hostile::Fifo, Hostile::DevZeroLink, Hostile::Folder,
                                         Hostile::PastTheLimit, Hostile::NoPermission)),
    CaseName);

}  // namespace
}  // namespace quendal::operating

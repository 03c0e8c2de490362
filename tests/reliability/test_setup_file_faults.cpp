// SPDX-License-Identifier: GPL-3.0-or-later
// "init.txt" under faults: read errors part-way through a load, a folder in its
// place, no read permission, a file or folder vanishing between saves, and a
// full or read-only file system. A load keeps what it applied and shows the
// error; a failed save shows the error and leaves the previous file as it was.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ChildProcess.hpp"
#include "FolderNames.hpp"
#include "PanelTesting.hpp"
#include "SmallDisk.hpp"

namespace quendal::ui {
namespace {

namespace fs = std::filesystem;
using namespace panel_testing;

// The setup file that every test below loads or replaces.
const std::array<std::string, 10> kLines = {"100", "5000", "1",    "2",  "3",
                                            "4",   "5",    "4000", "-7", "200"};
std::string SetupText() {
    std::string text;
    for (const std::string& line : kLines) {
        text += line + "\r\n";
    }
    return text;
}

// A source that hands out the first `available` bytes and then fails, the way a
// disk that goes bad under the reader would.
class FailingFiles : public SetupFiles {
public:
    FailingFiles(std::string content, std::size_t available)
        : content_(std::move(content)), available_(available) {}

    std::unique_ptr<SetupSource> OpenForReading(const std::string&) override {
        return std::make_unique<Source>(*this);
    }
    std::unique_ptr<SetupSink> CreateForWriting(const std::string&) override {
        return std::make_unique<Sink>(*this);
    }

    static constexpr const char* kReadError =
        "E/A-Fehler beim Lesen von \"init.txt\": Eingabe/Ausgabe-Fehler";
    static constexpr const char* kWriteError =
        "E/A-Fehler beim Schreiben von \"init.txt\": Kein Platz";

    bool sourceOpen = false;
    std::string committed = "previous content\r\n";
    bool failAtCommit = false;

private:
    class Source : public SetupSource {
    public:
        explicit Source(FailingFiles& files) : files_(files) { files_.sourceOpen = true; }
        ~Source() override { files_.sourceOpen = false; }
        std::size_t Read(char* buffer, std::size_t size) override {
            if (position_ == files_.available_) {
                throw SetupFileError(kReadError);
            }
            const std::size_t count = std::min(size, files_.available_ - position_);
            std::memcpy(buffer, files_.content_.data() + position_, count);
            position_ += count;
            return count;
        }

    private:
        FailingFiles& files_;
        std::size_t position_ = 0;
    };

    class Sink : public SetupSink {
    public:
        explicit Sink(FailingFiles& files) : files_(files) {}
        void Write(std::string_view bytes) override {
            if (!files_.failAtCommit) {
                throw SetupFileError(kWriteError);
            }
            pending_ += bytes;
        }
        void Commit() override {
            if (files_.failAtCommit) {
                throw SetupFileError(kWriteError);
            }
            files_.committed = pending_;
        }

    private:
        FailingFiles& files_;
        std::string pending_;
    };

    std::string content_;
    std::size_t available_;
};

// How far a read error may come, and how many lines were applied by then.
struct ReadFault {
    const char* name;
    std::size_t bytesBeforeError;
    std::size_t linesApplied;
};

std::size_t EndOfLine(std::size_t line) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < line; ++i) {
        end += kLines[i].size() + 2;
    }
    return end;
}

class LoadReadError : public ::testing::TestWithParam<ReadFault> {};

TEST_P(LoadReadError, KeepsTheAppliedLinesAndShowsTheError) {
    const ReadFault& fault = GetParam();
    FailingFiles files(SetupText(), fault.bytesBeforeError);
    Panel panel("init.txt");
    panel.form.UseSetupFiles(files);
    panel.form.Create();

    ASSERT_EQ(panel.box.messages.size(), 1u);
    EXPECT_EQ(panel.box.messages[0], HandlerErrorMessage(FailingFiles::kReadError));
    EXPECT_FALSE(files.sourceOpen) << "the file is closed after the error";

    const Panel fresh("none");
    const Edit* const edits[] = {&panel.form.LowerLimitEdit, &panel.form.UpperLimitEdit,
                                 &panel.form.Preset1Edit,    &panel.form.Preset2Edit,
                                 &panel.form.Preset3Edit,    &panel.form.Preset4Edit,
                                 &panel.form.Preset5Edit};
    const Edit* const designed[] = {&fresh.form.LowerLimitEdit, &fresh.form.UpperLimitEdit,
                                    &fresh.form.Preset1Edit,    &fresh.form.Preset2Edit,
                                    &fresh.form.Preset3Edit,    &fresh.form.Preset4Edit,
                                    &fresh.form.Preset5Edit};
    for (std::size_t line = 0; line < 7; ++line) {
        EXPECT_EQ(edits[line]->Text(),
                  line < fault.linesApplied ? kLines[line] : designed[line]->Text())
            << "line " << line + 1;
    }
    // The limits of lines 1 and 2 move the range; the numbers of lines 8..10 the bars.
    EXPECT_EQ(panel.form.TuningBar.Min(), fault.linesApplied >= 1 ? 100 : 30);
    EXPECT_EQ(panel.form.TuningBar.Max(), fault.linesApplied >= 2 ? 5000 : 30000);
    EXPECT_EQ(panel.form.TuningBar.Position(), fault.linesApplied >= 8   ? 4000
                                               : fault.linesApplied >= 2 ? 5000
                                                                         : 6063);
    EXPECT_EQ(panel.form.OffsetBar.Position(), fault.linesApplied >= 9 ? -7 : 12);
    EXPECT_EQ(panel.form.TrimBar.Position(), fault.linesApplied >= 10 ? 200 : 127);
}

INSTANTIATE_TEST_SUITE_P(
    PartWayThroughTheFile, LoadReadError,
    ::testing::Values(ReadFault{"at_the_first_read", 0, 0}, ReadFault{"inside_line_1", 2, 0},
                      ReadFault{"after_line_1", EndOfLine(1), 1},
                      ReadFault{"between_cr_and_lf_of_line_2", EndOfLine(2) - 1, 2},
                      ReadFault{"after_the_texts", EndOfLine(7), 7},
                      ReadFault{"inside_line_8", EndOfLine(7) + 2, 7},
                      ReadFault{"after_line_9", EndOfLine(9), 9},
                      ReadFault{"before_the_last_line_end", EndOfLine(10) - 2, 9}),
    [](const ::testing::TestParamInfo<ReadFault>& info) { return std::string(info.param.name); });

TEST(SaveWriteError, ShowsTheErrorAndKeepsThePreviousFile) {
    for (const bool atCommit : {false, true}) {
        FailingFiles files("", 0);
        files.failAtCommit = atCommit;
        Panel panel("init.txt");
        panel.form.UseSetupFiles(files);
        panel.form.Dispatch([&] { panel.form.SaveSetupClick(); });
        ASSERT_EQ(panel.box.messages.size(), 1u) << "failing at commit: " << atCommit;
        EXPECT_EQ(panel.box.messages[0], HandlerErrorMessage(FailingFiles::kWriteError));
        EXPECT_EQ(files.committed, "previous content\r\n");
    }
}

// Files on disk, in a folder of their own.
class SetupOnDisk : public ::testing::Test {
protected:
    fs::path SetupPath() const { return folder.path / "init.txt"; }
    TempFolder folder;
};

TEST_F(SetupOnDisk, FolderInPlaceOfTheFileLoadsNothingAndCannotBeSavedOver) {
    fs::create_directory(SetupPath());
    Panel panel(SetupPath().string());
    panel.form.Create();
    // Nothing can be read from a folder: the window keeps its state, at most an
    // error box says why.
    EXPECT_LE(panel.box.messages.size(), 1u);
    EXPECT_EQ(panel.Passes(), 2u);
    EXPECT_EQ(panel.form.LowerLimitEdit.Text(), "30");
    EXPECT_EQ(panel.form.TuningBar.Position(), 6063);

    panel.box.messages.clear();
    panel.form.Dispatch([&] { panel.form.SaveSetupClick(); });
    EXPECT_EQ(panel.box.messages.size(), 1u);
    EXPECT_TRUE(fs::is_directory(SetupPath()));
    EXPECT_TRUE(fs::is_empty(SetupPath()));
}

TEST_F(SetupOnDisk, FileOrFolderVanishingBetweenSaves) {
    Panel panel(SetupPath().string());
    panel.form.Create();
    panel.form.Dispatch([&] { panel.form.SaveSetupClick(); });
    ASSERT_EQ(ReadBytes(SetupPath()), kFreshSetup);

    fs::remove(SetupPath());
    panel.form.Dispatch([&] { panel.form.SaveSetupClick(); });
    EXPECT_TRUE(panel.box.messages.empty());
    EXPECT_EQ(ReadBytes(SetupPath()), kFreshSetup);

    fs::remove_all(folder.path);
    panel.form.Dispatch([&] { panel.form.SaveSetupClick(); });
    EXPECT_EQ(panel.box.messages.size(), 1u) << "a save into a vanished folder is reported";
    EXPECT_FALSE(fs::exists(folder.path));
}

// Root reads any file, so the load runs as "nobody".
TEST_F(SetupOnDisk, UnreadableFileLoadsNothingAndShowsNothing) {
    WriteBytes(SetupPath(), SetupText());
    fs::permissions(SetupPath(), fs::perms::none);
    const testing::ChildOutcome outcome = testing::RunInChild([&]() -> std::string {
        if (!testing::BecomeNobody() || ::access(SetupPath().c_str(), R_OK) == 0) {
            return testing::kSkipChild;
        }
        Panel panel(SetupPath().string());
        panel.form.Create();
        if (!panel.box.messages.empty()) {
            return "a box was shown: " + panel.box.messages[0];
        }
        if (panel.Passes() != 2 || panel.form.LowerLimitEdit.Text() != "30" ||
            panel.form.TrimBar.Position() != 127) {
            return "the load changed the window";
        }
        return "";
    });
    QUENDAL_EXPECT_CHILD_PASSED(outcome, "this sandbox cannot take read permission away");
}

// A save on a disk of its own that cannot take the new file: the previous file stays byte
// for byte, no temporary file is left, the error box says why, and the next start loads the
// previous file.
class SaveOnASmallDisk : public ::testing::TestWithParam<testing::DiskFault> {};

TEST_P(SaveOnASmallDisk, FailsAndKeepsThePreviousFile) {
    const testing::DiskFault& failing = GetParam();
    testing::SmallDisk disk(64 * 1024);
    QUENDAL_REQUIRE_SMALL_DISK(disk);
    const fs::path setup = disk.Path() / "init.txt";
    WriteBytes(setup, SetupText());

    Panel panel(setup.string());
    panel.form.Create();
    ASSERT_TRUE(panel.box.messages.empty());
    ASSERT_NO_FATAL_FAILURE(testing::Break(disk, failing));
    // Longer than the room left, so that the disk fills up part-way through the save.
    panel.form.Preset1Edit.SetText(std::string(20000, '7'));
    panel.form.Dispatch([&] { panel.form.SaveSetupClick(); });

    EXPECT_EQ(panel.box.messages,
              std::vector<std::string>{"E/A-Fehler beim Schreiben von \"" + setup.string() +
                                       "\": " + failing.reason + "."});
    EXPECT_EQ(ReadBytes(setup), SetupText());
    EXPECT_EQ(testing::FolderNames(disk.Path()), testing::NamesAfter(failing, "init.txt"))
        << "no temporary file is left";

    Panel next(setup.string());
    next.form.Create();
    EXPECT_TRUE(next.box.messages.empty());
    EXPECT_EQ(next.form.Preset1Edit.Text(), kLines[2]);
    EXPECT_EQ(next.form.TrimBar.Position(), 200);
}

INSTANTIATE_TEST_SUITE_P(FullOrReadOnly, SaveOnASmallDisk,
                         ::testing::ValuesIn(testing::kDiskFaults), testing::DiskFaultName);

}  // namespace
}  // namespace quendal::ui

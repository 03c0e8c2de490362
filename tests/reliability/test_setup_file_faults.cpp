// SPDX-License-Identifier: GPL-3.0-or-later
// "init.txt" under faults: read errors part-way through a load, a folder in its
// place, no read permission, a file or folder vanishing between saves, and a
// full or read-only file system. A load keeps what it applied and shows the
// error; a failed save shows the error and leaves the previous file as it was.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "PanelTesting.hpp"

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

// Runs `body` in a child process, as another user or in a mount namespace of
// its own, so that nothing it does reaches the machine. The body returns an
// empty text when all is well, else what went wrong; kSkip when the sandbox
// does not allow what the test needs.
constexpr int kSkip = 77;
struct ChildOutcome {
    bool skipped = false;
    std::string failure;
};

ChildOutcome RunInChild(const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return {false, "no pipe"};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string failure;
        try {
            failure = body();
        } catch (const std::exception& error) {
            failure = std::string("exception: ") + error.what();
        }
        if (failure == "skip") {
            ::_exit(kSkip);
        }
        (void)!::write(channel[1], failure.data(), failure.size());
        ::_exit(failure.empty() ? 0 : 1);
    }
    ::close(channel[1]);
    std::string failure;
    char buffer[256];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        failure.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kSkip) {
        return {true, ""};
    }
    if (!WIFEXITED(status)) {
        return {false, "the child died: " + failure};
    }
    return {false, failure};
}

// Root reads any file, so the load runs as "nobody".
TEST_F(SetupOnDisk, UnreadableFileLoadsNothingAndShowsNothing) {
    WriteBytes(SetupPath(), SetupText());
    fs::permissions(SetupPath(), fs::perms::none);
    const ChildOutcome outcome = RunInChild([&]() -> std::string {
        constexpr uid_t kNobody = 65534;
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            return "skip";
        }
        if (::access(SetupPath().c_str(), R_OK) == 0) {
            return "skip";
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
    if (outcome.skipped) {
        GTEST_SKIP() << "this sandbox cannot take read permission away";
    }
    EXPECT_EQ(outcome.failure, "");
}

// A small tmpfs in a private mount namespace: `prepare` runs on it after the
// first save, then a second save of changed settings must fail and leave the
// first file byte for byte.
std::string FailedSaveOnTmpfs(const std::function<std::string(const fs::path&)>& prepare) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return "skip";
    }
    const fs::path mountPoint =
        fs::temp_directory_path() / ("quendal-tmpfs-" + std::to_string(::getpid()));
    fs::create_directories(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
        return "skip";
    }
    const fs::path setup = mountPoint / "init.txt";
    std::string failure;
    {
        Panel panel(setup.string());
        panel.form.Create();
        panel.form.Dispatch([&] { panel.form.SaveSetupClick(); });
        const std::string before = ReadBytes(setup);
        if (before != kFreshSetup) {
            failure = "the first save did not write the file";
        } else if (std::string why = prepare(mountPoint); !why.empty()) {
            failure = why;
        } else {
            // Longer than any space a full tmpfs may have left.
            panel.form.Preset1Edit.SetText(std::string(20000, '7'));
            panel.form.Dispatch([&] { panel.form.SaveSetupClick(); });
            if (panel.box.messages.size() != 1) {
                failure =
                    "expected one error box, got " + std::to_string(panel.box.messages.size());
            } else if (ReadBytes(setup) != before) {
                failure = "the previous file changed";
            }
        }
    }
    ::umount2(mountPoint.c_str(), MNT_DETACH);
    fs::remove(mountPoint);
    return failure;
}

TEST(SetupOnFileSystem, SaveOnAReadOnlyFileSystemFailsAndKeepsTheFile) {
    const ChildOutcome outcome = RunInChild([] {
        return FailedSaveOnTmpfs([](const fs::path& mountPoint) -> std::string {
            if (::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) !=
                0) {
                return "cannot remount read-only";
            }
            return "";
        });
    });
    if (outcome.skipped) {
        GTEST_SKIP()
            << "no mount namespace or tmpfs in this sandbox; the seam tests cover the logic";
    }
    EXPECT_EQ(outcome.failure, "");
}

TEST(SetupOnFileSystem, SaveOnAFullFileSystemFailsAndKeepsTheFile) {
    const ChildOutcome outcome = RunInChild([] {
        return FailedSaveOnTmpfs([](const fs::path& mountPoint) -> std::string {
            std::ofstream filler(mountPoint / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
                filler.flush();
            }
            return "";
        });
    });
    if (outcome.skipped) {
        GTEST_SKIP()
            << "no mount namespace or tmpfs in this sandbox; the seam tests cover the logic";
    }
    EXPECT_EQ(outcome.failure, "");
}

}  // namespace
}  // namespace quendal::ui

// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's files on the band view (offscreen, the simulated board): a
// damaged memories' file is noticed until the operator has seen it, files that
// would hang or flood the program at start are refused with the reason, and
// saves that meet a full disk say why where the operator looks, leaving the
// old file as it was.

#include <sys/stat.h>

#include <QFile>
#include <QFrame>
#include <QPushButton>
#include <QTabWidget>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <thread>

#include "FolderNames.hpp"
#include "PresenterFixture.hpp"
#include "SmallDisk.hpp"
#include "WaitUntil.hpp"
#include "band/MemoryPanel.hpp"
#include "band/OperatingBar.hpp"
#include "operating/DataFiles.hpp"

namespace quendal::band::testing {
namespace {

namespace fs = std::filesystem;
using quendal::testing::FolderNames;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Work on the panel's thread that must end: should it hang (a FIFO opened
// for ever), the program ends with a failure instead of holding the run.
class Watchdog {
public:
    explicit Watchdog(const char* what) {
        thread_ = std::thread([this, what] {
            std::unique_lock lock(mutex_);
            if (!done_.wait_for(lock, quendal::testing::kPatientWait, [this] { return ended_; })) {
                std::cerr << "hung: " << what << std::endl;
                std::_Exit(EXIT_FAILURE);
            }
        });
    }
    ~Watchdog() {
        {
            const std::lock_guard lock(mutex_);
            ended_ = true;
        }
        done_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool ended_ = false;
    std::thread thread_;
};

class OperatingFiles : public PresenterTest {
protected:
    fs::path MemoryFile() const { return operating::DefaultMemoryFilePath(); }
    fs::path UserBandPlan() const { return operating::UserBandPlanPath(); }

    void StartPresenter() {
        {
            Watchdog watchdog("the band view's start");
            MakePresenter();
        }
        presenter->Show();
        // The memories' page in front, as while the operator works on them.
        presenter->Window().findChild<QTabWidget*>()->setCurrentWidget(
            &presenter->Operating().Panel());
        ASSERT_TRUE(WaitForSpectra(3)) << presenter->Window().Message().toStdString();
    }

    QFrame* NoticeFrame() {
        return presenter->Window().findChild<QFrame*>(QStringLiteral("notice"));
    }
    QWidget* UnsavedLine() {
        return presenter->Window().findChild<QWidget*>(QStringLiteral("memoryUnsaved"));
    }
    void Click(const char* name) {
        auto* button = presenter->Window().findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

TEST_F(OperatingFiles, ADamagedMemoryFileIsNoticedUntilDismissedAndItsBackupNamed) {
    const std::string damaged =
        "name,dial_hz,mode\nGood,7074000,USB\nFrom a newer version,7074000,DRM\n";
    WriteBytes(MemoryFile(), damaged);
    WriteBytes(MemoryFile().string() + ".bak", "an older backup");
    StartPresenter();
    const std::string backup = MemoryFile().string() + ".1.bak";
    EXPECT_EQ(ReadBytes(backup), damaged);
    EXPECT_EQ(ReadBytes(MemoryFile().string() + ".bak"), "an older backup");
    EXPECT_EQ(presenter->Operating().Memories().Size(), 1u);

    // The source's start has taken the status line; the notice stays.
    const QString notice = presenter->Window().Notice();
    EXPECT_TRUE(notice.contains(QStringLiteral("line 3"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QString::fromStdString(backup))) << notice.toStdString();
    ASSERT_NE(NoticeFrame(), nullptr);
    EXPECT_TRUE(NoticeFrame()->isVisible());
    presenter->Window().ShowMessage(QStringLiteral("something else"));
    presenter->StartSource();
    EXPECT_EQ(presenter->Window().Notice(), notice);

    Click("noticeDismiss");
    EXPECT_EQ(presenter->Window().Notice(), QString());
    EXPECT_FALSE(NoticeFrame()->isVisible());
}

TEST_F(OperatingFiles, FilesThatWouldHangOrFloodTheStartAreRefusedWithTheReason) {
    fs::create_directories(MemoryFile().parent_path());
    ASSERT_EQ(::mkfifo(MemoryFile().c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", UserBandPlan());
    StartPresenter();
    const QString notice = presenter->Window().Notice();
    EXPECT_TRUE(notice.contains(QString::fromStdString(MemoryFile().string()) +
                                QStringLiteral("\" failed: not a regular file")))
        << notice.toStdString();
    EXPECT_TRUE(notice.contains(QString::fromStdString(UserBandPlan().string()) +
                                QStringLiteral("\" failed: not a regular file")))
        << notice.toStdString();
    // The shipped plan is taken whatever the user's file is.
    presenter->Operating().LoadBandPlan(QUENDAL_BANDPLAN_FILE, UserBandPlan().string());
    EXPECT_FALSE(presenter->Operating().Plan().Segments().empty());

    // A memory is kept in the list, but not saved over the file that could not be read.
    presenter->Operating().AddPresentChannel();
    EXPECT_EQ(presenter->Operating().Memories().Size(), 1u);
    EXPECT_TRUE(presenter->Window().Message().contains(QStringLiteral("Not saved")))
        << presenter->Window().Message().toStdString();
    EXPECT_TRUE(UnsavedLine()->isVisible());
    EXPECT_TRUE(fs::is_fifo(MemoryFile()));

    // The next start with the same files starts as well.
    StartPresenter();
    EXPECT_FALSE(presenter->Window().Notice().isEmpty());
}

// Saves that meet a full disk in the band view: the old file byte for byte, no
// temporary file left, and the reason where the operator looks.
enum class FullDiskSave { MemoryAdd, Export, AudioRecording };

class SavesOnAFullDisk : public OperatingFiles, public ::testing::WithParamInterface<FullDiskSave> {
protected:
    void SetUp() override {
        OperatingFiles::SetUp();
        if (!disk.Mounted()) {
            return;
        }
        qputenv("XDG_DATA_HOME", QFile::encodeName(QString::fromStdString(disk.Path().string())));
        StartPresenter();
    }

    quendal::testing::SmallDisk disk{1024 * 1024};
};

TEST_P(SavesOnAFullDisk, SayWhyAndLeaveTheOldFileAsItWas) {
    QUENDAL_REQUIRE_SMALL_DISK(disk);
    OperatingPresenter& operating = presenter->Operating();
    ASSERT_TRUE(operating.Memories().Add({"First", 6081000, "CW", 500, {}, {}}).Ok());
    const fs::path exported = disk.Path() / "exports" / "memories.csv";
    WriteBytes(exported, "an older export\n");
    const fs::path target = GetParam() == FullDiskSave::Export ? exported : MemoryFile();
    const std::string before = ReadBytes(target);
    const std::vector<std::string> names = FolderNames(target.parent_path());
    const QString reason = QStringLiteral("No space left on device");

    switch (GetParam()) {
        case FullDiskSave::MemoryAdd:
            disk.Fill();
            Click("memoryAdd");
            EXPECT_EQ(operating.Memories().Size(), 2u) << "the list keeps the change";
            EXPECT_TRUE(UnsavedLine()->isVisible());
            EXPECT_TRUE(operating.Panel().SaveErrorText().contains(reason))
                << operating.Panel().SaveErrorText().toStdString();
            break;
        case FullDiskSave::Export:
            disk.Fill();
            operating.ExportFile(QString::fromStdString(exported.string()));
            break;
        case FullDiskSave::AudioRecording: {
            operating.SetAudioFolder(QString::fromStdString(disk.Path().string()));
            ASSERT_TRUE(operating.StartAudioRecording())
                << presenter->Window().Message().toStdString();
            auto* button =
                presenter->Window().findChild<QPushButton*>(QStringLiteral("recordAudio"));
            ASSERT_TRUE(button->isChecked());
            disk.Fill();
            // The button comes up by itself once the recording meets the full disk.
            ASSERT_TRUE(QTest::qWaitFor([button] { return !button->isChecked(); },
                                        quendal::testing::kPatientMilliseconds));
            EXPECT_FALSE(radio->Pipeline().AudioRecording().IsRecording());
            EXPECT_TRUE(presenter->Window().Message().startsWith(
                QStringLiteral("Audio recording stopped:")))
                << presenter->Window().Message().toStdString();
            break;
        }
    }
    const QString message = presenter->Window().Message();
    EXPECT_TRUE(message.contains(reason)) << message.toStdString();
    if (GetParam() != FullDiskSave::AudioRecording) {
        EXPECT_TRUE(message.contains(QString::fromStdString(target.string())))
            << message.toStdString();
    }
    EXPECT_EQ(ReadBytes(target), before) << "the old file, byte for byte";
    if (GetParam() != FullDiskSave::AudioRecording) {
        EXPECT_EQ(FolderNames(target.parent_path()), names) << "no temporary file is left";
    }

    // With room again, "Save again" writes what the list kept.
    disk.Release();
    if (GetParam() == FullDiskSave::MemoryAdd) {
        Click("memorySaveAgain");
        EXPECT_FALSE(UnsavedLine()->isVisible());
        operating::DiskDataFiles files;
        operating::MemoryStore reread(files, MemoryFile().string());
        reread.Load();
        EXPECT_EQ(reread.Size(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, SavesOnAFullDisk,
                         ::testing::Values(FullDiskSave::MemoryAdd, FullDiskSave::Export,
                                           FullDiskSave::AudioRecording),
                         [](const ::testing::TestParamInfo<FullDiskSave>& info) {
                             switch (info.param) {
                                 case FullDiskSave::MemoryAdd:
                                     return std::string("memory_add");
                                 case FullDiskSave::Export:
                                     return std::string("export");
                                 case FullDiskSave::AudioRecording:
                                     return std::string("audio_recording");
                             }
                             return std::string();
                         });

}  // namespace
}  // namespace quendal::band::testing

// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one settings object: however often things change, the file is written at most
// once a second (on a virtual clock, counting the writes), at once when flushed, never when it
// is to stay unchanged, and always through the guarded save.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QSettings>
#include <QSignalSpy>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempFolder.hpp"
#include "VirtualTimer.hpp"
#include "receiver/SettingsFile.hpp"
#include "receiver/SettingsStore.hpp"

namespace quendal::receiver {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Reads from the stream's current position to its end, byte for byte, with no newline translation.
// A file that cannot be opened gives an empty string, not an error.
std::string ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A subsystem that keeps one number in the file.
struct Counter : QObject {
    int value = 0;
};

// A store on a file of its own, on a virtual clock, that notes when it writes the file.
class Store : public ::testing::Test {
protected:
    Store() {
        store.SetTimer(timer.Starter());
        // Notes the virtual time before saving, so a failed attempt would count as well, and hands
        // back the result of the real save for the store to judge.
        store.SetWriter([this](QSettings& settings) {
            writes.push_back(timer.Now());
            return SaveSettingsFile(settings);
        });
        // Reads the counter when the store calls back, not when the change was made, so a burst of
        // changes ends as one write holding the last value.
        store.Keep(&counter, [this](QSettings& settings) {
            settings.setValue(QStringLiteral("test/value"), counter.value);
        });
    }

    void Change(int value) {
        counter.value = value;
        store.SaveSoon();
    }

    // The default of -1 tells a missing file or key from a stored number, since the counter starts
    // at 0 and the tests set positive values.
    int Stored() const {
        return QSettings(QString::fromStdString(path.string()), QSettings::IniFormat)
            .value(QStringLiteral("test/value"), -1)
            .toInt();
    }

    testing::TempFolder folder;
    // Members are built in this order: the path needs the folder, and the store below needs the
    // path.
    fs::path path = folder.path / "quendal-sdr.conf";
    testing::VirtualTimer timer;
    Counter counter;
    SettingsStore store{QString::fromStdString(path.string())};
    std::vector<milliseconds> writes;
};

struct Changes {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    int count;
    // How far the clock moves after each change, the last one included.
    milliseconds apart;
    std::size_t expectedWrites;
};

// Store already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ChangesOverTime : public Store, public ::testing::WithParamInterface<Changes> {};

// With 50 changes 100 ms apart, the first comes at 0 and is written at 1000 ms. The change at 1000
// starts the next wait, and so on up to the write at 5000, which takes in the last change, made at
// 4900: five writes.
TEST_P(ChangesOverTime, AreWrittenAtMostOnceASecondAndTheLastOneIsKept) {
    const Changes& changes = GetParam();
    for (int i = 1; i <= changes.count; ++i) {
        Change(i);
        timer.Advance(changes.apart);
    }
    // Lets the wait begun by the last change run out; with changes 0 ms apart the clock has not
    // moved at all before this.
    timer.Advance(kSettingsSaveInterval);
    EXPECT_EQ(writes.size(), changes.expectedWrites);
    for (std::size_t i = 1; i < writes.size(); ++i) {
        EXPECT_GE(writes[i] - writes[i - 1], kSettingsSaveInterval) << "write " << i;
    }
    EXPECT_EQ(Stored(), changes.count);
    store.Flush();
    EXPECT_EQ(writes.size(), changes.expectedWrites) << "nothing was left to write";
}

INSTANTIATE_TEST_SUITE_P(
    Paces, ChangesOverTime,
    ::testing::Values(Changes{"fifty_at_once", 50, milliseconds(0), 1},
                      Changes{"fifty_within_half_a_second", 50, milliseconds(10), 1},
                      Changes{"fifty_over_five_seconds", 50, milliseconds(100), 5},
                      Changes{"one_a_second", 5, milliseconds(1000), 5},
                      Changes{"one_every_two_and_a_half_seconds", 3, milliseconds(2500), 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Store, AChangeWaitsAtMostASecondAndAFlushWritesItAtOnce) {
    Change(7);
    timer.Advance(kSettingsSaveInterval - milliseconds(1));
    EXPECT_TRUE(writes.empty());
    EXPECT_FALSE(fs::exists(path));
    // Completes the interval exactly: nothing at 999 ms, the write at 1000 ms.
    timer.Advance(milliseconds(1));
    EXPECT_EQ(writes.size(), 1u);
    EXPECT_EQ(Stored(), 7);

    Change(8);
    // The clock stands still here, so the second write can only come from the flush.
    store.Flush();
    EXPECT_EQ(writes.size(), 2u);
    EXPECT_EQ(Stored(), 8);
    store.Flush();
    EXPECT_EQ(writes.size(), 2u) << "unchanged since";
}

// A subsystem that ends takes its last values into the file, which the event loop does not
// write by itself behind the guarded save: the store writes it on its own time.
TEST_F(Store, ASubsystemsLastValuesAreWrittenByTheStoreAlone) {
    Counter leaving;
    leaving.value = 42;
    store.Keep(&leaving, [&leaving](QSettings& settings) {
        settings.setValue(QStringLiteral("test/leaving"), leaving.value);
    });
    store.SaveSoon();
    // The callback refers to a local that ends before the fixture's store does, so it must be
    // released within the test.
    store.Release(&leaving);
    // QSettings asks the event loop to sync it after a change; running the loop here would bring
    // such a write to light.
    QCoreApplication::processEvents();
    EXPECT_FALSE(fs::exists(path));
    timer.Advance(kSettingsSaveInterval);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(QSettings(QString::fromStdString(path.string()), QSettings::IniFormat)
                  .value(QStringLiteral("test/leaving"))
                  .toInt(),
              42);
}

TEST(SettingsStoreExit, WhatIsUnsavedIsWrittenWhenTheStoreEnds) {
    testing::TempFolder folder;
    const fs::path path = folder.path / "quendal-sdr.conf";
    Counter counter;
    counter.value = 5;
    {
        // No virtual timer or writer is set, and the block ends at once, so the write has to come
        // from the store's destructor.
        SettingsStore store(QString::fromStdString(path.string()));
        store.Keep(&counter, [&counter](QSettings& settings) {
            settings.setValue(QStringLiteral("test/value"), counter.value);
        });
        store.SaveSoon();
    }
    EXPECT_EQ(
        QSettings(QString::fromStdString(path.string()), QSettings::IniFormat).value("test/value"),
        5);
}

TEST_F(Store, KeptUnchangedTheFileStaysAsItWasFound) {
    { std::ofstream(path) << "[test]\nvalue=3\nother=kept\n"; }
    const std::string before = ReadBytes(path);
    // Comes before any change, so that the new value, the released subsystem, the elapsed time,
    // the flush and the event loop each get their chance to touch the file.
    store.KeepUnchanged();
    Counter leaving;
    store.Keep(&leaving,
               [](QSettings& settings) { settings.setValue(QStringLiteral("test/leaving"), 1); });
    Change(9);
    store.Release(&leaving);
    timer.Advance(milliseconds(5000));
    store.Flush();
    QCoreApplication::processEvents();
    EXPECT_TRUE(writes.empty());
    // No save is even waiting on the clock.
    EXPECT_EQ(timer.Pending(), 0u);
    EXPECT_EQ(ReadBytes(path), before);
}

TEST_F(Store, AFailedWriteIsReported) {
    // Takes the place of the fixture's writer; a returned text means failure, as std::nullopt
    // means success.
    store.SetWriter([](QSettings&) { return std::optional<QString>(QStringLiteral("no room")); });
    QSignalSpy failed(&store, &SettingsStore::SaveFailed);
    Change(1);
    timer.Advance(kSettingsSaveInterval);
    ASSERT_EQ(failed.size(), 1);
    // The first front() is the recorded signal, the second its first argument, the reason.
    EXPECT_EQ(failed.front().front().toString(), QStringLiteral("no room"));
}

}  // namespace
}  // namespace quendal::receiver

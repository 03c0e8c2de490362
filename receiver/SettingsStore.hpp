// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quendal::receiver {

// The longest a change waits before the settings file holds it, and the least time between two
// writes while changes keep coming.
inline constexpr std::chrono::milliseconds kSettingsSaveInterval{1000};

// The one holder of the program's settings file for the whole program. Every subsystem that
// keeps something there reads it at its start from Values() and gives a Keep() function that
// puts its values in when the file is written; a change only calls SaveSoon(). The file is
// written through SaveSettingsFile, at most once per kSettingsSaveInterval, and by Flush() (at
// exit, on closing the window). Panel thread only.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    // Runs `fire` once, `delay` from now, on this thread; a test gives a virtual clock.
    using StartTimer =
        std::function<void(std::chrono::milliseconds delay, std::function<void()> fire)>;
    // Writes the file, or says why it could not (as SaveSettingsFile).
    using WriteFile = std::function<std::optional<QString>(QSettings&)>;
    using Put = std::function<void(QSettings&)>;

    // The program's settings file (ProgramSettings()).
    explicit SettingsStore(QObject* parent = nullptr);
    // A settings file of its own, in Qt's INI format.
    explicit SettingsStore(const QString& fileName, QObject* parent = nullptr);
    // Writes what is not yet written.
    ~SettingsStore() override;
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // For reading what the file holds (Qt's groups need a non-const object); values are
    // written only by Keep() functions, so that KeepUnchanged() holds.
    QSettings& Values() { return *settings_; }

    // `put` writes `owner`'s values whenever the file is written, while `owner` lives; Release
    // takes its last values (from its destructor) and forgets it.
    void Keep(const QObject* owner, Put put);
    void Release(const QObject* owner);

    // Something kept has changed: written within kSettingsSaveInterval.
    void SaveSoon();
    // Written now, if anything changed.
    void Flush();
    // The file stays as it was found, whatever changes (a session from the command line).
    void KeepUnchanged();
    bool KeepsUnchanged() const { return unchanged_; }

    // A timer the old one started no longer counts.
    void SetTimer(StartTimer timer);
    void SetWriter(WriteFile write) { write_ = std::move(write); }

signals:
    // The file could not be written (a status line's message); the previous file is kept.
    void SaveFailed(const QString& message);

private:
    SettingsStore(std::unique_ptr<QSettings> settings, QObject* parent);
    void Write();
    bool eventFilter(QObject* watched, QEvent* event) override;

    struct Keeper {
        QPointer<const QObject> owner;
        Put put;
    };

    std::unique_ptr<QSettings> settings_;
    std::vector<Keeper> keepers_;
    StartTimer startTimer_;
    WriteFile write_;
    bool dirty_ = false;
    bool timerRunning_ = false;
    std::uint64_t timerGeneration_ = 0;
    bool unchanged_ = false;
};

}  // namespace quendal::receiver

// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/SettingsStore.hpp"

#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "receiver/SettingsFile.hpp"

namespace quendal::receiver {

// QSettings cannot be copied or moved, so the returned object is built directly in the new
// expression, which make_unique could not do.
SettingsStore::SettingsStore(QObject* parent)
    : SettingsStore(std::unique_ptr<QSettings>(new QSettings(ProgramSettings())), parent) {}

SettingsStore::SettingsStore(const QString& fileName, QObject* parent)
    : SettingsStore(std::make_unique<QSettings>(fileName, QSettings::IniFormat), parent) {}

SettingsStore::SettingsStore(std::unique_ptr<QSettings> settings, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      startTimer_([this](std::chrono::milliseconds delay, std::function<void()> fire) {
          // With `this` as context, the timer's call is dropped once the store is gone.
          QTimer::singleShot(delay, this, std::move(fire));
      }),
      write_(SaveSettingsFile) {
    // Qt writes a changed QSettings from the event loop by itself; here only Write() does,
    // through the guarded save.
    settings_->installEventFilter(this);
}

SettingsStore::~SettingsStore() {
    Flush();
}

// Returning true swallows the event; everything else passes.
bool SettingsStore::eventFilter(QObject* watched, QEvent* event) {
    return watched == settings_.get() && event->type() == QEvent::UpdateRequest;
}

void SettingsStore::Keep(const QObject* owner, Put put) {
    keepers_.push_back({owner, std::move(put)});
}

void SettingsStore::Release(const QObject* owner) {
    const auto kept = std::find_if(keepers_.begin(), keepers_.end(),
                                   [owner](const Keeper& keeper) { return keeper.owner == owner; });
    if (kept == keepers_.end()) {
        return;
    }
    // Puts the values into settings_ only; dirty_ stays set, so the write still due saves them.
    if (!unchanged_ && dirty_) {
        kept->put(*settings_);
    }
    keepers_.erase(kept);
}

void SettingsStore::SaveSoon() {
    if (unchanged_) {
        return;
    }
    dirty_ = true;
    // A running timer is not restarted: changes at 0 and 900 ms are both written at 1000 ms.
    if (timerRunning_) {
        return;
    }
    timerRunning_ = true;
    startTimer_(kSettingsSaveInterval, [this, generation = timerGeneration_] {
        if (generation == timerGeneration_) {
            timerRunning_ = false;
            Write();
        }
    });
}

void SettingsStore::SetTimer(StartTimer timer) {
    startTimer_ = std::move(timer);
    ++timerGeneration_;
    // timerRunning_ must be cleared first, or SaveSoon would return without starting the new
    // timer.
    if (std::exchange(timerRunning_, false) && dirty_) {
        SaveSoon();
    }
}

void SettingsStore::Flush() {
    Write();
}

void SettingsStore::KeepUnchanged() {
    unchanged_ = true;
    dirty_ = false;
}

void SettingsStore::Write() {
    if (!dirty_ || unchanged_) {
        return;
    }
    // Cleared before the keepers run, so that a SaveSoon() made meanwhile counts as a new change.
    // A failed write is not repeated until something calls SaveSoon() again.
    dirty_ = false;
    for (const Keeper& keeper : keepers_) {
        // The QPointer is null once an owner was destroyed without Release; its function may refer
        // to the dead object.
        if (keeper.owner) {
            keeper.put(*settings_);
        }
    }
    if (const std::optional<QString> failure = write_(*settings_)) {
        emit SaveFailed(*failure);
    }
}

}  // namespace quendal::receiver

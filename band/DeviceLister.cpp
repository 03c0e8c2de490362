// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/DeviceLister.hpp"

#include <QMetaObject>

#include "audio/AudioDevices.hpp"

namespace quendal::band {
namespace {

// Runs on the worker thread, so the queued event carries Qt strings of its own and the panel's
// thread converts nothing.
std::vector<DeviceEntry> EntriesOf(const std::vector<audio::AudioDevice>& devices) {
    std::vector<DeviceEntry> entries;
    for (const audio::AudioDevice& device : devices) {
        entries.push_back(
            {QString::fromStdString(device.id), QString::fromStdString(device.description)});
    }
    return entries;
}

}  // namespace

DeviceLister::DeviceLister(QObject* parent) : QObject(parent) {}

DeviceLister::~DeviceLister() {
    // Still joinable while a listing runs or its Finish is yet to come; destroying a joinable
    // std::thread would end the program.
    if (worker_.joinable()) {
        worker_.join();
    }
}

void DeviceLister::ListOnce() {
    if (!asked_) {
        Refresh();
    }
}

void DeviceLister::Refresh() {
    // Set here and not in ListOnce, so a listing asked for directly also counts as the first one.
    asked_ = true;
    // The thread stays joinable until Finish joins it. Requests made meanwhile share one flag:
    // three of them lead to a single further listing.
    if (worker_.joinable()) {
        again_ = true;
        return;
    }
    worker_ = std::thread([this] {
        const audio::DeviceLists lists = audio::ListAudioDevices();
        // Dropped if this object is gone by then; its destructor waited for this thread.
        QMetaObject::invokeMethod(
            this,
            [this, capture = EntriesOf(lists.capture), playback = EntriesOf(lists.playback),
             problem = QString::fromStdString(lists.problem)] {
                Finish(capture, playback, problem);
            },
            Qt::QueuedConnection);
    });
}

void DeviceLister::Finish(const std::vector<DeviceEntry>& capture,
                          const std::vector<DeviceEntry>& playback, const QString& problem) {
    // Posting the event is the thread's last act, so this hardly waits. It must come before
    // Refresh, which could otherwise not start a new thread.
    worker_.join();
    emit Listed(capture, playback, problem);
    if (again_) {
        // Cleared before Refresh, which sets it anew if a slot of Listed has already started
        // another listing.
        again_ = false;
        Refresh();
    }
}

void ConnectDeviceLists(DeviceLister& lister, BandWindow& window) {
    QObject::connect(&window, &BandWindow::DevicesRefreshRequested, &lister,
                     &DeviceLister::Refresh);
    QObject::connect(&lister, &DeviceLister::Listed, &window,
                     [&window](const std::vector<DeviceEntry>& capture,
                               const std::vector<DeviceEntry>& playback, const QString& problem) {
                         // Both lists are shown even when a problem is reported with them.
                         window.SetCaptureDevices(capture);
                         window.SetPlaybackDevices(playback);
                         if (!problem.isEmpty()) {
                             window.ShowMessage(problem);
                         }
                     });
}

}  // namespace quendal::band

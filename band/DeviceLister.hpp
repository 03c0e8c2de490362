// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <thread>
#include <vector>

#include "band/BandWindow.hpp"

namespace quendal::band {

// Lists the sound devices on a thread of its own, since starting the audio library and asking
// the sound server may take a second or two, and hands the lists to the panel's thread with a
// queued event. Nothing is listed until asked.
class DeviceLister : public QObject {
    Q_OBJECT
public:
    explicit DeviceLister(QObject* parent = nullptr);
    // Waits for a listing under way.
    ~DeviceLister() override;
    DeviceLister(const DeviceLister&) = delete;
    DeviceLister& operator=(const DeviceLister&) = delete;

    // A listing asked for while one runs follows that one.
    void Refresh();
    // The first time the lists are needed; later calls do nothing.
    void ListOnce();
    bool Listing() const { return worker_.joinable(); }

signals:
    // `problem` is empty when both lists are whole.
    void Listed(const std::vector<DeviceEntry>& capture, const std::vector<DeviceEntry>& playback,
                const QString& problem);

private:
    void Finish(const std::vector<DeviceEntry>& capture, const std::vector<DeviceEntry>& playback,
                const QString& problem);

    std::thread worker_;
    bool again_ = false;
    bool asked_ = false;
};

// The window's device lists follow the lister: the window's "Refresh" asks for
// a listing, a listing fills both lists, and a problem shows in its status line.
void ConnectDeviceLists(DeviceLister& lister, BandWindow& window);

}  // namespace quendal::band

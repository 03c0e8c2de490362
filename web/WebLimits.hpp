// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSettings>
#include <QStringList>
#include <cstdint>
#include <string>

namespace quendal::web {

// What the web receiver allows; each limit is told to the page that meets it.
struct WebLimits {
    int listeners = 100;          // in all
    int listenersPerAddress = 4;  // from one address
    int idleMinutes = 60;         // without a command from the page, then closed
    // KiB waiting to go to one listener (several seconds of audio and
    // waterfall): a page that reads slower is disconnected, never waited for.
    int sendQueueKib = 256;

    // The operator's password as its salted hash; empty: nobody operates from a page.
    std::string operatorPasswordHash;

    std::int64_t SendQueueBytes() const { return static_cast<std::int64_t>(sendQueueKib) * 1024; }
};

// The limits in the program's settings file (group "web": listeners,
// listeners_per_address, idle_minutes, send_queue_kib, and the operator's
// password's hash) over the defaults; a
// value that is not a whole number in its range keeps the default, with a
// line about it in `warnings`.
WebLimits ReadWebLimits(const QSettings& settings, QStringList& warnings);

}  // namespace quendal::web

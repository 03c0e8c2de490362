// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSettings>
#include <QString>
#include <cstdint>
#include <optional>

namespace quendal::receiver {

// The most the program's settings file may hold: a few kilobytes in use, so one far larger
// is not the program's.
inline constexpr std::uint64_t kSettingsFileLimit = 1024 * 1024;

// The settings file of the program: organisation "Quendal", application "quendal-sdr", in
// the user's configuration folder. Looked at once per run, without waiting: when it is no
// regular file (a FIFO, a device, a folder) or larger than the limit, the run starts with
// the default settings and keeps them in a file of its own, which it removes at the end,
// so that the settings file is left exactly as it is; stderr says so once.
QSettings ProgramSettings();

// Writes `settings` out now and checks that the file holds them all: nothing when it does,
// else the message for a status line ("Settings not saved to "…": No space left on device;
// the previous settings file is kept."), and then the previous file is back as it was. For a
// save outside every group.
std::optional<QString> SaveSettingsFile(QSettings& settings);

}  // namespace quendal::receiver

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QTimer>
#include <functional>

namespace quendal::receiver {

// While it lives, SIGINT and SIGTERM run `onSignal` on the event loop (by default: end the
// application's loop) instead of ending the process, so that a program stopped by its desktop,
// a service manager or Ctrl+C joins its audio threads on the way out. Killed inside the audio
// library's start, a program can leave a lock held that every later start on the machine
// waits on.
class StopOnSignals {
public:
    explicit StopOnSignals(std::function<void()> onSignal = QCoreApplication::quit);
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

    bool Installed() const;

private:
    using Handler = void (*)(int);
    Handler previousInt_;
    Handler previousTerm_;
    QTimer poll_;
};

}  // namespace quendal::receiver

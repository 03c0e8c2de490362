// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/StopOnSignals.hpp"

#include <csignal>
#include <utility>

namespace quendal::receiver {
namespace {

// The handler only sets a flag, which a timer on the event loop looks at, since a handler
// may call almost nothing.
volatile std::sig_atomic_t stopRequested = 0;

// A second signal ends the process at once, as users of a program that hangs on its way out
// expect.
extern "C" void RequestStop(int signal) {
    stopRequested = 1;
    std::signal(signal, SIG_DFL);
}

}  // namespace

StopOnSignals::StopOnSignals(std::function<void()> onSignal) {
    stopRequested = 0;
    previousInt_ = std::signal(SIGINT, RequestStop);
    previousTerm_ = std::signal(SIGTERM, RequestStop);
    QObject::connect(&poll_, &QTimer::timeout, &poll_, [onSignal = std::move(onSignal)] {
        if (stopRequested != 0) {
            stopRequested = 0;
            onSignal();
        }
    });
    poll_.start(50);
}

StopOnSignals::~StopOnSignals() {
    std::signal(SIGINT, previousInt_);
    std::signal(SIGTERM, previousTerm_);
}

bool StopOnSignals::Installed() const {
    return previousInt_ != SIG_ERR && previousTerm_ != SIG_ERR;
}

}  // namespace quendal::receiver

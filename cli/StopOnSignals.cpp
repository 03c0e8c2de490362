#include "cli/StopOnSignals.hpp"

#include <csignal>

namespace quendal::cli {
namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets it");

// A second signal ends the process at once, as users of a program that hangs
// on its way out expect.
extern "C" void RaiseStopFlag(int signal) {
    stopRequested.store(true);
    std::signal(signal, SIG_DFL);
}

}  // namespace

StopOnSignals::StopOnSignals() {
    stopRequested.store(false);
    previousInt_ = std::signal(SIGINT, RaiseStopFlag);
    previousTerm_ = std::signal(SIGTERM, RaiseStopFlag);
}

StopOnSignals::~StopOnSignals() {
    if (previousInt_ != SIG_ERR) {
        std::signal(SIGINT, previousInt_);
    }
    if (previousTerm_ != SIG_ERR) {
        std::signal(SIGTERM, previousTerm_);
    }
}

const std::atomic<bool>& StopOnSignals::Requested() {
    return stopRequested;
}

}  // namespace quendal::cli

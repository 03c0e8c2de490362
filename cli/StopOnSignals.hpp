#pragma once

#include <atomic>

namespace quendal::cli {

// While it lives, SIGINT and SIGTERM only raise Requested() instead of ending
// the process, so that a sweep stopped by Ctrl+C or a service manager sends
// the board back and writes what it measured; a second signal ends the
// process at once. One at a time (the flag is the process's).
class StopOnSignals {
public:
    StopOnSignals();
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

    // Set by the handler, which may touch nothing but a lock-free atomic.
    static const std::atomic<bool>& Requested();

private:
    using Handler = void (*)(int);
    Handler previousInt_;
    Handler previousTerm_;
};

}  // namespace quendal::cli

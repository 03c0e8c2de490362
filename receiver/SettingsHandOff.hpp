// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <mutex>

namespace quendal::receiver {

// Settings made on one thread for a worker that applies them between its
// blocks: the worker takes the newest settings whole, never half of one and
// half of another. The lock is held only for a copy.
template <typename Settings>
class SettingsHandOff {
public:
    explicit SettingsHandOff(const Settings& initial = {}) : pending_(initial) {}

    void Set(const Settings& settings) {
        {
            const std::lock_guard lock(mutex_);
            pending_ = settings;
        }
        changed_.store(true, std::memory_order_release);
    }

    // The settings set last.
    Settings Latest() const {
        const std::lock_guard lock(mutex_);
        return pending_;
    }

    // The worker: copies the settings into `into` when they were set since it
    // last took them.
    bool TakeChanged(Settings& into) {
        if (!changed_.exchange(false, std::memory_order_acquire)) {
            return false;
        }
        const std::lock_guard lock(mutex_);
        into = pending_;
        return true;
    }

    // The next TakeChanged takes the settings again (a new worker).
    void OfferAgain() { changed_.store(true, std::memory_order_release); }

private:
    mutable std::mutex mutex_;
    Settings pending_;
    std::atomic<bool> changed_{true};
};

}  // namespace quendal::receiver

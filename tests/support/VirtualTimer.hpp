// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Single-shot timers on a clock the test moves: what falls due runs in the order it falls due,
// as the event loop would run it, and nothing waits for real time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace quendal::testing {

class VirtualTimer {
public:
    using Milliseconds = std::chrono::milliseconds;

    // For a subsystem that takes a "run `fire` once, `delay` from now".
    std::function<void(Milliseconds, std::function<void()>)> Starter() {
        return [this](Milliseconds delay, std::function<void()> fire) {
            pending_.push_back({now_ + delay, next_++, std::move(fire)});
        };
    }

    // Moves the clock on by `by`, running each timer as its time comes.
    void Advance(Milliseconds by) {
        const Milliseconds until = now_ + by;
        for (;;) {
            auto due = pending_.end();
            for (auto timer = pending_.begin(); timer != pending_.end(); ++timer) {
                if (timer->due <= until &&
                    (due == pending_.end() || timer->due < due->due ||
                     (timer->due == due->due && timer->order < due->order))) {
                    due = timer;
                }
            }
            if (due == pending_.end()) {
                break;
            }
            now_ = due->due;
            const std::function<void()> fire = std::move(due->fire);
            pending_.erase(due);
            fire();
        }
        now_ = until;
    }

    Milliseconds Now() const { return now_; }
    std::size_t Pending() const { return pending_.size(); }

private:
    struct Timer {
        Milliseconds due;
        std::uint64_t order;
        std::function<void()> fire;
    };
    std::vector<Timer> pending_;
    Milliseconds now_{0};
    std::uint64_t next_ = 0;
};

}  // namespace quendal::testing

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace quendal::testing {

// How long a test waits for something that takes milliseconds on an idle machine: long
// enough that a machine busy with builds never fails a test, short enough that a test whose
// condition never holds still ends.
inline constexpr std::chrono::seconds kPatientWait{60};
// The same for Qt's waits, which take milliseconds as an int.
inline constexpr int kPatientMilliseconds =
    static_cast<int>(std::chrono::milliseconds(kPatientWait).count());

// Looks at `condition` until it holds; false if it still does not after `limit`. For
// conditions nothing announces (another thread's counter, a file, a server's reply): the
// pauses between looks, growing from a millisecond to 50 ms, only spare the processor when
// a look is dear (a program run, a connection). Neither allocates nor needs an event loop,
// so it may run where allocations are counted and on any thread.
template <typename Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds limit = kPatientWait) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto pause = std::chrono::milliseconds(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return condition();
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(2 * pause, std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace quendal::testing

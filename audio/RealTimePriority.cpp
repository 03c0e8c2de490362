// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/RealTimePriority.hpp"

#ifdef __linux__
#include <sched.h>
#endif

namespace quendal::audio {

bool PreferRealTime([[maybe_unused]] int level) {
#ifdef __linux__
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_FIFO) + level;
    // On Linux pid 0 is the calling thread alone.
    return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters) == 0;
#else
    // Elsewhere the sound library's own threads carry the timing; ours run as they are.
    return false;
#endif
}

}  // namespace quendal::audio

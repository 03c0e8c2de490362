// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/RealTimePriority.hpp"

#include <sched.h>

namespace quendal::audio {

bool PreferRealTime(int level) {
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_FIFO) + level;
    // On Linux pid 0 is the calling thread alone.
    return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters) == 0;
}

}  // namespace quendal::audio

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quendal::audio {

// Lets the calling thread run ahead of ordinary threads (real-time, `level` steps above the
// lowest such priority), as sound servers' threads do: a machine busy with builds then no
// longer holds audio up past its buffers. Threads it starts later run as ordinary ones. Where
// the user may not (no RLIMIT_RTPRIO, no CAP_SYS_NICE) the thread stays as it was: false.
bool PreferRealTime(int level);

}  // namespace quendal::audio

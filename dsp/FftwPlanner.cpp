/*
 * Holds one process-wide mutex, created on first use under C++'s thread-safe initialisation.
 */
#include "dsp/FftwPlanner.hpp"

namespace quendal::dsp {

std::mutex& FftwPlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace quendal::dsp

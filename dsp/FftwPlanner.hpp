#pragma once

#include <mutex>

namespace quendal::dsp {

// FFTW's planner is not thread-safe (only fftwf_execute is): every code that
// makes or destroys a plan holds this lock, whichever thread it runs on.
std::mutex& FftwPlannerMutex();

}  // namespace quendal::dsp

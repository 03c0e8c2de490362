// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "device/AdapterRegistry.hpp"
#include "dsp/Panorama.hpp"
#include "headless/SourceChoice.hpp"

namespace quendal::headless {

struct ReceiverSweepOptions {
    std::string adapter;
    std::optional<std::string> tracePath;
    std::string program;  // for messages, e.g. "quendalctl"
    SourceChoice source;
    std::int32_t startKilohertz = 0;
    std::int32_t stopKilohertz = 0;
    std::size_t fftSize = 0;                // 0: for the source's rate
    std::size_t sweeps = 1;                 // averaged into the one panorama
    int averages = 1;                       // spectra per step
    std::optional<int> settleMilliseconds;  // none: the source's own
};

// (steps done, steps in all), on the calling thread.
using ReceiverSweepProgress = std::function<void(std::size_t done, std::size_t total)>;

// The panorama of a range swept through the receiver, as the band view sweeps
// it, without a window: the panel started as the window starts it, the source
// started, the sweeps run, the board sent back to where the panel had it.
// `panorama` gets what was measured, also of a sweep that failed. Exit statuses
// as quendalctl's: 2 for an adapter or source not understood, 1 for a source
// that cannot start or a sweep that failed (the reason on `err`).
int SweepWithoutWindow(const ReceiverSweepOptions& options, const device::AdapterRegistry& adapters,
                       std::ostream& err, const ReceiverSweepProgress& progress,
                       dsp::Panorama& panorama);

}  // namespace quendal::headless

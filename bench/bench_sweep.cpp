// A full panorama sweep, 20 kHz..30 MHz, on the simulated board: programming
// passes through the tuning control into the simulated board, I/Q rendered by
// the synthetic band as fast as it can, spectra and stitching. Reports the
// total, the steps and where a step's time goes, against the physical floor
// steps x (pass + one capture of the FFT's length at the rate), which no board
// can beat (the simulated band here renders faster than real time); then the
// same figures for a real board, from its pass time on the wire, a settle time
// and real-time capture.
//
//   quendal_sweep_bench [RATE [REPEATS [SETTLE_MS [PASS_MS]]]]
//
// RATE 48000, 96000 or 192000 (default 192000); REPEATS full sweeps, the
// median reported (default 3); SETTLE_MS for the real-board estimate
// (default 20); PASS_MS a measured real pass time to use instead of the wire time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cli/SweepCommand.hpp"
#include "device/D2XXUnit.hpp"
#include "device/sim/SimDriver.hpp"
#include "dsp/SweepRunner.hpp"
#include "dsp/SyntheticBand.hpp"
#include "tuning/TuningControl.hpp"

namespace {

using namespace quendal;

struct Measured {
    dsp::SweepTimings timings;
    std::size_t steps;
};

Measured SweepOnce(const dsp::SweepPlan& plan) {
    device::sim::SimDriver driver;
    dsp::SyntheticBand band(plan.sampleRate);
    cli::SimulatedSweepBoard board(driver, driver.Board(), band, cli::PassSettings{}, {});
    dsp::SweepRunner runner(plan, {1, 1, 0, dsp::WindowShape::BlackmanHarris});
    const dsp::SweepResult result = runner.Run(board);
    if (result.outcome != dsp::SweepOutcome::Completed) {
        std::fprintf(stderr, "the sweep %s: %s\n", dsp::OutcomeText(result.outcome),
                     result.message.c_str());
        std::exit(1);
    }
    return {result.timings, result.stepsDone};
}

double Milliseconds(double seconds) {
    return 1000.0 * seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int rate = argc > 1 ? std::atoi(argv[1]) : 192000;
    const int repeats = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
    const double settleMs = argc > 3 ? std::atof(argv[3]) : 20.0;
    const double givenPassMs = argc > 4 ? std::atof(argv[4]) : 0.0;
    if (rate != 48000 && rate != 96000 && rate != 192000) {
        std::fprintf(stderr, "usage: %s [48000|96000|192000 [REPEATS [SETTLE_MS [PASS_MS]]]]\n",
                     argv[0]);
        return 2;
    }
    const std::size_t fftSize = cli::FftSizeFor(rate);

    const auto planStart = std::chrono::steady_clock::now();
    const dsp::SweepPlan plan = dsp::PlanSweep({}, rate, fftSize, &cli::TunedHertz);
    const double planSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - planStart).count();

    std::vector<Measured> runs;
    for (int i = 0; i < repeats; ++i) {
        runs.push_back(SweepOnce(plan));
    }
    std::sort(runs.begin(), runs.end(), [](const Measured& a, const Measured& b) {
        return a.timings.total < b.timings.total;
    });
    const Measured& median = runs[runs.size() / 2];
    const dsp::SweepTimings& t = median.timings;
    const auto steps = static_cast<double>(median.steps);

    const double passMs = Milliseconds(t.pass) / steps;
    const double settleSimMs = Milliseconds(t.settle) / steps;
    const double captureMs = Milliseconds(t.capture) / steps;
    const double processingMs = Milliseconds(t.processing) / steps;
    const double realTimeCaptureMs = 1000.0 * static_cast<double>(fftSize) / rate;
    // What the sweep would take at least were its I/Q captured in real time.
    const double floorSeconds = steps * (passMs + realTimeCaptureMs) / 1000.0;

    std::printf("Full sweep 20..30000 kHz at %d Hz on the simulated board\n", rate);
    std::printf("  %zu-point spectra, %.4f Hz bins, 1 spectrum per step, settle 0 ms\n", fftSize,
                plan.BinHz());
    std::printf("  plan: %zu steps, made in %.1f ms\n", plan.steps.size(), 1000.0 * planSeconds);
    std::printf("  total (median of %d): %.3f s   [runs: ", repeats, t.total);
    for (const Measured& run : runs) {
        std::printf("%.3f ", run.timings.total);
    }
    std::printf("s]\n");
    std::printf(
        "  per step: pass %.3f ms, settle %.3f ms, capture (rendering) %.3f ms, "
        "processing %.3f ms\n",
        passMs, settleSimMs, captureMs, processingMs);
    std::printf("  pass back at the end: %.3f ms\n", Milliseconds(t.restore));
    std::printf(
        "  floor steps x (pass + one capture at the rate, %.3f ms): %.3f s; total / floor = "
        "%.3f (below 1: the band renders faster than real time)\n",
        realTimeCaptureMs, floorSeconds, t.total / floorSeconds);

    // A real board: the pass on the wire is 317 pin states at the adapter's
    // bit-bang pace. 38400 baud is programmed, and the chip clocks bit-bang
    // output at 16 x the baud-rate setting (see device/ftdi/FtdiDriver.hpp).
    const double statesPerSecond = 16.0 * device::kPassBaudRate;
    const double wireMs = 1000.0 * tuning::kPassLength / statesPerSecond;
    const double slowWireMs = 1000.0 * tuning::kPassLength / device::kPassBaudRate;
    const double realPassMs = givenPassMs > 0 ? givenPassMs : wireMs;
    const double realStepMs = realPassMs + settleMs + realTimeCaptureMs + processingMs;
    std::printf("Real-time capture: %zu samples / %d Hz = %.3f ms per spectrum\n", fftSize, rate,
                realTimeCaptureMs);
    std::printf(
        "Real board (estimate): pass %.3f ms (%s), settle %.0f ms, capture %.3f ms, "
        "processing %.3f ms\n",
        realPassMs,
        givenPassMs > 0 ? "given" : "317 states at 16 x 38400 = 614400 states/s on the wire",
        settleMs, realTimeCaptureMs, processingMs);
    std::printf(
        "  per step %.2f ms, full sweep %.2f s; floor steps x (pass + capture) %.2f s, "
        "ratio %.2f\n",
        realStepMs, steps * realStepMs / 1000.0, steps * (realPassMs + realTimeCaptureMs) / 1000.0,
        realStepMs / (realPassMs + realTimeCaptureMs));
    std::printf("  were the pace 38400 states/s: pass %.2f ms, full sweep %.2f s\n", slowWireMs,
                steps * (slowWireMs + settleMs + realTimeCaptureMs + processingMs) / 1000.0);
    std::printf(
        "  (the adapter's open, set-up and close around each pass are not in the wire "
        "time: measure them on hardware and pass PASS_MS)\n");
    return 0;
}

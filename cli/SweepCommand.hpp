#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Commands.hpp"
#include "device/ErrorBox.hpp"
#include "device/sim/SimBoard.hpp"
#include "dsp/SweepPlan.hpp"
#include "dsp/SweepRunner.hpp"
#include "dsp/SyntheticBand.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal::cli {

inline constexpr std::int32_t kSweepDefaultRate = 192000;
inline constexpr std::int32_t kSweepDefaultSettleMilliseconds = 20;
inline constexpr std::int32_t kMostSweeps = 1000;
inline constexpr std::int32_t kMostSettleMilliseconds = 60000;

struct SweepSettings {
    std::int32_t startKilohertz = dsp::kSweepLowestKilohertz;
    std::int32_t stopKilohertz = dsp::kSweepHighestKilohertz;
    std::string adapter;
    std::optional<std::string> tracePath;
    // "sim" (the simulated board's band), "soundcard" or "settings" (the band
    // view's source from the program's settings file); empty: "sim" on the
    // simulated board, "soundcard" on a real one.
    std::string source;
    std::optional<std::string> captureDevice;  // the sound card; none: the settings file's
    std::optional<std::string> format;         // s16, s24, f32
    std::int32_t rate = kSweepDefaultRate;     // 48000, 96000 or 192000
    std::int32_t fftSize = 0;                  // 0: FftSizeFor(rate)
    std::int32_t sweeps = 1;
    std::int32_t averages = 1;
    // None: kSweepDefaultSettleMilliseconds on the simulated band, the source's
    // own on the receiver.
    std::optional<std::int32_t> settleMilliseconds;
    // Input, attenuator and trim of every pass on the simulated band; `position`
    // is where the board is sent back at the end (quendalctl cannot read where it
    // was). The receiver's sweeps take them from the panel's start instead.
    PassSettings pass;
    bool passGiven = false;  // any of them set on the command line
    // The font of the picture's labels; none: Debian's DejaVu Sans. Without a
    // font the picture is made without text.
    std::optional<std::string> fontPath;
    std::int32_t region = 1;  // the ITU region (1..3) whose band plan the picture shows
    // Files to write, each by its name: "*.png" a picture, anything else CSV.
    // Every one is checked before the sweep and before any is touched; a file
    // is replaced only once it is written whole, a FIFO or a device (such as
    // /dev/stdout) written as it comes. None: the CSV goes to standard output.
    std::vector<std::string> outputs;
};

// The FFT length that gives every rate the same bins, 23.4375 Hz (and spectra
// of 42.7 ms): 2048 at 48 kHz, 4096 at 96 kHz, 8192 at 192 kHz.
std::size_t FftSizeFor(std::int32_t rate);

// Where a board position really tunes the board, in Hz (TunedKilohertz of its words).
std::optional<double> TunedHertz(std::int32_t position);

// The simulated board as a sweep sees it: each step is one programming pass
// through the tuning control and the adapter's driver, and the I/Q comes from a
// synthetic band that follows the frequency the board decoded. A pass failed
// when the driver reported a failure or the board a bus fault.
class SimulatedSweepBoard : public dsp::SweepBoard {
public:
    // `settings.position` is where Restore() sends the board; `pause` waits
    // the settle time (nothing: no wait).
    SimulatedSweepBoard(device::Driver& driver, const device::sim::SimBoard& board,
                        dsp::SyntheticBand& band, const PassSettings& settings,
                        PauseFunction pause);

    Tuned Tune(std::int32_t position) override;
    void Settle(int milliseconds) override;
    std::optional<std::string> Capture(dsp::Sample* out, std::size_t count) override;
    std::optional<std::string> Restore() override;

    std::size_t Passes() const { return passes_; }

private:
    // One pass to `position`; the failure's text, if any.
    std::optional<std::string> Pass(std::int32_t position);

    device::CollectingErrorBox operatorBox_;
    tuning::ReceiverLink link_;
    const device::sim::SimBoard& board_;
    dsp::SyntheticBand& band_;
    PassSettings settings_;
    PauseFunction pause_;
    std::size_t passes_ = 0;
};

// The source a sweep takes its I/Q from (SweepSettings::source, its default filled in).
std::string SweepSource(const SweepSettings& settings);

// `quendalctl sweep`: the panorama of START..STOP kHz as CSV and/or a PNG
// picture, progress on `err`. The simulated band is swept here, pass by pass;
// a live source (a sound card) through `sweepOnReceiver`, the receiver as the
// band view sweeps it (none: refused with exit 2).
int SweepCommand(const SweepSettings& settings, const device::AdapterRegistry& adapters,
                 std::ostream& out, std::ostream& err, const PauseFunction& pause,
                 const ReceiverSweepFunction& sweepOnReceiver = {});

}  // namespace quendal::cli

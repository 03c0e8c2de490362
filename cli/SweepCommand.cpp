/*
 * Checks a sweep's settings, runs it and writes the panorama as CSV or PNG. SweepCommand refuses
 * bad settings and impossible combinations first, then opens the output files, and then sweeps
 * either the simulated band here or a live source through the caller's function. For the simulated
 * band, a SweepRunner drives SimulatedSweepBoard, whose Pass programs the board and moves the
 * synthetic band to the frequency the board decoded. Messages and progress go to `err`, so `out`
 * carries nothing but CSV.
 */
#include "cli/SweepCommand.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <utility>

#include "cli/PanoramaPicture.hpp"
#include "cli/PngWriter.hpp"
#include "device/sim/SimDriver.hpp"
#include "tuning/Synth.hpp"

namespace quendal::cli {

namespace {

constexpr const char* kProgram = "quendalctl";
constexpr const char* kSimulated = "sim";
constexpr const char* kSoundCard = "soundcard";
constexpr const char* kFromSettings = "settings";
constexpr std::int32_t kMostAverages = 1000;
constexpr std::size_t kSmallestFft = 256;
constexpr std::size_t kLargestFft = 65536;
// About 160 MB for the panorama's buffers (and 200 MB of CSV).
constexpr std::size_t kMostPanoramaBins = 8'000'000;

// Ignores case in `text` only, so `ending` must be given in lower case: "MAP.PNG" ends with
// ".png".
bool EndsWith(const std::string& text, const std::string& ending) {
    if (text.size() < ending.size()) {
        return false;
    }
    for (std::size_t i = 0; i < ending.size(); ++i) {
        const char c = text[text.size() - ending.size() + i];
        // std::tolower is undefined for negative values, which a plain char holds for non-ASCII
        // bytes of a path; hence the cast.
        if (std::tolower(static_cast<unsigned char>(c)) != ending[i]) {
            return false;
        }
    }
    return true;
}

bool IsPicture(const std::string& path) {
    return EndsWith(path, ".png");
}

// The separator depends on what has been joined so far, so it appears between texts and not before
// the first.
std::string Join(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) {
        joined += (joined.empty() ? "" : "; ") + text;
    }
    return joined;
}

// Stops at the first setting out of range, after naming it on `err`. The order matters: the bin
// count below divides by the rate and the FFT length, so both must have been accepted by then.
bool ValidSweep(const SweepSettings& settings, std::ostream& err) {
    if (settings.startKilohertz < dsp::kSweepLowestKilohertz ||
        settings.stopKilohertz > dsp::kSweepHighestKilohertz ||
        settings.startKilohertz > settings.stopKilohertz) {
        err << kProgram << ": sweep " << settings.startKilohertz << ".." << settings.stopKilohertz
            << " kHz: START and STOP must rise within " << dsp::kSweepLowestKilohertz << ".."
            << dsp::kSweepHighestKilohertz << " kHz\n";
        return false;
    }
    if (settings.rate != 48000 && settings.rate != 96000 && settings.rate != 192000) {
        err << kProgram << ": rate " << settings.rate << " is not one of 48000, 96000, 192000\n";
        return false;
    }
    // Zero asks for the length that suits the rate and skips these checks.
    if (settings.fftSize != 0) {
        const auto size = static_cast<std::size_t>(settings.fftSize);
        // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 3000 &
        // 2999 is not.
        if (settings.fftSize < 0 || size < kSmallestFft || size > kLargestFft ||
            (size & (size - 1)) != 0) {
            err << kProgram << ": FFT length " << settings.fftSize << " is not a power of two in "
                << kSmallestFft << ".." << kLargestFft << '\n';
            return false;
        }
    }
    const std::size_t fftSize = settings.fftSize != 0 ? static_cast<std::size_t>(settings.fftSize)
                                                      : FftSizeFor(settings.rate);
    // The range in Hz divided by the bin width, plus one because both ends count. 3000 kHz at
    // 192000 Hz with 8192 points has bins of 23.4375 Hz, which makes 128001; 6000 kHz at 48000 Hz
    // with 65536 points makes over 8.19 million and is refused.
    const double bins = 1000.0 * (settings.stopKilohertz - settings.startKilohertz) /
                            (settings.rate / static_cast<double>(fftSize)) +
                        1.0;
    if (bins > static_cast<double>(kMostPanoramaBins)) {
        err << kProgram << ": " << static_cast<std::size_t>(bins) << " bins of "
            << settings.rate / static_cast<double>(fftSize) << " Hz asked for, at most "
            << kMostPanoramaBins << ": a shorter FFT or a narrower range\n";
        return false;
    }
    if (settings.sweeps < 1 || settings.sweeps > kMostSweeps) {
        err << kProgram << ": sweeps " << settings.sweeps << " is not in 1.." << kMostSweeps
            << '\n';
        return false;
    }
    if (settings.averages < 1 || settings.averages > kMostAverages) {
        err << kProgram << ": averages " << settings.averages << " is not in 1.." << kMostAverages
            << '\n';
        return false;
    }
    // An absent settle time passes; the default is filled in later, by whichever path runs the
    // sweep.
    if (settings.settleMilliseconds && (*settings.settleMilliseconds < 0 ||
                                        *settings.settleMilliseconds > kMostSettleMilliseconds)) {
        err << kProgram << ": settle time " << *settings.settleMilliseconds << " ms is not in 0.."
            << kMostSettleMilliseconds << '\n';
        return false;
    }
    return ValidPass(settings.pass, err);
}

// The files asked for, opened before the sweep so that one that cannot be
// written costs no sweep.
struct OutputFile {
    // The stream is held open from before the sweep until the results are written, and `picture`
    // is fixed from the name at the same time.
    std::string path;
    bool picture;
    std::ofstream stream;
};

}  // namespace

std::size_t FftSizeFor(std::int32_t rate) {
    return dsp::SweepFftSize(rate);
}

// Works out the synthesizer words for the position and converts them back to a frequency, without
// touching a board. Empty when the words give no frequency.
std::optional<double> TunedHertz(std::int32_t position) {
    tuning::SynthWords words;
    tuning::ComputeSynth(position, words);
    const std::optional<double> kilohertz = tuning::TunedKilohertz(words);
    if (!kilohertz) {
        return std::nullopt;
    }
    return *kilohertz * 1000.0;
}

// The driver, board and band are held by reference and must outlive this object. link_ is given
// operatorBox_, so that member has to stay declared before it.
SimulatedSweepBoard::SimulatedSweepBoard(device::Driver& driver, const device::sim::SimBoard& board,
                                         dsp::SyntheticBand& band, const PassSettings& settings,
                                         PauseFunction pause)
    : link_(driver, operatorBox_),
      board_(board),
      band_(band),
      settings_(settings),
      pause_(std::move(pause)) {}

// Shared by Tune and Restore. Driver failures and bus faults from this one pass are collected into
// a single text, and an empty result means that neither occurred.
std::optional<std::string> SimulatedSweepBoard::Pass(std::int32_t position) {
    device::CollectingErrorBox failures;
    // For the length of this call, errors reported through the link land in `failures`, which is
    // declared first so that it outlives the redirection.
    const device::ErrorRoute::Redirect redirect(link_.errors, failures);
    // The board's fault list keeps growing over the sweep. With 3 faults before and 4 after, only
    // the one at index 3 belongs to this pass.
    const std::size_t faultsBefore = board_.Faults().size();
    // A copy, so that settings_.position keeps the place Restore returns to.
    PassSettings settings = settings_;
    settings.position = position;
    PreparePass(link_.tuning, settings);
    link_.tuning.SendSynth(settings.trim);
    // Counts attempts, including those that turn out to have failed.
    ++passes_;
    // The band follows whatever the board now makes of its registers, also
    // after a pass that failed half-way.
    if (const auto frequency = board_.Frequency()) {
        band_.SetTunedKilohertz(frequency->Kilohertz());
    }
    for (std::size_t i = faultsBefore; i < board_.Faults().size(); ++i) {
        failures.messages.push_back("board fault: " + board_.Faults()[i].description);
    }
    if (!failures.messages.empty()) {
        return Join(failures.messages);
    }
    return std::nullopt;
}

// Reports the frequency of the words in the tuning control, not the position asked for, as the two
// may differ. A failed pass and words without a frequency both give an empty frequency together
// with a text.
dsp::SweepBoard::Tuned SimulatedSweepBoard::Tune(std::int32_t position) {
    if (const std::optional<std::string> failure = Pass(position)) {
        return {std::nullopt, *failure};
    }
    const std::optional<double> kilohertz = tuning::TunedKilohertz(link_.tuning.Words());
    if (!kilohertz) {
        return {std::nullopt, "position " + std::to_string(position) + " kHz has no frequency"};
    }
    return {*kilohertz * 1000.0, {}};
}

// An empty `pause` is skipped, since calling an empty std::function would throw.
void SimulatedSweepBoard::Settle(int milliseconds) {
    if (pause_ && milliseconds > 0) {
        pause_(milliseconds);
    }
}

// Renders the band as the last pass left it, so Tune has to come first. It reports no failure of
// its own.
std::optional<std::string> SimulatedSweepBoard::Capture(dsp::Sample* out, std::size_t count) {
    band_.Render(out, count);
    return std::nullopt;
}

// An ordinary pass to the position from the settings: it can fail like the others and is counted
// in passes_.
std::optional<std::string> SimulatedSweepBoard::Restore() {
    return Pass(settings_.position);
}

namespace {

// "sweep START..STOP kHz at RATE Hz: N-point spectra (B Hz bins)".
std::string SweepHeading(const SweepSettings& settings, std::size_t fftSize) {
    // A stream of its own keeps the fixed, four-digit format from sticking to the caller's stream.
    // Four digits show a bin width such as 23.4375 in full.
    std::ostringstream line;
    line << std::fixed << std::setprecision(4) << "sweep " << settings.startKilohertz << ".."
         << settings.stopKilohertz << " kHz at " << settings.rate << " Hz: " << fftSize
         << "-point spectra (" << settings.rate / static_cast<double>(fftSize) << " Hz bins)";
    return line.str();
}

// The simulated board's sweep, pass by pass through the adapter; an exit status.
int SweepSimulatedBand(const SweepSettings& settings, std::size_t fftSize,
                       const device::AdapterRegistry& adapters, std::ostream& err,
                       const PauseFunction& pause, const dsp::SweepProgress& progress,
                       dsp::Panorama& panorama) {
    device::OpenedAdapter adapter;
    if (const int status =
            OpenAdapter(adapters, settings.adapter, settings.tracePath, adapter, err);
        status != kExitOk) {
        return status;
    }
    // The band must follow what the board decoded, and only the simulated driver can show its
    // board. The cast gives null for another backend.
    const auto* simulated = dynamic_cast<const device::sim::SimDriver*>(adapter.backend);
    if (simulated == nullptr) {
        err << kProgram << ": sweep: adapter \"" << settings.adapter
            << "\" is not the simulated board, whose band --source sim is\n";
        return kExitUsage;
    }
    // TunedHertz lets the plan work with the frequencies that positions really give instead of
    // their nominal values.
    const dsp::SweepPlan plan = dsp::PlanSweep({settings.startKilohertz, settings.stopKilohertz},
                                               settings.rate, fftSize, &TunedHertz);
    dsp::SweepOptions options;
    options.averages = static_cast<std::size_t>(settings.averages);
    options.sweeps = static_cast<std::size_t>(settings.sweeps);
    options.settleMilliseconds =
        settings.settleMilliseconds.value_or(kSweepDefaultSettleMilliseconds);
    dsp::SweepRunner runner(plan, options);
    err << SweepHeading(settings, fftSize) << ", " << plan.steps.size() << " steps"
        << (settings.sweeps > 1 ? " x " + std::to_string(settings.sweeps) + " sweeps" : "") << '\n'
        << std::flush;
    // The adapter and the band are declared before the board, which keeps references into both.
    dsp::SyntheticBand band(settings.rate);
    SimulatedSweepBoard board(*adapter.driver, simulated->Board(), band, settings.pass, pause);
    dsp::SweepResult result = runner.Run(board, progress);

    int status = kExitOk;
    // A sweep that did not complete sets the exit status but does not return here, so its partial
    // panorama still reaches the caller.
    if (result.outcome != dsp::SweepOutcome::Completed) {
        err << kProgram << ": sweep " << dsp::OutcomeText(result.outcome) << " after "
            << result.stepsDone << " of " << result.stepsTotal << " steps"
            << (result.message.empty() ? "" : ": ") << result.message << '\n';
        status = kExitFailure;
    }
    // Reported apart from the outcome, because the board can be sent back after an unfinished
    // sweep too.
    if (result.restored) {
        err << "board back at " << settings.pass.position << " kHz\n";
    }
    panorama = std::move(result.panorama);
    return status;
}

}  // namespace

// A source that was named is returned as it stands, known or not; SweepCommand does the checking.
std::string SweepSource(const SweepSettings& settings) {
    if (!settings.source.empty()) {
        return settings.source;
    }
    return settings.adapter == kSimulated ? kSimulated : kSoundCard;
}

// Every refusal of settings comes before the first file is opened, because opening empties a file
// that already exists. After the sweep, a status other than success is kept while the results are
// still written.
int SweepCommand(const SweepSettings& settings, const device::AdapterRegistry& adapters,
                 std::ostream& out, std::ostream& err, const PauseFunction& pause,
                 const ReceiverSweepFunction& sweepOnReceiver) {
    if (!ValidSweep(settings, err)) {
        return kExitUsage;
    }
    // OpenAdapter is called for its error message and exit status, so an unknown adapter is
    // refused before the source is looked at.
    if (!adapters.Contains(settings.adapter)) {
        device::OpenedAdapter unknown;
        return OpenAdapter(adapters, settings.adapter, std::nullopt, unknown, err);
    }
    const std::string source = SweepSource(settings);
    const bool simulatedBand = source == kSimulated;
    if (!simulatedBand && source != kSoundCard && source != kFromSettings) {
        err << kProgram << ": sweep: source \"" << source
            << "\" is not known: sim (the simulated board's band), soundcard, or settings (the "
               "band view's source)\n";
        return kExitUsage;
    }
    // The reverse is let through: the simulated adapter may be combined with a live source, which
    // then needs `sweepOnReceiver`.
    if (simulatedBand && settings.adapter != kSimulated) {
        err << kProgram << ": sweep: the simulated band follows only the simulated board "
            << "(--adapter sim); the " << settings.adapter
            << " adapter's board sends its I/Q through a sound card (--source soundcard)\n";
        return kExitUsage;
    }
    if (!simulatedBand && !sweepOnReceiver) {
        err << kProgram << ": sweep: this quendalctl is built without the receiver and sweeps "
            << "only the simulated band (--adapter sim --source sim)\n";
        return kExitUsage;
    }
    // These options would have no effect on a live source, so they are refused instead of being
    // ignored.
    if (!simulatedBand && settings.passGiven) {
        err << kProgram << ": sweep: --return, --input, --atten and --trim set the simulated "
            << "band's sweep; with a live source the panel's start (init.txt) sets the board, "
               "and the sweep returns it there\n";
        return kExitUsage;
    }
    if (simulatedBand && (settings.captureDevice || settings.format)) {
        err << kProgram << ": sweep: --capture-device and --format name a sound card, and the "
            << "simulated band has none\n";
        return kExitUsage;
    }

    std::vector<OutputFile> files;
    for (const std::string& path : settings.outputs) {
        OutputFile file{path, IsPicture(path), {}};
        // Binary, because a PNG must reach the disk byte for byte; trunc drops what the file held
        // before.
        file.stream.open(path, std::ios::binary | std::ios::trunc);
        if (!file.stream) {
            // Saved at once, since the output that follows may change errno.
            const int error = errno;
            err << kProgram << ": cannot write \"" << path << "\": " << std::strerror(error)
                << '\n';
            return kExitFailure;
        }
        files.push_back(std::move(file));
    }

    // The same choice as in ValidSweep. The two must agree, or the limit on bins would be checked
    // for another length than the one swept.
    const std::size_t fftSize = settings.fftSize != 0 ? static_cast<std::size_t>(settings.fftSize)
                                                      : FftSizeFor(settings.rate);
    // The simulated sweep prints its own heading, as it also knows the number of steps.
    if (!simulatedBand) {
        err << SweepHeading(settings, fftSize) << " through the receiver from its " << source
            << (settings.sweeps > 1 ? ", " + std::to_string(settings.sweeps) + " sweeps" : "")
            << '\n'
            << std::flush;
    }
    std::size_t shownPercent = 0;
    // Prints when the whole percentage changes, not at each step. Of 300 steps, 1 and 2 are still
    // at 0 % and stay silent, and step 3 prints 1 %. The last step is printed in any case.
    const auto showProgress = [&](std::size_t done, std::size_t total) {
        const std::size_t percent = 100 * done / total;
        if (percent != shownPercent || done == total) {
            shownPercent = percent;
            err << "swept " << done << " of " << total << " steps (" << percent << " %)\n"
                << std::flush;
        }
    };

    int status = kExitOk;
    dsp::Panorama panorama;
    if (simulatedBand) {
        status =
            SweepSimulatedBand(settings, fftSize, adapters, err, pause, showProgress, panorama);
    } else {
        // The receiver gets the source by name, so it need not repeat the rule for an empty one.
        SweepSettings resolved = settings;
        resolved.source = source;
        status = sweepOnReceiver(resolved, adapters, err, showProgress, panorama);
    }

    if (panorama.Size() == 0) {
        return status;  // nothing was planned: no source, no sweep
    }
    for (OutputFile& file : files) {
        if (file.picture) {
            const std::vector<std::uint8_t> png =
                EncodePng(kPictureWidth, kPictureHeight,
                          DrawPanorama(panorama, kPictureWidth, kPictureHeight));
            file.stream.write(reinterpret_cast<const char*>(png.data()),
                              static_cast<std::streamsize>(png.size()));
        } else {
            dsp::WritePanoramaCsv(file.stream, panorama);
        }
        // Closed before the check, because buffered data may reach the disk only now and a full
        // disk would otherwise go unnoticed. A failure is noted and the remaining files are still
        // written.
        file.stream.close();
        if (!file.stream) {
            err << kProgram << ": writing \"" << file.path << "\" failed\n";
            status = kExitFailure;
        }
    }
    // CSV goes to `out` only when no file was asked for.
    if (files.empty()) {
        dsp::WritePanoramaCsv(out, panorama);
    }
    return status;
}

}  // namespace quendal::cli

/*
 * Carries out one sweep command, from its settings to a panorama written as CSV or PNG.
 * SweepCommand refuses bad settings first, then has the output paths checked and the streams
 * opened, so that a bad path costs no sweep. The panorama comes either from SweepSimulatedBand,
 * which runs SimulatedSweepBoard pass by pass, or from the caller's receiver function. A sweep
 * that ends early still hands on what it measured, and its exit status outlasts a successful
 * write. Output and BlockBuffer carry the bytes to a replaced file or an open stream, and a write
 * error comes back as an exception.
 */
#include "cli/SweepCommand.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string_view>
#include <utility>

#include "cli/PanoramaPicture.hpp"
#include "cli/PictureBandPlan.hpp"
#include "cli/PictureFont.hpp"
#include "cli/PngWriter.hpp"
#include "cli/StopOnSignals.hpp"
#include "device/sim/SimDriver.hpp"
#include "files/FileError.hpp"
#include "files/FileReplacement.hpp"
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
constexpr int kPictureFontPixels = 12;
// About 160 MB for the panorama's buffers (and 200 MB of CSV).
constexpr std::size_t kMostPanoramaBins = 8'000'000;

// Only `text` is lowered before the comparison, so `ending` must be given in lower case: "A.PNG"
// matches ".png", but no path would match ".PNG".
bool EndsWith(const std::string& text, const std::string& ending) {
    if (text.size() < ending.size()) {
        return false;
    }
    for (std::size_t i = 0; i < ending.size(); ++i) {
        const char c = text[text.size() - ending.size() + i];
        // std::tolower is undefined for negative values other than EOF, which a plain char holding
        // a non-ASCII byte of a path can be; hence the cast.
        if (std::tolower(static_cast<unsigned char>(c)) != ending[i]) {
            return false;
        }
    }
    return true;
}

bool IsPicture(const std::string& path) {
    return EndsWith(path, ".png");
}

std::string Join(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) {
        joined += (joined.empty() ? "" : "; ") + text;
    }
    return joined;
}

// Stops at the first setting out of range and names it on `err`. The order matters: the bin count
// below divides by the rate and the FFT length, and takes the range as already checked.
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
    if (settings.fftSize != 0) {
        const auto size = static_cast<std::size_t>(settings.fftSize);
        // A power of two has a single bit set, so clearing its lowest bit leaves zero: 4096 & 4095
        // is 0, while 3000 & 2999 is not. Zero never gets here, as it asks for the rate's own
        // length.
        if (settings.fftSize < 0 || size < kSmallestFft || size > kLargestFft ||
            (size & (size - 1)) != 0) {
            err << kProgram << ": FFT length " << settings.fftSize << " is not a power of two in "
                << kSmallestFft << ".." << kLargestFft << '\n';
            return false;
        }
    }
    const std::size_t fftSize = settings.fftSize != 0 ? static_cast<std::size_t>(settings.fftSize)
                                                      : FftSizeFor(settings.rate);
    // Bins are the range in Hz over the bin width, plus one for the closing edge. At 48000 Hz with
    // 65536 points a bin is about 0.732 Hz wide, so 6000 kHz needs 8192001 bins and is refused,
    // while 1000 kHz needs about 1.37 million and passes. The count stays a double, and is
    // compared as one.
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
    // An unset settle time passes, since the default is filled in later by whoever runs the sweep.
    if (settings.settleMilliseconds && (*settings.settleMilliseconds < 0 ||
                                        *settings.settleMilliseconds > kMostSettleMilliseconds)) {
        err << kProgram << ": settle time " << *settings.settleMilliseconds << " ms is not in 0.."
            << kMostSettleMilliseconds << '\n';
        return false;
    }
    if (settings.region < 1 || settings.region > 3) {
        err << kProgram << ": region " << settings.region << " is not an ITU region 1..3\n";
        return false;
    }
    return ValidPass(settings.pass, err);
}

// Takes bytes on their way to a file; throws files::FileError.
using ByteSink = std::function<void(std::string_view)>;

// An ostream's bytes handed on in blocks to a function that may throw; the
// first exception ends the writing and is thrown again by Finish().
class BlockBuffer : public std::streambuf {
public:
    // Keeps a reference to `write`, not a copy, so the function must outlive the buffer. The put
    // area is the whole block, which lets most characters be stored without a virtual call.
    explicit BlockBuffer(const ByteSink& write) : write_(write), block_(64 * 1024) {
        setp(block_.data(), block_.data() + block_.size());
    }

    // Has to be called after the last write: the destructor does not hand on the block's
    // remainder. The exception is kept and rethrown here because an ostream by default swallows
    // what its buffer throws and only sets its bad bit.
    void Finish() {
        sync();
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

protected:
    // Runs when the block is full: sync() empties it, which makes room for `c`. Returning eof
    // after a failure puts the stream into its bad state, so later output through it is dropped.
    int_type overflow(int_type c) override {
        if (sync() != 0) {
            return traits_type::eof();
        }
        // An eof argument asks for a flush without a character to store; not_eof() then still
        // returns a value that means success.
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    // Hands on the filled part of the block, if there is one. After a failure the sink is not
    // called again: the block is emptied all the same and its bytes are lost, so a producer that
    // goes on writing cannot overrun it.
    int sync() override {
        if (!failure_ && pptr() != pbase()) {
            try {
                write_({pbase(), static_cast<std::size_t>(pptr() - pbase())});
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
        setp(block_.data(), block_.data() + block_.size());
        return failure_ ? -1 : 0;
    }

private:
    const ByteSink& write_;
    std::vector<char> block_;
    std::exception_ptr failure_;
};

// Where a panorama goes. A file is replaced whole once the panorama is
// written (until then its old content stays); a FIFO, a terminal or a device
// such as /dev/stdout has no content to keep and takes the bytes as they come.
class Output {
public:
    Output(std::string path, bool picture) : path_(std::move(path)), picture_(picture) {}
    // The vector of outputs moves its elements when it grows. The source is left with -1, so that
    // its destructor does not close a descriptor the new object now holds.
    Output(Output&& other) noexcept
        : path_(std::move(other.path_)),
          picture_(other.picture_),
          isStream_(other.isStream_),
          stream_(std::exchange(other.stream_, -1)) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    Output& operator=(Output&&) = delete;
    // Closes a stream that Save() never took, for instance when the sweep yields no panorama or a
    // later output could not be opened.
    ~Output() {
        if (stream_ >= 0) {
            ::close(stream_);
        }
    }

    const std::string& Path() const { return path_; }
    bool Picture() const { return picture_; }

    // Whether the panorama can go there, without changing anything there:
    // why not, or nothing. A stream is only looked at.
    std::optional<std::string> Check() {
        struct stat status {};
        // A path that stat cannot find is no failure yet, as it may be a file still to be created;
        // it goes on to the probe below, like a regular file.
        if (::stat(path_.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            if (S_ISDIR(status.st_mode)) {
                return "it is a folder";
            }
            // Sockets and block devices are refused here, so a disk is not overwritten by a
            // panorama.
            if (!S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode)) {
                return "not a regular file";
            }
            isStream_ = true;
            return std::nullopt;
        }
        try {
            // A replacement dropped unwritten: the folder takes a new file,
            // and the old file is as it was.
            const files::FileReplacement probe(path_);
        } catch (const files::FileError& error) {
            return error.what();
        }
        return std::nullopt;
    }

    // Opens a stream, once every output has passed its check; why it failed,
    // or nothing. The open does not wait for a FIFO's reader.
    std::optional<std::string> OpenStream() {
        // Relies on Check() having run first, since that is what sets isStream_. A regular file
        // needs no descriptor here; Save() makes its replacement.
        if (!isStream_) {
            return std::nullopt;
        }
        // Opening a FIFO for writing would block until a reader came; with O_NONBLOCK it fails
        // with ENXIO instead. The flag is cleared again after the open, so that writes wait for a
        // slow reader rather than fail with EAGAIN. O_NOCTTY keeps a terminal from becoming the
        // process's controlling one.
        stream_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (stream_ < 0) {
            return errno == ENXIO ? "no program reads from it" : std::strerror(errno);
        }
        ::fcntl(stream_, F_SETFL, ::fcntl(stream_, F_GETFL) & ~O_NONBLOCK);
        return std::nullopt;
    }

    // Writes what `produce` puts into the stream it gets. Throws
    // files::FileError; a file then keeps its old content.
    void Save(const std::function<void(std::ostream&)>& produce) {
        // The descriptor decides the way out. A stream is used up by one call, as it is closed at
        // the end; bytes already sent before an error cannot be taken back.
        if (stream_ >= 0) {
            Produce(produce, [this](std::string_view bytes) { WriteToStream(bytes); });
            // Ownership is given up before the close, so the destructor does not close the same
            // number again, also when the failed close throws. The close is checked because some
            // devices report a write error only then.
            const int stream = std::exchange(stream_, -1);
            if (::close(stream) != 0) {
                throw files::FileError::FromErrno(errno);
            }
            return;
        }
        // The new content takes the file's place only at Commit(). An exception from Produce()
        // skips it, and the replacement is dropped unwritten to the path.
        files::FileReplacement replacement(path_);
        Produce(produce, [&replacement](std::string_view bytes) { replacement.Write(bytes); });
        replacement.Commit();
    }

private:
    // Joins an ostream producer to a sink that may throw. The producer itself sees a failed sink
    // only as a bad stream; Finish() turns it back into the exception that Save() passes on.
    static void Produce(const std::function<void(std::ostream&)>& produce, const ByteSink& sink) {
        BlockBuffer buffer(sink);
        std::ostream stream(&buffer);
        produce(stream);
        buffer.Finish();
    }

    void WriteToStream(std::string_view bytes) {
        // write() may take fewer bytes than offered, as a pipe often does: if it takes 4096 of
        // 65536, the loop offers the remaining 61440.
        while (!bytes.empty()) {
            const ssize_t count = ::write(stream_, bytes.data(), bytes.size());
            // Interrupted by a signal before a byte was taken, so the same bytes are offered
            // again.
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                // A count of zero leaves errno without a meaning and would repeat forever if
                // retried, so it is reported as an I/O error.
                throw files::FileError::FromErrno(count < 0 ? errno : EIO);
            }
            bytes.remove_prefix(static_cast<std::size_t>(count));
        }
    }

    std::string path_;
    bool picture_;
    bool isStream_ = false;
    int stream_ = -1;
};

// Every output checked before any is touched, then the streams opened: an
// exit status, and the reason on `err` for the first that cannot be used.
int PrepareOutputs(const std::vector<std::string>& paths, std::vector<Output>& outputs,
                   std::ostream& err) {
    for (const std::string& path : paths) {
        outputs.emplace_back(path, IsPicture(path));
    }
    // Two rounds over the whole list, not both steps for each output: if the third path is refused
    // by Check(), a FIFO listed first has not been opened, and its reader sees no writer come and
    // go.
    for (auto check : {&Output::Check, &Output::OpenStream}) {
        for (Output& output : outputs) {
            if (const std::optional<std::string> reason = (output.*check)()) {
                err << kProgram << ": cannot write \"" << output.Path() << "\": " << *reason
                    << '\n';
                return kExitFailure;
            }
        }
    }
    return kExitOk;
}

// The panorama's picture as a PNG file, labelled in the font and with the band
// plan's names where they are to be had (`err` says what is missing).
std::vector<std::uint8_t> PictureFile(const SweepSettings& settings, const dsp::Panorama& panorama,
                                      std::ostream& err) {
    const std::string fontPath = settings.fontPath.value_or(kDefaultPictureFont);
    std::string fontError;
    // The labels below hold only a plain pointer to the font, so this owner has to live until
    // DrawPanorama has returned.
    const std::unique_ptr<PictureFont> font =
        PictureFont::Load(fontPath, kPictureFontPixels, fontError);
    if (!font) {
        err << kProgram << ": no font for the picture's labels (\"" << fontPath
            << "\": " << fontError << "): the picture has no text\n";
    }
    PictureLabels labels;
    labels.font = font.get();
    // The upper edge of the last bin's width, not its start: 4096 bins of 23.4375 Hz from 1000000
    // Hz end at 1096000 Hz. Flooring the lower and raising the upper edge to whole Hz keeps
    // segments that only just reach into the picture.
    const double lastHz = panorama.firstHz + panorama.binHz * static_cast<double>(panorama.Size());
    labels.segments = LoadBandPlanForPicture(err).Overlapping(
        static_cast<std::int64_t>(std::floor(panorama.firstHz)),
        static_cast<std::int64_t>(std::ceil(lastHz)), settings.region);
    // The same width and height go to both calls, since EncodePng throws when the pixel buffer
    // does not match the size it is given.
    return EncodePng(kPictureWidth, kPictureHeight,
                     DrawPanorama(panorama, kPictureWidth, kPictureHeight, labels));
}

// Each output whole or not at all; an exit status, each failure's reason on `err`.
int WriteOutputs(const SweepSettings& settings, std::vector<Output>& outputs,
                 const dsp::Panorama& panorama, std::ostream& err) {
    // Drawn when the first picture is due and shared by later ones, so two PNG outputs cost one
    // drawing and any font message appears once. CSV outputs alone never load a font.
    std::vector<std::uint8_t> png;
    int status = kExitOk;
    for (Output& output : outputs) {
        if (output.Picture() && png.empty()) {
            png = PictureFile(settings, panorama, err);
        }
        try {
            output.Save([&](std::ostream& stream) {
                if (output.Picture()) {
                    stream.write(reinterpret_cast<const char*>(png.data()),
                                 static_cast<std::streamsize>(png.size()));
                } else {
                    dsp::WritePanoramaCsv(stream, panorama);
                }
            });
        } catch (const files::FileError& error) {
            // One failed output does not end the loop: the others are still written, and the
            // failure is remembered in the status.
            err << kProgram << ": writing \"" << output.Path() << "\" failed: " << error.what()
                << '\n';
            status = kExitFailure;
        }
    }
    return status;
}

}  // namespace

std::size_t FftSizeFor(std::int32_t rate) {
    return dsp::SweepFftSize(rate);
}

// Works the frequency out from the synthesizer words alone, without a board, so that a sweep can
// be planned before the first pass. Nothing comes back when the words give no frequency.
std::optional<double> TunedHertz(std::int32_t position) {
    tuning::SynthWords words;
    tuning::ComputeSynth(position, words);
    const std::optional<double> kilohertz = tuning::TunedKilohertz(words);
    if (!kilohertz) {
        return std::nullopt;
    }
    return *kilohertz * 1000.0;
}

// Driver, board and band are held by reference and must outlive this object. `board` has to be the
// one `driver` programs, because Pass() reads the outcome of its writes from there. operatorBox_
// is declared before link_, which is built from it.
SimulatedSweepBoard::SimulatedSweepBoard(device::Driver& driver, const device::sim::SimBoard& board,
                                         dsp::SyntheticBand& band, const PassSettings& settings,
                                         PauseFunction pause)
    : link_(driver, operatorBox_),
      board_(board),
      band_(band),
      settings_(settings),
      pause_(std::move(pause)) {}

// One programming pass, shared by Tune() and Restore(). Driver failures are caught in a local box
// for the length of the call and joined with the bus faults into one text.
std::optional<std::string> SimulatedSweepBoard::Pass(std::int32_t position) {
    device::CollectingErrorBox failures;
    const device::ErrorRoute::Redirect redirect(link_.errors, failures);
    // The fault list is read from this mark on, so older faults are not blamed on this pass: with
    // 3 faults before and 5 after, entries 3 and 4 are reported.
    const std::size_t faultsBefore = board_.Faults().size();
    // A copy takes the step's position; settings_ must keep its own, which is where Restore()
    // goes.
    PassSettings settings = settings_;
    settings.position = position;
    PreparePass(link_.tuning, settings);
    link_.tuning.SendSynth(settings.trim);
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

// Reports the frequency of the words the tuning control now holds, not the position asked for, as
// the two can differ by the synthesizer's step. The unit changes from kHz to Hz: 7000.0125 becomes
// 7000012.5.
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

void SimulatedSweepBoard::Settle(int milliseconds) {
    if (pause_ && milliseconds > 0) {
        pause_(milliseconds);
    }
}

// Renders from the frequency set by the last pass, so Tune() has to come before it. The synthetic
// band has no failure to report.
std::optional<std::string> SimulatedSweepBoard::Capture(dsp::Sample* out, std::size_t count) {
    band_.Render(out, count);
    return std::nullopt;
}

// An ordinary pass to the position given at the start: it counts in Passes() and can fail as a
// step does.
std::optional<std::string> SimulatedSweepBoard::Restore() {
    return Pass(settings_.position);
}

namespace {

// "sweep START..STOP kHz at RATE Hz: N-point spectra (B Hz bins)".
std::string SweepHeading(const SweepSettings& settings, std::size_t fftSize) {
    std::ostringstream line;
    // Four decimals show the usual bin width exactly, 192000 / 8192 = 23.4375; the integers in the
    // line are not affected.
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
    // Declared ahead of the board further down, which keeps references into it and so must be
    // destroyed first.
    device::OpenedAdapter adapter;
    if (const int status =
            OpenAdapter(adapters, settings.adapter, settings.tracePath, adapter, err);
        status != kExitOk) {
        return status;
    }
    // The passes go through adapter.driver, but the decoded frequency and the faults can be read
    // only from the simulated backend itself; for another backend the cast gives null.
    const auto* simulated = dynamic_cast<const device::sim::SimDriver*>(adapter.backend);
    if (simulated == nullptr) {
        err << kProgram << ": sweep: adapter \"" << settings.adapter
            << "\" is not the simulated board, whose band --source sim is\n";
        return kExitUsage;
    }
    // TunedHertz gives the plan the frequencies the steps will really have, computed as Tune()
    // later computes them from the board's words.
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
    dsp::SyntheticBand band(settings.rate);
    SimulatedSweepBoard board(*adapter.driver, simulated->Board(), band, settings.pass, pause);
    // Outlives the block below, whose end puts the earlier signal handlers back before any output
    // is written.
    dsp::SweepResult result;
    {
        // Ctrl+C stops the sweep as on the receiver: the board goes back and
        // what was measured is written.
        const StopOnSignals stopOnSignals;
        // Must precede Run(), which would otherwise not see the flag. The flag is static, so the
        // runner may keep the reference after the handler object is gone.
        runner.StopWhen(&StopOnSignals::Requested());
        result = runner.Run(board, progress);
    }

    int status = kExitOk;
    if (result.outcome != dsp::SweepOutcome::Completed) {
        err << kProgram << ": sweep " << dsp::OutcomeText(result.outcome) << " after "
            << result.stepsDone << " of " << result.stepsTotal << " steps"
            << (result.message.empty() ? "" : ": ") << result.message << '\n';
        status = kExitFailure;
    }
    if (result.restored) {
        err << "board back at " << settings.pass.position << " kHz\n";
    }
    // Handed on whatever the outcome, so the steps done before a stop or a failure still reach the
    // outputs.
    panorama = std::move(result.panorama);
    return status;
}

}  // namespace

// A source that was named is returned unchecked; SweepCommand refuses the names it does not know.
std::string SweepSource(const SweepSettings& settings) {
    if (!settings.source.empty()) {
        return settings.source;
    }
    return settings.adapter == kSimulated ? kSimulated : kSoundCard;
}

int SweepCommand(const SweepSettings& settings, const device::AdapterRegistry& adapters,
                 std::ostream& out, std::ostream& err, const PauseFunction& pause,
                 const ReceiverSweepFunction& sweepOnReceiver) {
    if (!ValidSweep(settings, err)) {
        return kExitUsage;
    }
    // Leaves the message and the exit status for an unknown adapter to OpenAdapter, as other
    // commands' openings do not differ here; no trace path is passed on.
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
    if (simulatedBand && settings.adapter != kSimulated) {
        err << kProgram << ": sweep: the simulated band follows only the simulated board "
            << "(--adapter sim); the " << settings.adapter
            << " adapter's board sends its I/Q through a sound card (--source soundcard)\n";
        return kExitUsage;
    }
    // An empty function means there is no receiver to sweep with. Refusing here, before the
    // outputs are prepared, leaves the paths untouched.
    if (!simulatedBand && !sweepOnReceiver) {
        err << kProgram << ": sweep: this quendalctl is built without the receiver and sweeps "
            << "only the simulated band (--adapter sim --source sim)\n";
        return kExitUsage;
    }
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

    // Streams opened here stay open through the sweep, and the vector closes those left over on an
    // early return.
    std::vector<Output> outputs;
    if (const int status = PrepareOutputs(settings.outputs, outputs, err); status != kExitOk) {
        return status;
    }

    const std::size_t fftSize = settings.fftSize != 0 ? static_cast<std::size_t>(settings.fftSize)
                                                      : FftSizeFor(settings.rate);
    // The simulated sweep prints its own heading once its plan tells the number of steps, so only
    // the receiver's is printed here.
    if (!simulatedBand) {
        err << SweepHeading(settings, fftSize) << " through the receiver from its " << source
            << (settings.sweeps > 1 ? ", " + std::to_string(settings.sweeps) + " sweeps" : "")
            << '\n'
            << std::flush;
    }
    std::size_t shownPercent = 0;
    const auto showProgress = [&](std::size_t done, std::size_t total) {
        // Integer division limits the output to about one line per percent: of 4000 steps the
        // first 39 give 0 and stay silent, and step 40 prints 1 %. The last step is shown in any
        // case. `total` must not be zero.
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
        // The receiver function gets the source with its default filled in, so it need not repeat
        // that choice.
        SweepSettings resolved = settings;
        resolved.source = source;
        status = sweepOnReceiver(resolved, adapters, err, showProgress, panorama);
    }

    // Returning before WriteOutputs() leaves existing files with their old content instead of
    // replacing them with an empty panorama.
    if (panorama.Size() == 0) {
        return status;  // nothing was planned: no source, no sweep
    }
    if (outputs.empty()) {
        dsp::WritePanoramaCsv(out, panorama);  // checked with all that goes there
        return status;
    }
    const int written = WriteOutputs(settings, outputs, panorama, err);
    // The sweep's failure comes first: a stopped sweep whose files were all written still ends
    // with its own status, and a write failure shows only after a complete sweep.
    return status != kExitOk ? status : written;
}

}  // namespace quendal::cli

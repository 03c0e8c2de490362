/*
 * Turns a command line into one run of a receiver command and an exit status. RunQuendalctl passes
 * the arguments to RunCommandLine, which declares the subcommands, parses, converts the number
 * texts and calls the matching command; afterwards it checks that standard output took the text.
 * Stream, tune and upload each build a ReceiverLink from a driver and an error box and work
 * through link.tuning. Stream's driver only records bytes, while tune and upload get theirs from
 * OpenAdapter. When the backend is the simulator, the simulated board is read back after sending,
 * and its faults turn the exit status into a failure.
 */
#include "cli/Commands.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iomanip>
#include <sstream>
#include <thread>

#include "cli/VcdWriter.hpp"
#ifdef QUENDAL_HAVE_SWEEP
#include "cli/PictureFont.hpp"
#include "cli/SweepCommand.hpp"
#endif
#include "device/ErrorBox.hpp"
#include "device/TraceDriver.hpp"
#include "device/sim/SimDriver.hpp"
#include "tuning/Synth.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal::cli {

namespace {

constexpr const char* kProgram = "quendalctl";

// The error box of the command line: every message on its own line of stderr.
class StreamErrorBox : public device::ErrorBox {
public:
    // Keeps a reference to the stream, so the stream must outlive the box.
    explicit StreamErrorBox(std::ostream& err) : err_(err) {}
    void Show(const std::string& message) override {
        err_ << message << '\n';
        ++shown_;
    }
    int Shown() const { return shown_; }

private:
    std::ostream& err_;
    // Counts the messages. TuneCommand and UploadCommand read it after sending: one message is
    // enough to make them return kExitFailure, even though the rest of their output is still
    // printed.
    int shown_ = 0;
};

// Keeps the bytes of every write instead of sending them anywhere.
class CaptureDriver : public device::Driver {
public:
    // The other methods ignore the handle, so one fixed value serves for every device index.
    device::DriverStatus Open(std::int32_t, device::DriverHandle* handle) override {
        *handle = 1;
        return device::status::kOk;
    }
    device::DriverStatus SetBitMode(device::DriverHandle, std::uint8_t, std::uint8_t) override {
        return device::status::kOk;
    }
    device::DriverStatus SetBaudRate(device::DriverHandle, std::uint32_t) override {
        return device::status::kOk;
    }
    // Appends, so that several writes end up as one sequence in the order they were made; where
    // one write ended and the next began is not kept. Reporting the full count as written tells
    // the caller that nothing is left to send.
    device::DriverStatus Write(device::DriverHandle, const std::uint8_t* data, std::uint32_t count,
                               std::uint32_t* written) override {
        bytes.insert(bytes.end(), data, data + count);
        *written = count;
        return device::status::kOk;
    }
    device::DriverStatus Close(device::DriverHandle) override { return device::status::kOk; }

    // Grows for the driver's whole life, with no reset between passes; a separate capture needs a
    // new driver.
    std::vector<std::uint8_t> bytes;
};

std::string Hex(std::uint8_t value) {
    // Two hex digits and the terminating zero. A byte is at most FF, so the text fits exactly.
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

}  // namespace

// Expects settings that ValidPass has accepted, because it converts without checking. The input
// goes from the 1-based number of the command line to a 0-based index, and the attenuator from dB
// to a step: input 3 with 20 dB becomes index 2 and step 2. A value such as 15 dB would be cut to
// step 1 by the integer division. Nothing is sent on purpose here; the callers follow with
// SendSynth.
void PreparePass(tuning::TuningControl& tuning, const PassSettings& settings) {
    tuning.ApplyInput(settings.input - 1);
    tuning.ApplyAttenuator(settings.attenuatorDb / 10);
    tuning.ComputeSynth(settings.position);
}

// Checks position, input, attenuator and trim in that order and stops at the first bad one, so the
// user gets one message per run. Both StreamCommand and TuneCommand call it before they build a
// driver or open an adapter, and turn false into kExitUsage.
bool ValidPass(const PassSettings& settings, std::ostream& err) {
    if (settings.position < tuning::kLowestPosition ||
        settings.position > tuning::kHighestPosition) {
        // A fresh program has no words for such a position, so the pass would be meaningless.
        err << kProgram << ": position " << settings.position << " is outside "
            << tuning::kLowestPosition << ".." << tuning::kHighestPosition << " kHz\n";
        return false;
    }
    if (settings.input < 1 || settings.input > 8) {
        err << kProgram << ": input " << settings.input << " is not one of 1..8\n";
        return false;
    }
    // Only whole steps pass, which is what lets PreparePass divide by 10 without a remainder.
    if (settings.attenuatorDb != 0 && settings.attenuatorDb != 10 && settings.attenuatorDb != 20) {
        err << kProgram << ": attenuator " << settings.attenuatorDb
            << " dB is not one of 0, 10, 20\n";
        return false;
    }
    if (settings.trim < 0 || settings.trim > 255) {
        err << kProgram << ": trim " << settings.trim << " is not in 0..255\n";
        return false;
    }
    return true;
}

namespace {

// Prints one line per fault and nothing at all for an empty list. PrintBoard adds its own "none"
// line for that case, while an upload without faults stays silent about them.
void PrintBoardFaults(const device::sim::SimBoard& board, std::ostream& out) {
    for (const device::sim::BusFault& fault : board.Faults()) {
        out << "board fault at pin state " << fault.sample << ": " << fault.description << '\n';
    }
}

// Shows the simulated board as it stands after the pass: a few working registers, then the
// frequency, input, attenuator and trim that the board reports. Values the board cannot give are
// printed as "none" or "-", so the lines keep their shape for a reader or a script.
void PrintBoard(const device::sim::SimBoard& board, std::ostream& out) {
    const auto& registers = board.WorkingRegisters();
    out << "board registers";
    for (const std::uint8_t address : {0x40, 0x41, 0x42, 0x0C, 0x13}) {
        out << ' ' << Hex(address) << '=' << Hex(registers[address]);
    }
    out << '\n';

    out << "board frequency ";
    if (const auto frequency = board.Frequency()) {
        // Formatted in a stream of its own, because std::fixed and the precision are sticky: set
        // on out, they would change how later floating-point numbers are printed by the caller.
        // Three decimals of a kHz value show single hertz.
        std::ostringstream kilohertz;
        kilohertz << std::fixed << std::setprecision(3) << frequency->Kilohertz();
        out << kilohertz.str() << " kHz (P=" << frequency->pllP << " Q=" << frequency->pllQ
            << " divider=" << frequency->divider << ')';
    } else {
        out << "none";
    }
    // Input and attenuator are optional and are dereferenced only after the test. The trim is cast
    // to int so that it prints as a number, since a byte-sized type would be written as a
    // character.
    out << " input " << (board.InputIndex() ? device::sim::InputText(*board.InputIndex()) : "-")
        << " attenuator "
        << (board.AttenuatorIndex() ? device::sim::AttenuatorText(*board.AttenuatorIndex()) : "-")
        << " trim " << static_cast<int>(board.Trim()) << '\n';

    if (board.Faults().empty()) {
        out << "board faults none\n";
    }
    PrintBoardFaults(board, out);
}

// A signed 32-bit decimal number, nothing else.
std::optional<std::int32_t> ParseInt32(const std::string& text) {
    // std::from_chars takes a minus sign but no plus sign and no leading blanks, and it does not
    // depend on the locale. "-20" gives -20, "+5" is refused as invalid, and "2147483648" is
    // refused as out of range.
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    // The comparison of stop with end refuses trailing text: for "12k" the parser reads 12 without
    // an error but stops at the k.
    if (text.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

// Collects the number options of the command line as text, so that every one
// of them is read the same way (decimal, 32-bit, no octal or hex surprises).
struct NumberArgument {
    std::string name;
    std::string text;
    // Left untouched when the text is empty, so it has to hold the default before ParseNumbers
    // runs. The pointer must stay valid for that call.
    std::int32_t* target;
};

// Converts the arguments in order and stops at the first bad one, naming it in the message.
// Targets earlier in the list have been overwritten by then, so on false the settings are partly
// filled and the callers drop them and return kExitUsage.
bool ParseNumbers(const std::vector<NumberArgument>& arguments, std::ostream& err) {
    for (const NumberArgument& argument : arguments) {
        if (argument.text.empty()) {
            continue;  // not given: the default stands
        }
        const std::optional<std::int32_t> value = ParseInt32(argument.text);
        if (!value) {
            err << kProgram << ": " << argument.name << " \"" << argument.text
                << "\" is not a signed 32-bit decimal number\n";
            return false;
        }
        *argument.target = *value;
    }
    return true;
}

}  // namespace

// Returns kExitOk with adapter filled in, or prints the reason and returns the status the command
// should end with. An unknown name is a usage error, because the command line has to change; a
// trace file that cannot be used is a failure of the run. When MakeAdapter throws, the assignment
// does not happen and adapter stays as it was. Other exceptions pass through to the caller.
int OpenAdapter(const device::AdapterRegistry& adapters, const std::string& name,
                const std::optional<std::string>& tracePath, device::OpenedAdapter& adapter,
                std::ostream& err) {
    try {
        adapter = device::MakeAdapter(adapters, name, tracePath);
    } catch (const device::UnknownAdapterError& error) {
        err << kProgram << ": " << error.what() << '\n';
        return kExitUsage;
    } catch (const device::TraceFileError& error) {
        err << kProgram << ": " << error.what() << '\n';
        return kExitFailure;
    }
    return kExitOk;
}

namespace {

// Page by page on the terminal: the panel's progress bar, as text.
class TerminalProgress : public tuning::UploadProgress {
public:
    // Stores both arguments by reference, so the stream and the pause function must outlive this
    // object; UploadCommand passes on its own parameters, which do.
    TerminalProgress(std::ostream& err, const PauseFunction& pause) : err_(err), pause_(pause) {}
    void ShowProgress(std::int32_t position) override {
        if (position == 0) {
            return;  // the bar drops back between pages; nothing to say
        }
        // Positions count from 0 and pages from 1, hence the added 1: a position from 1 up to
        // kPageSize - 1 falls in page 1, and kPageSize itself gives page 2. The cast keeps the
        // division in signed arithmetic. The flush makes the line appear at once even when the
        // stream is buffered.
        const std::int32_t page = position / static_cast<std::int32_t>(tuning::kPageSize) + 1;
        err_ << "page " << page << " of " << tuning::kPageCount << " sent\n" << std::flush;
    }
    void Pause(int milliseconds) override {
        // An empty pause function means no waiting, and calling an empty std::function would
        // throw.
        if (pause_) {
            pause_(milliseconds);
        }
    }

private:
    std::ostream& err_;
    const PauseFunction& pause_;
};

}  // namespace

// Blocks the calling thread for at least the given time. The signature fits what
// TerminalProgress::Pause calls, so it can be handed in as the pause function where real waits are
// wanted.
void SleepMilliseconds(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Works from the numbers alone and opens no adapter. Unlike the commands that send a pass, it does
// not hold positions to the tuning range; a position without a dial value gets "-" in the last
// column.
int WordsCommand(std::int32_t from, std::int32_t to, std::ostream& out, std::ostream& err) {
    if (to < from) {
        err << kProgram << ": TO (" << to << ") is below FROM (" << from << ")\n";
        return kExitUsage;
    }
    // Both ends are included, so 5..7 counts 3. The sum is done in 64 bits because the full 32-bit
    // range holds 4294967296 positions, which would overflow std::int32_t.
    const std::int64_t count = std::int64_t{to} - from + 1;
    if (count > kMaxWordsPositions) {
        err << kProgram << ": " << count << " positions asked for, at most " << kMaxWordsPositions
            << " at once\n";
        return kExitUsage;
    }
    // One object is passed to every ComputeSynth call in the loop, so whatever a call leaves
    // unwritten still has the value from the position before. Moving it into the loop could change
    // the output.
    tuning::SynthWords words;
    // The counter is wider than the positions so that the loop ends when TO is 2147483647: a
    // 32-bit counter could not go past that value. The cast back is exact, as position stays
    // between from and to.
    for (std::int64_t position = from; position <= to; ++position) {
        const auto p = static_cast<std::int32_t>(position);
        tuning::ComputeSynth(p, words);
        const std::optional<std::int64_t> dial = tuning::DialKilohertz(p, words);
        out << p << ' ' << words.PllP << ' ' << words.PllQ << ' ' << words.PllDivider << ' '
            << (dial ? std::to_string(*dial) : "-") << '\n';
    }
    return kExitOk;
}

// Runs a real pass against a driver that only records. The bytes are everything written since the
// link was built, so writes made during its construction would be included as well. Each call has
// its own driver and link, and therefore does not add to an earlier capture. The settings are not
// checked here; StreamCommand does that first.
std::vector<std::uint8_t> FirstPassStream(const PassSettings& settings) {
    CaptureDriver driver;
    std::ostringstream ignored;
    StreamErrorBox errors(ignored);  // the capture never fails
    // Declared after the driver and the error box it is given, so it is destroyed before them. The
    // returned copy of the bytes is made before that destruction starts.
    tuning::ReceiverLink link(driver, errors);
    PreparePass(link.tuning, settings);
    link.tuning.SendSynth(settings.trim);
    return driver.bytes;
}

// Prints the pass without touching an adapter. Hex output is a single line with one two-digit
// value per pin state, separated by single spaces; VCD output carries the equivalent command line
// as text, with all settings written out, including those left at their defaults.
int StreamCommand(const PassSettings& settings, StreamFormat format, std::ostream& out,
                  std::ostream& err) {
    if (!ValidPass(settings, err)) {
        return kExitUsage;
    }
    const std::vector<std::uint8_t> stream = FirstPassStream(settings);
    if (format == StreamFormat::Vcd) {
        WriteVcd(out, stream,
                 "quendalctl stream " + std::to_string(settings.position) + " --input " +
                     std::to_string(settings.input) + " --atten " +
                     std::to_string(settings.attenuatorDb) + " --trim " +
                     std::to_string(settings.trim));
        return kExitOk;
    }
    for (std::size_t i = 0; i < stream.size(); ++i) {
        // The separator goes before every value but the first, which leaves no blank at the end of
        // the line.
        out << (i == 0 ? "" : " ") << Hex(stream[i]);
    }
    out << '\n';
    return kExitOk;
}

// Checks everything first, then opens the adapter, sends one pass and reports. Because the checks
// come first, a bad number does not open a device or a trace file. The dial and the words are
// printed even when the error box was shown, so the exit status has to be looked at to know
// whether the pass went well.
int TuneCommand(const TuneSettings& settings, const device::AdapterRegistry& adapters,
                std::ostream& out, std::ostream& err) {
    if (!ValidPass(settings, err)) {
        return kExitUsage;
    }
    if (settings.offset < -20 || settings.offset > 20) {
        err << kProgram << ": offset " << settings.offset << " is not in -20..20\n";
        return kExitUsage;
    }
    // Holds the driver that the link is built on, so it is declared before the link and outlives
    // it.
    device::OpenedAdapter adapter;
    if (const int status =
            OpenAdapter(adapters, settings.adapter, settings.tracePath, adapter, err);
        status != kExitOk) {
        return status;
    }

    StreamErrorBox errors(err);
    tuning::ReceiverLink link(*adapter.driver, errors);
    PreparePass(link.tuning, settings);
    link.tuning.SendSynth(settings.trim);

    const tuning::SynthWords& words = link.tuning.Words();
    out << "dial " << link.tuning.DialFrequency(settings.position, settings.offset) << '\n';
    out << "words P=" << words.PllP << " Q=" << words.PllQ << " divider=" << words.PllDivider
        << '\n';
    bool boardFaults = false;
    // Asks adapter.backend and not the driver that the link writes to. For a backend other than
    // the simulator the cast gives null; then there is no board to read back and only the error
    // box decides the status.
    if (const auto* sim = dynamic_cast<const device::sim::SimDriver*>(adapter.backend)) {
        PrintBoard(sim->Board(), out);
        boardFaults = !sim->Board().Faults().empty();
    }
    // The conditional operator binds more loosely than ||, so this reads as (messages shown or
    // board faults) ? failure : ok.
    return errors.Shown() > 0 || boardFaults ? kExitFailure : kExitOk;
}

// Opens the adapter, reads the image into link.tuning, and only then sends it to settings.target.
// Reading can fail in two ways, and both end the command before SendImage: a file that does not
// open comes back as a result with a reason, while an ImageReadError is thrown. With the
// simulator, the target memory is compared with the image afterwards.
int UploadCommand(const UploadSettings& settings, const device::AdapterRegistry& adapters,
                  std::ostream& out, std::ostream& err, const PauseFunction& pause) {
    device::OpenedAdapter adapter;
    if (const int status =
            OpenAdapter(adapters, settings.adapter, settings.tracePath, adapter, err);
        status != kExitOk) {
        return status;
    }
    StreamErrorBox errors(err);
    tuning::ReceiverLink link(*adapter.driver, errors);
    // Read the whole image first: a file that cannot be read must send nothing.
    try {
        if (const tuning::ImageFileRead read = link.tuning.ReadImage(settings.file); !read.read) {
            err << kProgram << ": cannot open \"" << settings.file << "\": " << read.openFailure
                << '\n';
            return kExitFailure;
        }
    } catch (const tuning::ImageReadError& error) {
        err << kProgram << ": " << error.what() << '\n';
        return kExitFailure;
    }
    TerminalProgress progress(err, pause);
    link.tuning.SendImage(settings.target, progress);

    out << "uploaded \"" << settings.file << "\" to "
        << (settings.target == tuning::kNonVolatileMemory ? "EEPROM (D0)" : "RAM (D2)") << ", "
        << tuning::kPageCount << " pages of " << tuning::kPageSize << " bytes\n";
    bool boardFaults = false;
    if (const auto* sim = dynamic_cast<const device::sim::SimDriver*>(adapter.backend)) {
        const device::sim::SimBoard& board = sim->Board();
        // Picks the memory that was written, so that the comparison below looks at the same
        // target: the non-volatile memory for kNonVolatileMemory, the working registers for any
        // other value.
        const auto& memory = settings.target == tuning::kNonVolatileMemory
                                 ? board.NonVolatileMemory()
                                 : board.WorkingRegisters();
        // The form with four iterators also compares the lengths, so memory and image of different
        // sizes count as different and nothing is read past the shorter one.
        const bool same = std::equal(memory.begin(), memory.end(), link.tuning.Image().begin(),
                                     link.tuning.Image().end());
        out << "board memory " << Hex(settings.target) << ' '
            << (same ? "holds the image" : "differs from the image") << '\n';
        // A board that does not hold the image fails the command even when it recorded no fault
        // and the error box stayed empty.
        boardFaults = !same || !board.Faults().empty();
        PrintBoardFaults(board, out);
    }
    return errors.Shown() > 0 || boardFaults ? kExitFailure : kExitOk;
}

namespace {

// Declares all subcommands, parses once, then runs the one that was chosen. CLI11 keeps references
// to the variables given to add_option and fills them during parse, so they have to live in this
// function's scope until the dispatch at the end. Numbers are bound as text and converted later by
// ParseNumbers. sweepOnReceiver is used only when the sweep is built in, which is why it is marked
// as possibly unused.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const device::AdapterRegistry& adapters, const PauseFunction& pause,
                   const ServeFunction& serve,
                   [[maybe_unused]] const ReceiverSweepFunction& sweepOnReceiver,
                   const WebPasswordFunction& webPassword) {
    CLI::App app{"Tunes the Quendal SDR receiver board through its USB adapter.", kProgram};
    app.set_version_flag("--version", std::string(kProgram) + " " + QUENDAL_VERSION);
    // Exactly one subcommand per run. The dispatch below relies on this when it treats the last
    // remaining case as tune.
    app.require_subcommand(1);

    std::string fromText, toText;
    CLI::App* words = app.add_subcommand(
        "words", "Print the synthesizer words and dial (offset 0) for positions FROM..TO");
    words->add_option("FROM", fromText, "first tuning position in kHz")
        ->required()
        ->type_name("INT");
    words->add_option("TO", toText, "last tuning position in kHz (default: FROM)")
        ->type_name("INT");

    // The options of a pass, shared by `stream` and `tune`.
    struct PassTexts {
        // Stay empty when the option is left out, which ParseNumbers reads as "keep the default"
        // already in the settings.
        std::string position, input, attenuator, trim;
    };
    const auto addPassOptions = [](CLI::App* command, PassTexts& texts) {
        command->add_option("POSITION", texts.position, "tuning position in kHz, 20..30000")
            ->required()
            ->type_name("INT");
        command->add_option("--input", texts.input, "input selector 1..8 (default 1, \"In1\")")
            ->type_name("INT");
        command
            ->add_option("--atten", texts.attenuator, "attenuator step 0, 10 or 20 dB (default 0)")
            ->type_name("DB");
        command->add_option("--trim", texts.trim, "crystal trim 0..255 (default 127)")
            ->type_name("INT");
    };

    PassTexts streamTexts;
    std::string format = "hex";
    CLI::App* stream = app.add_subcommand(
        "stream", "Print the pin states of the first programming pass after start");
    addPassOptions(stream, streamTexts);
    stream->add_option("--format", format, "hex (one line) or vcd (Value Change Dump)")
        ->check(CLI::IsMember({"hex", "vcd"}));

    PassTexts tuneTexts;
    std::string offsetText;
    TuneSettings tune;
    // Set before the help text and the other commands' settings are built, since all of them copy
    // this default. The copies are made before parsing, so an --adapter given to one command does
    // not reach another.
    tune.adapter = device::DefaultAdapterName();
    std::string tracePath;
    std::string adapterHelp = "adapter backend (default " + tune.adapter + "):";
    for (const device::AdapterInfo& info : adapters.Adapters()) {
        adapterHelp += "\n  " + info.name + ": " + info.description;
    }
    CLI::App* tuneCommand =
        app.add_subcommand("tune", "Send one programming pass to the board through an adapter");
    addPassOptions(tuneCommand, tuneTexts);
    tuneCommand->add_option("--offset", offsetText, "dial offset -20..20 kHz (default 12)")
        ->type_name("INT");
    tuneCommand->add_option("--adapter", tune.adapter, adapterHelp)->type_name("NAME");
    tuneCommand->add_option("--trace", tracePath, "append every adapter call to this file")
        ->type_name("FILE");

    UploadSettings upload;
    upload.adapter = tune.adapter;
    std::string uploadTracePath;
    CLI::App* uploadCommand = app.add_subcommand(
        "upload", "Upload a configuration image (first 256 bytes of FILE) into the generator");
    uploadCommand->add_option("FILE", upload.file, "image file; only its first 256 bytes are used")
        ->required()
        ->type_name("FILE");
    CLI::Option* ram =
        uploadCommand->add_flag("--ram")->description("into the working registers (0xD2)");
    CLI::Option* eeprom =
        uploadCommand->add_flag("--eeprom")->description("into the non-volatile memory (0xD0)");
    // Giving both flags is refused while parsing. Giving neither is not caught by this rule and is
    // checked after parsing, before the target is chosen.
    ram->excludes(eeprom);
    uploadCommand->add_option("--adapter", upload.adapter, adapterHelp)->type_name("NAME");
    uploadCommand->add_option("--trace", uploadTracePath, "append every adapter call to this file")
        ->type_name("FILE");

    ServeSettings serveSettings;
    serveSettings.adapter = tune.adapter;
    std::string serveTracePath;
    // Stays null when no serve function was passed in. The subcommand is then not declared, so it
    // is absent from the help and its name is refused by the parser; the dispatch tests the
    // pointer before using it.
    CLI::App* serveCommand = nullptr;
    if (serve) {
        serveCommand = app.add_subcommand(
            "serve",
            "Tune the board from rig-control network clients, without a window, until SIGINT or "
            "SIGTERM; starts like the window, from init.txt in the working folder");
        serveCommand
            ->add_option("--listen", serveSettings.listen,
                         "[HOST:]PORT to listen on (default 4532 on 127.0.0.1; any other "
                         "address opens the board to that network)")
            ->type_name("[HOST:]PORT");
        serveCommand
            ->add_option("--listen-idle-seconds", serveSettings.listenIdleSeconds,
                         "close a client's connection after this long without a whole line "
                         "(default 30, or the program's settings file)")
            ->type_name("SECONDS");
        serveCommand
            ->add_option("--listen-per-address", serveSettings.listenPerAddress,
                         "clients from one address at most, of 16 in all (default 8, or the "
                         "program's settings file)")
            ->type_name("N");
        serveCommand->add_option("--adapter", serveSettings.adapter, adapterHelp)
            ->type_name("NAME");
        serveCommand
            ->add_option("--trace", serveTracePath, "append every adapter call to this file")
            ->type_name("FILE");
        serveCommand
            ->add_option("--source", serveSettings.source,
                         "demodulate and play: sim (the simulated board's band), soundcard, an "
                         "I/Q WAV file, or settings (the band view's source from the program's "
                         "settings file)")
            ->type_name("SOURCE");
        serveCommand
            ->add_option("--capture-device", serveSettings.captureDevice,
                         "the sound card to capture I/Q from (default: the system's default)")
            ->type_name("DEVICE");
        serveCommand->add_option("--rate", serveSettings.sampleRate, "capture rate in Hz")
            ->check(CLI::IsMember({48000, 96000, 192000}))
            ->type_name("HZ");
        serveCommand->add_option("--format", serveSettings.format, "capture format")
            ->check(CLI::IsMember({"s16", "s24", "f32"}))
            ->type_name("s16|s24|f32");
        serveCommand
            ->add_option("--output", serveSettings.output,
                         "the audio output device (default: the system's default)")
            ->type_name("DEVICE");
        serveCommand
            ->add_option("--udp", serveSettings.udp,
                         "also send the demodulated audio to decoders over UDP (48 kHz, 16-bit "
                         "mono, at the AGC's level whatever the loudspeaker's volume and mute; "
                         "needs --source), to HOST:PORT or PORT on 127.0.0.1")
            ->type_name("[HOST:]PORT");
        serveCommand
            ->add_option("--web", serveSettings.web,
                         "also serve the web receiver (the band's waterfall and a channel of "
                         "their own for every listener's browser; needs --source to be heard) "
                         "on [HOST:]PORT, 127.0.0.1 unless a host is named")
            ->type_name("[HOST:]PORT");
        serveCommand
            ->add_option("--web-cert", serveSettings.webCertificate,
                         "serve the web receiver over HTTPS with this PEM certificate (and its "
                         "chain; needs --web-key)")
            ->type_name("FILE");
        serveCommand
            ->add_option("--web-key", serveSettings.webKey,
                         "the PEM private key of --web-cert, without a passphrase")
            ->type_name("FILE");
    }

    // Handled like serveCommand: null, and unknown to the parser, unless the caller supplies the
    // function.
    CLI::App* webPasswordCommand = nullptr;
    if (webPassword) {
        webPasswordCommand = app.add_subcommand(
            "web-password",
            "Set the password of the web receiver's operator, read from standard input (twice "
            "at a terminal); kept only as a salted hash in the program's settings file");
    }

#ifdef QUENDAL_HAVE_SWEEP
    // The number options of sweep as text, converted together after parsing. An empty text also
    // tells the dispatch that an option was not given, which a converted number could not.
    struct SweepTexts {
        std::string start, stop, rate, fft, sweeps, averages, settle, input, attenuator, trim, back,
            region;
    };
    SweepTexts sweepTexts;
    SweepSettings sweepSettings;
    sweepSettings.adapter = tune.adapter;
    CLI::App* sweepCommand = app.add_subcommand(
        "sweep",
        "Sweep the board across START..STOP kHz and write the stitched spectrum: the simulated "
        "board's band, or the board's I/Q from a sound card through the receiver, as the band "
        "view's panorama");
    sweepCommand
        ->add_option("START", sweepTexts.start,
                     "lowest frequency in kHz, " + std::to_string(dsp::kSweepLowestKilohertz) +
                         ".." + std::to_string(dsp::kSweepHighestKilohertz))
        ->required()
        ->type_name("KHZ");
    sweepCommand->add_option("STOP", sweepTexts.stop, "highest frequency in kHz")
        ->required()
        ->type_name("KHZ");
    std::string sweepTracePath;
    sweepCommand->add_option("--adapter", sweepSettings.adapter, adapterHelp)->type_name("NAME");
    sweepCommand->add_option("--trace", sweepTracePath, "append every adapter call to this file")
        ->type_name("FILE");
    sweepCommand
        ->add_option("--source", sweepSettings.source,
                     "where the I/Q comes from: sim (the simulated board's band; the default with "
                     "--adapter sim), soundcard (the default with a real adapter), or settings "
                     "(the band view's source from the program's settings file)")
        ->type_name("NAME");
    sweepCommand
        ->add_option("--capture-device", sweepSettings.captureDevice,
                     "the sound card to capture I/Q from (default: the program's settings)")
        ->type_name("DEVICE");
    sweepCommand->add_option("--format", sweepSettings.format, "capture format")
        ->check(CLI::IsMember({"s16", "s24", "f32"}))
        ->type_name("s16|s24|f32");
    sweepCommand
        ->add_option("--rate", sweepTexts.rate,
                     "I/Q sample rate 48000, 96000 or 192000 (default " +
                         std::to_string(kSweepDefaultRate) + ")")
        ->type_name("HZ");
    sweepCommand
        ->add_option("--fft", sweepTexts.fft,
                     "FFT length, a power of two 256..65536 (default: 23.4 Hz bins, 8192 at "
                     "192 kHz)")
        ->type_name("N");
    sweepCommand->add_option("--sweeps", sweepTexts.sweeps, "sweeps averaged (default 1)")
        ->type_name("N");
    sweepCommand
        ->add_option("--averages", sweepTexts.averages, "spectra averaged per step (default 1)")
        ->type_name("N");
    sweepCommand
        ->add_option("--settle-ms", sweepTexts.settle,
                     "wait after each pass before capturing (default " +
                         std::to_string(kSweepDefaultSettleMilliseconds) +
                         " ms on the simulated band, the source's latency on a sound card)")
        ->type_name("MS");
    // Switching off extra arguments makes each --out take exactly one file. Otherwise an option
    // bound to a list would go on collecting, and in "--out a.png 7000 7200" it would take START
    // and STOP as file names.
    sweepCommand
        ->add_option("--out", sweepSettings.outputs,
                     "write to FILE: a picture when it ends in .png, else CSV; may be given "
                     "more than once (default: CSV on standard output)")
        ->type_name("FILE")
        ->allow_extra_args(false);
    sweepCommand
        ->add_option(
            "--font", sweepSettings.fontPath,
            std::string("the font of the picture's labels (default ") + kDefaultPictureFont + ")")
        ->type_name("FILE");
    sweepCommand
        ->add_option("--region", sweepTexts.region,
                     "the ITU region 1..3 whose band plan the picture names (default 1)")
        ->type_name("N");
    sweepCommand
        ->add_option("--return", sweepTexts.back,
                     "position in kHz the board is sent back to at the end (default 6063, where "
                     "the program starts)")
        ->type_name("KHZ");
    sweepCommand->add_option("--input", sweepTexts.input, "input selector 1..8 (default 1)")
        ->type_name("INT");
    sweepCommand->add_option("--atten", sweepTexts.attenuator, "attenuator 0, 10 or 20 dB")
        ->type_name("DB");
    sweepCommand->add_option("--trim", sweepTexts.trim, "crystal trim 0..255 (default 127)")
        ->type_name("INT");
#endif

    try {
        // CLI11's parse for a vector expects the arguments last first, and without the program
        // name: "tune 6063" is passed as "6063", "tune".
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        // Help and version requests also arrive as a ParseError. app.exit prints the text that
        // fits and returns 0 for them, and CLI11's own code for real errors; those codes are
        // folded into kExitUsage so that callers see only this program's statuses.
        const int status = app.exit(error, out, err);
        return status == 0 ? kExitOk : kExitUsage;
    }

    // Kept apart from the parsing above because an exception here is no longer a usage error:
    // anything derived from std::exception that a command lets through becomes a message and
    // kExitFailure.
    try {
        if (words->parsed()) {
            std::int32_t from = 0;
            std::int32_t to = 0;
            if (!ParseNumbers({{"FROM", fromText, &from}}, err)) {
                return kExitUsage;
            }
            // TO starts as FROM and is replaced only if it was given, so "words 6063" prints just
            // that position. This is why the two are converted in separate calls.
            to = from;
            if (!ParseNumbers({{"TO", toText, &to}}, err)) {
                return kExitUsage;
            }
            return WordsCommand(from, to, out, err);
        }
        // Shared by stream and tune. TuneSettings can be passed as PassSettings&, so the four
        // common numbers land directly in the tune settings, next to the offset.
        const auto parsePass = [&err](const PassTexts& texts, PassSettings& settings) {
            return ParseNumbers({{"POSITION", texts.position, &settings.position},
                                 {"--input", texts.input, &settings.input},
                                 {"--atten", texts.attenuator, &settings.attenuatorDb},
                                 {"--trim", texts.trim, &settings.trim}},
                                err);
        };
        if (stream->parsed()) {
            PassSettings settings;
            if (!parsePass(streamTexts, settings)) {
                return kExitUsage;
            }
            return StreamCommand(settings, format == "vcd" ? StreamFormat::Vcd : StreamFormat::Hex,
                                 out, err);
        }
        if (uploadCommand->parsed()) {
            if (ram->count() == 0 && eeprom->count() == 0) {
                err << kProgram << ": upload needs --ram or --eeprom\n";
                return kExitUsage;
            }
            upload.target =
                eeprom->count() > 0 ? tuning::kNonVolatileMemory : tuning::kWorkingRegisters;
            // The trace path is optional in the settings, and an empty text must leave it unset
            // instead of naming a file with an empty name. The other commands with --trace do the
            // same.
            if (!uploadTracePath.empty()) {
                upload.tracePath = uploadTracePath;
            }
            return UploadCommand(upload, adapters, out, err, pause);
        }
#ifdef QUENDAL_HAVE_SWEEP
        if (sweepCommand->parsed()) {
            std::int32_t settle = 0;
            if (!ParseNumbers({{"START", sweepTexts.start, &sweepSettings.startKilohertz},
                               {"STOP", sweepTexts.stop, &sweepSettings.stopKilohertz},
                               {"--rate", sweepTexts.rate, &sweepSettings.rate},
                               {"--fft", sweepTexts.fft, &sweepSettings.fftSize},
                               {"--sweeps", sweepTexts.sweeps, &sweepSettings.sweeps},
                               {"--averages", sweepTexts.averages, &sweepSettings.averages},
                               {"--settle-ms", sweepTexts.settle, &settle},
                               {"--return", sweepTexts.back, &sweepSettings.pass.position},
                               {"--input", sweepTexts.input, &sweepSettings.pass.input},
                               {"--atten", sweepTexts.attenuator, &sweepSettings.pass.attenuatorDb},
                               {"--trim", sweepTexts.trim, &sweepSettings.pass.trim},
                               {"--region", sweepTexts.region, &sweepSettings.region}},
                              err)) {
                return kExitUsage;
            }
            // Copied only when the option was given, so that an explicit "--settle-ms 0" differs
            // from leaving it out, where the wait depends on the source.
            if (!sweepTexts.settle.empty()) {
                sweepSettings.settleMilliseconds = settle;
            }
            // True as soon as one of the four pass options appears on the command line, even if
            // its value equals the default.
            sweepSettings.passGiven = !sweepTexts.back.empty() || !sweepTexts.input.empty() ||
                                      !sweepTexts.attenuator.empty() || !sweepTexts.trim.empty();
            if (!sweepTracePath.empty()) {
                sweepSettings.tracePath = sweepTracePath;
            }
            return SweepCommand(sweepSettings, adapters, out, err, pause, sweepOnReceiver);
        }
#endif
        if (webPasswordCommand != nullptr && webPasswordCommand->parsed()) {
            return webPassword(out, err);
        }
        if (serveCommand != nullptr && serveCommand->parsed()) {
            if (!serveTracePath.empty()) {
                serveSettings.tracePath = serveTracePath;
            }
            return serve(serveSettings, adapters, out, err);
        }
        // Reached only for tune, as every other subcommand has returned by now; a new subcommand
        // needs its own branch above this point. The || stops after the first failure, so only one
        // message is printed.
        if (!parsePass(tuneTexts, tune) ||
            !ParseNumbers({{"--offset", offsetText, &tune.offset}}, err)) {
            return kExitUsage;
        }
        if (!tracePath.empty()) {
            tune.tracePath = tracePath;
        }
        return TuneCommand(tune, adapters, out, err);
    } catch (const std::exception& error) {
        err << kProgram << ": " << error.what() << '\n';
        return kExitFailure;
    }
}

}  // namespace

// Runs the command, then makes sure its output arrived. A lost write turns success into
// kExitFailure, while a status that already reports a problem is kept, so a usage error remains a
// usage error.
int RunQuendalctl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const device::AdapterRegistry& adapters, const PauseFunction& pause,
                  const ServeFunction& serve, const ReceiverSweepFunction& sweepOnReceiver,
                  const WebPasswordFunction& webPassword) {
    const int status =
        RunCommandLine(args, out, err, adapters, pause, serve, sweepOnReceiver, webPassword);
    // What went to standard output must have got there (a full disk, a closed pipe): the
    // reason is the last write's, as the stream keeps none.
    out.flush();
    if (out) {
        return status;
    }
    // Saved before anything is written to err, because that write may itself change errno. When it
    // is 0, the message is printed without a reason.
    const int error = errno;
    err << kProgram << ": writing to standard output failed"
        << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
    return status == kExitOk ? kExitFailure : status;
}

}  // namespace quendal::cli

/*
 * Serves a receiver board to rig-control clients without a window, adds web pages and UDP audio on
 * request, and stores the operator's password for the web receiver. Addresses, the TLS choice and
 * the client limits are checked before the adapter is opened, so a mistake in them ends the run
 * before the board is touched. Then the adapter, its claim, the receiver and the listeners are
 * built in that order, the panel and source are started, and the Qt event loop takes over. The
 * settings file is common ground: setting the password writes it, serving reads it.
 */
#include "remote/ServeWithoutWindow.hpp"

#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/AdapterClaim.hpp"
#include "headless/HeadlessReceiver.hpp"
#include "headless/UdpDestination.hpp"
#include "operating/DataFiles.hpp"
#include "operating/Memory.hpp"
#include "operating/MemoryStore.hpp"
#include "receiver/Receiver.hpp"
#include "receiver/SettingsFile.hpp"
#include "receiver/SourceSettings.hpp"
#include "receiver/StopOnSignals.hpp"
#include "remote/RigTcpServer.hpp"
#include "web/ListenerCommand.hpp"
#include "web/OperatorPassword.hpp"
#include "web/WebReceiverServer.hpp"
#include "web/WebTls.hpp"

namespace quendal::remote {
namespace {

// A line from `in`, without echo when it is the terminal.
bool ReadSecretLine(std::istream& in, std::ostream& err, const char* prompt, std::string& line) {
    // A pipe, a file or another stream is read as it is, with no prompt and no change of echo.
    const bool terminal = &in == &std::cin && isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        err << prompt << std::flush;
        // The whole state is kept, not just the echo flag, so the restore below puts back what was
        // there, even an echo that was already off.
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    // An empty line counts as read, as does a last line without a newline; false means that the
    // input ended with nothing left.
    const bool read = static_cast<bool>(std::getline(in, line));
    if (terminal) {
        // Restored whether or not the read succeeded. The user's Enter was not echoed, so the line
        // break is written here.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        err << '\n';
    }
    return read;
}

// The memories the window's program keeps, for the web pages' labels; only read, so that
// a damaged file stays as it is for the window to repair. Why some or all are left out
// goes to `err`.
std::vector<operating::Memory> WindowProgramMemories(const std::string& program,
                                                     std::ostream& err) {
    const std::string path = operating::WindowProgramMemoryFilePath();
    std::optional<std::string> text;
    try {
        operating::DiskDataFiles files;
        // Without a path there is no text, and the list comes back empty with no message; only an
        // exception is reported.
        text = path.empty() ? std::nullopt : files.ReadAll(path, operating::kMemoryFileLimit);
    } catch (const operating::DataFileError& error) {
        err << program << ": the web pages have no memories: " << error.what() << '\n';
        return {};
    }
    if (!text) {
        return {};
    }
    operating::ParsedMemories parsed = operating::ParseMemoryFile(*text);
    // An error here does not return early: the problems of single lines are still listed, and
    // whatever was parsed is still returned.
    if (!parsed.error.empty()) {
        err << program << ": the web pages have no memories: \"" << path << "\": " << parsed.error
            << '\n';
    }
    for (const operating::LineProblem& problem : parsed.problems) {
        err << program << ": \"" << path << "\" line " << problem.line << ": " << problem.message
            << " (left out of the web pages)\n";
    }
    // A member of a local is not moved by a plain return, so without std::move the list would be
    // copied.
    return std::move(parsed.memories);
}

// The band plan's stretches in the operator's region and the window's memories, as the
// window's program gives the web pages.
std::vector<web::PageLabel> WebPageLabels(const ServeOptions& options, std::ostream& err) {
    // The region as the band view reads it.
    const int region =
        receiver::ProgramSettings().value(QStringLiteral("operating/region"), 1).toInt();
    std::vector<web::PageLabel> labels;
    for (const bandplan::BandSegment& segment : options.bandPlan) {
        if (segment.InRegion(region)) {
            labels.push_back(
                {segment.lowHz, segment.highHz, segment.name, web::PageLabel::Kind::BandPlan});
        }
    }
    // A memory is a single frequency, so its label starts and ends at the same value, e.g. 7074000
    // to 7074000. The list is a temporary of this loop, so the names can be moved out of it.
    for (operating::Memory& memory : WindowProgramMemories(options.program, err)) {
        labels.push_back(
            {memory.dialHz, memory.dialHz, std::move(memory.name), web::PageLabel::Kind::Memory});
    }
    return labels;
}

}  // namespace

// Nothing is stored until the password has passed the check, the second entry and the hashing, so
// an early return leaves the old one in force.
int SetWebPassword(std::istream& in, std::ostream& out, std::ostream& err,
                   const std::string& program) {
    std::string password;
    if (!ReadSecretLine(in, err, "Operator password: ", password)) {
        err << program << ": no password was given on standard input\n";
        return kServeUsage;
    }
    std::string why;
    // Checked with the parser of the listener's own `login` command, so what is accepted here also
    // fits that command. Its reason in `why` is replaced by a fixed message.
    if (!web::ParseListenerCommand("login " + password, why)) {
        err << program << ": the password must be 1 to " << web::kMaxPasswordBytes
            << " printable ASCII characters\n";
        return kServeUsage;
    }
    // Asked twice only where the typing is unseen; piped input needs just one line. An end of
    // input at the second prompt counts as a difference.
    if (&in == &std::cin && isatty(STDIN_FILENO) == 1) {
        std::string again;
        if (!ReadSecretLine(in, err, "The same again: ", again) || again != password) {
            err << program << ": the two passwords differ; nothing is changed\n";
            return kServeUsage;
        }
    }
    const std::optional<std::string> hash = web::HashPassword(password);
    if (!hash) {
        err << program << ": the password cannot be hashed (out of memory?)\n";
        return kServeFailure;
    }
    QSettings settings = receiver::ProgramSettings();
    settings.setValue(QLatin1String(web::kOperatorPasswordKey), QString::fromStdString(*hash));
    // setValue changes only the QSettings object's own state, so success is announced after the
    // save, which returns a text only when it failed.
    if (const std::optional<QString> failure = receiver::SaveSettingsFile(settings)) {
        err << program << ": " << failure->toStdString() << '\n';
        return kServeFailure;
    }
    out << "the web receiver's operator password is set" << std::endl;
    return kServeDone;
}

// What must last for the whole run is a local here, and the order of declaration matters: on
// return the servers go before the receiver they were given, and the receiver before the claim and
// the adapter.
int ServeWithoutWindow(const ServeOptions& options, const device::AdapterRegistry& adapters,
                       std::ostream& out, std::ostream& err) {
    const std::string& program = options.program;
    QString why;
    const auto address = ParseListenAddress(QString::fromStdString(options.listen), &why);
    if (!address) {
        err << program << ": --listen " << why.toStdString() << '\n';
        return kServeUsage;
    }
    // Stays empty without --web, and that alone decides further down whether a web server is made.
    std::optional<ListenAddress> webAddress;
    if (options.web) {
        webAddress = ParseListenAddress(QString::fromStdString(*options.web), &why);
        if (!webAddress) {
            err << program << ": --web " << why.toStdString() << '\n';
            return kServeUsage;
        }
    }
    std::optional<headless::UdpDestination> udp;
    if (options.udp) {
        std::string wrong;
        udp = headless::ParseUdpDestination(*options.udp, wrong);
        if (!udp) {
            err << program << ": --udp " << wrong << '\n';
            return kServeUsage;
        }
        if (!options.source) {
            err << program
                << ": --udp needs --source: the audio sent is what the receiver "
                   "demodulates\n";
            return kServeUsage;
        }
    }
    // Keeps an option that was not given apart from one given as empty text.
    const auto option = [](const std::optional<std::string>& text) -> std::optional<QString> {
        return text ? std::optional<QString>(QString::fromStdString(*text)) : std::nullopt;
    };
    std::optional<QSslConfiguration> webTls;
    // Called even without --web and told so, which lets certificate options be judged against it.
    if (!web::ChooseWebTls(option(options.webCertificate), option(options.webKey),
                           webAddress.has_value(), webTls, &why)) {
        err << program << ": " << why.toStdString() << '\n';
        return kServeUsage;
    }
    ClientLimits limits;
    QStringList warnings;
    const bool limitsUnderstood =
        ChooseClientLimits(receiver::ProgramSettings(), option(options.listenIdleSeconds),
                           option(options.listenPerAddress), limits, why, warnings);
    // Printed before the result is looked at, so warnings appear even when the limits are then
    // refused.
    for (const QString& warning : warnings) {
        err << program << ": " << warning.toStdString() << '\n';
    }
    if (!limitsUnderstood) {
        err << program << ": " << why.toStdString() << '\n';
        return kServeUsage;
    }
    device::OpenedAdapter adapter;
    // The status is handed on unchanged, as kServeUsage and kServeFailure are the same headless
    // exit codes.
    if (const int status = headless::OpenAdapter(adapters, options.adapter, options.tracePath,
                                                 program, adapter, err);
        status != headless::kExitOk) {
        return status;
    }
    std::unique_ptr<device::AdapterClaim> adapterClaim;
    try {
        // Held until this function returns, under a name such as "quendalctl serve". A refusal
        // arrives as an exception and ends the run.
        adapterClaim = device::AdapterClaim::Take(options.adapter,
                                                  device::ThisProcessHolder(program + " serve"));
    } catch (const std::exception& error) {
        err << program << ": " << error.what() << '\n';
        return kServeFailure;
    }
    // QCoreApplication::exec needs an instance, and one made here must outlive the servers, so it
    // is declared before them.
    const std::unique_ptr<QCoreApplication> application = headless::MakeApplicationIfNone(program);
    receiver::StopOnSignals stopOnSignals;
    if (!stopOnSignals.Installed()) {
        err << program << ": cannot watch for SIGINT and SIGTERM\n";
        return kServeFailure;
    }

    headless::HeadlessReceiver headlessReceiver(adapter, err, program);
    receiver::Receiver& receiver = headlessReceiver.Receiver();
    if (options.source && !headlessReceiver.ChooseSource(*options.source)) {
        return kServeUsage;
    }

    // A destination implies a source, as checked above, so the source has already been chosen at
    // this point.
    if (udp && !headlessReceiver.SendUdpAudio(*udp)) {
        return kServeFailure;
    }

    RigTcpServer server(receiver, options.program + " " + options.version, limits);
    // Both listeners are bound before the panel starts, so a port already in use ends the run
    // before the start passes.
    if (!server.Listen(*address, &why)) {
        err << program << ": " << why.toStdString() << '\n';
        return kServeFailure;
    }
    std::optional<web::WebReceiverServer> webServer;
    if (webAddress) {
        QStringList webWarnings;
        const web::WebLimits webLimits =
            web::ReadWebLimits(receiver::ProgramSettings(), webWarnings);
        for (const QString& warning : webWarnings) {
            err << program << ": " << warning.toStdString() << '\n';
        }
        webServer.emplace(receiver, webLimits, webTls);
        // Set before Listen, so that the first page served has its labels. They are read once:
        // memories saved later do not show up in this run.
        webServer->SetLabels(WebPageLabels(options, err));
        if (!webServer->Listen(webAddress->host, webAddress->port, &why)) {
            err << program << ": --web " << why.toStdString() << '\n';
            return kServeFailure;
        }
    }
    headlessReceiver.StartPanel();
    // After the start passes, so that the receiver starts where the board is. A source the
    // settings file remembers may be gone since (its Problem said why): the server still
    // serves the board, without a source, so that a bad remembered file never stops it.
    if (options.source && !headlessReceiver.StartSource()) {
        // A source named on the command line was asked for now, so its failure ends the run.
        if (options.source->source != headless::kRememberedSource) {
            return kServeFailure;
        }
        err << program << ": serving without a source\n";
    }
    // The address comes from the listening server, not from the option's text, and std::endl
    // flushes it at once for a program waiting on a pipe.
    out << "serving rig control on " << server.Address().ToString().toStdString() << std::endl;
    if (udp) {
        out << "sending UDP audio to " << udp->ToString() << std::endl;
    }
    if (webServer) {
        out << "serving the web receiver on " << webServer->Url().toStdString() << std::endl;
    }
    // The loop's own exit code is dropped: once serving has begun, leaving the loop counts as
    // done.
    QCoreApplication::exec();
    return kServeDone;
}

}  // namespace quendal::remote

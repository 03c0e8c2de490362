// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry of the tuning panel: chooses the adapter backend, builds the
// panel, runs its creation sequence and then the event loop.

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QLabel>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "band/BandPresenter.hpp"
#include "band/OperatingPresenter.hpp"
#include "device/AdapterClaim.hpp"
#include "device/AdapterRegistry.hpp"
#include "device/TraceDriver.hpp"
#include "device/sim/SimDriver.hpp"
#include "panel/PanelExtensions.hpp"
#include "receiver/Receiver.hpp"
#include "receiver/SourceSettings.hpp"
#include "receiver/StopOnSignals.hpp"
#include "remote/RigTcpServer.hpp"
#include "ui/FileDialog.hpp"
#include "ui/MessageErrorBox.hpp"
#include "ui/TuningPanel.hpp"
#include "web/WebReceiverServer.hpp"
#include "web/WebTls.hpp"

namespace {

// Turns the command line into a running tuning panel, with optional rig-control and web servers
// beside it. The options are read twice, before and after the application object exists, and a bad
// value ends the run with an exit status before the adapter is made. The adapter then feeds the
// panel, the panel's controller feeds the receiver, and both servers and the band view work on
// that one receiver. The servers start listening before the panel's creation sequence, and their
// addresses are printed after it. Locals in the entry function own everything, so their
// declaration order is also the lifetime order.
constexpr int kUsageError = 2;
// For a well-formed command line that could not be carried out, such as an adapter that failed to
// open or an address that could not be listened on; a script can tell it from a usage error by the
// status.
constexpr int kStartFailure = 1;

// The parser must stay the first member: help and version are initialised by calls on it, and
// members are built in declaration order. The option objects double as keys, since later code asks
// the parser for values by passing them back.
struct Options {
    QCommandLineParser parser;
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption adapter;
    QCommandLineOption trace;
    QCommandLineOption listen;
    QCommandLineOption listenIdleSeconds;
    QCommandLineOption listenPerAddress;
    QCommandLineOption web;
    QCommandLineOption webCertificate;
    QCommandLineOption webKey;
    QCommandLineOption band;

    explicit Options(const quendal::device::AdapterRegistry& registry)
        : help(parser.addHelpOption()),
          version(parser.addVersionOption()),
          adapter(QStringList{QStringLiteral("adapter")},
                  QStringLiteral("Adapter backend: %1 (default: %2).")
                      .arg(QString::fromStdString(Joined(registry)),
                           QString::fromStdString(quendal::device::DefaultAdapterName())),
                  QStringLiteral("NAME"),
                  QString::fromStdString(quendal::device::DefaultAdapterName())),
          trace(QStringList{QStringLiteral("trace")},
                QStringLiteral("Append every adapter call to FILE."), QStringLiteral("FILE")),
          listen(QStringList{QStringLiteral("listen")},
                 QStringLiteral("Let rig-control network clients tune the board, on [HOST:]PORT "
                                "(127.0.0.1 unless a host is named; the usual port is 4532). "
                                "Any other address than 127.0.0.1 opens the board to that "
                                "network."),
                 QStringLiteral("[HOST:]PORT")),
          listenIdleSeconds(QStringList{QStringLiteral("listen-idle-seconds")},
                            QStringLiteral("Close a rig-control client's connection after this "
                                           "long without a whole line (default 30, or the "
                                           "program's settings file)."),
                            QStringLiteral("SECONDS")),
          listenPerAddress(QStringList{QStringLiteral("listen-per-address")},
                           QStringLiteral("Rig-control clients from one address at most, of 16 "
                                          "in all (default 8, or the program's settings file)."),
                           QStringLiteral("N")),
          web(QStringList{QStringLiteral("web")},
              QStringLiteral("Serve the web receiver (the band's waterfall and a channel of their "
                             "own for every listener's browser) on [HOST:]PORT, 127.0.0.1 unless "
                             "a host is named."),
              QStringLiteral("[HOST:]PORT")),
          webCertificate(QStringList{QStringLiteral("web-cert")},
                         QStringLiteral("Serve the web receiver over HTTPS with this PEM "
                                        "certificate (and its chain; needs --web-key)."),
                         QStringLiteral("FILE")),
          webKey(QStringList{QStringLiteral("web-key")},
                 QStringLiteral("The PEM private key of --web-cert, without a passphrase."),
                 QStringLiteral("FILE")),
          band(QStringList{QStringLiteral("band")},
               QStringLiteral("Open the band view (spectrum and waterfall).")) {
        // Help and version registered themselves when they were created. The options below are
        // unknown to the parser until they are added, and parsing one that was left out here would
        // fail as an unknown option.
        parser.setApplicationDescription(QStringLiteral("Quendal SDR tuning panel."));
        parser.addOption(adapter);
        parser.addOption(trace);
        parser.addOption(listen);
        parser.addOption(listenIdleSeconds);
        parser.addOption(listenPerAddress);
        parser.addOption(web);
        parser.addOption(webCertificate);
        parser.addOption(webKey);
        parser.addOption(band);
    }

    // Static because the constructor calls it while the members are still being built. It also
    // supplies the list in the unknown-adapter message.
    static std::string Joined(const quendal::device::AdapterRegistry& registry) {
        std::string names;
        for (const std::string& name : registry.Names()) {
            // The separator goes in front of a name once something is there already: names "a" and
            // "b" give "" + "a", then "a" + ", b", so "a, b" with no trailing comma. An empty
            // registry gives an empty string.
            names += (names.empty() ? "" : ", ") + name;
        }
        return names;
    }
};

// Goes to stderr, so stdout carries just the help, the version and the serving lines. The
// converted bytes are a temporary that lives until the end of the call, long enough for the print.
void PrintError(const QString& text) {
    std::fprintf(stderr, "quendal-sdr: %s\n", text.toLocal8Bit().constData());
}

// What the options decide before any window exists: help, version and a bad
// adapter name end the program here, so they work without a display.
std::optional<int> Early(Options& options, const quendal::device::AdapterRegistry& registry) {
    // Qt registers help-all along with the help option, but the returned option does not cover
    // that name, so it is asked for separately. Both print the same text here.
    if (options.parser.isSet(options.help) || options.parser.isSet(QStringLiteral("help-all"))) {
        // Before the application object exists the parser cannot name the program.
        QString help = options.parser.helpText();
        // On the later call, with the application object in place, the help text already names the
        // program and this replaces nothing.
        help.replace(QStringLiteral("<executable_name>"), QCoreApplication::applicationName());
        std::fputs(help.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options.parser.isSet(options.version)) {
        std::printf("%s %s\n", QCoreApplication::applicationName().toLocal8Bit().constData(),
                    QCoreApplication::applicationVersion().toLocal8Bit().constData());
        return 0;
    }
    // Yields the default name when the option was not given, so the default is checked against the
    // registry too.
    const std::string name = options.parser.value(options.adapter).toStdString();
    if (!registry.Contains(name)) {
        PrintError(QStringLiteral("unknown adapter \"%1\"; known adapters: %2")
                       .arg(QString::fromStdString(name),
                            QString::fromStdString(Options::Joined(registry))));
        return kUsageError;
    }
    // Empty means carry on. Zero could not say so, since it is the exit status after help or
    // version.
    return std::nullopt;
}

// A client's failure is shown in the window without a box, which would hold up the
// operator for something they did not do: a line of text in its place beside the
// inputs, moving none of the panel's controls. stderr has it too.
void ShowRemoteFailures(quendal::remote::RigTcpServer& server, QWidget& window) {
    // The window owns the label and the label owns the timer, so neither is deleted by hand. The
    // listener below holds bare pointers to both, so the server must stop reporting before the
    // window goes.
    auto* status = new QLabel(&window);
    status->setObjectName(QStringLiteral("RemoteStatus"));
    status->setTextFormat(Qt::PlainText);
    status->setGeometry(quendal::ui::panel_extensions::kRemoteStatus);
    auto* clear = new QTimer(status);
    clear->setSingleShot(true);
    clear->setInterval(15000);
    // The label as context object drops this connection when it is destroyed.
    QObject::connect(clear, &QTimer::timeout, status, [status] {
        status->clear();
        status->setToolTip({});
    });
    server.SetFailureListener([status, clear](const QString& message) {
        // The text is cut to the label's fixed width, which the geometry above has set; the
        // tooltip carries the whole message.
        status->setText(status->fontMetrics().elidedText(message, Qt::ElideRight, status->width()));
        status->setToolTip(message);
        // Starting a running timer begins its interval again, so the latest failure gets its full
        // time: failures at 0 s and 10 s leave the text standing until 25 s.
        clear->start();
    });
}

// Needed for the first parse, when Qt's own argument list is not available yet. The program name
// stays in as the first entry, because the parser skips that one.
QStringList Arguments(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

// The band plan of the operator's region and the memories, as the web pages' labels.
std::vector<quendal::web::PageLabel> WebPageLabels(quendal::band::OperatingPresenter& operating,
                                                   int region) {
    using quendal::web::PageLabel;
    std::vector<PageLabel> labels;
    // The range from zero to the largest 64-bit value takes in the whole plan, leaving the region
    // as the filter.
    for (const auto& segment :
         operating.Plan().Overlapping(0, std::numeric_limits<std::int64_t>::max(), region)) {
        labels.push_back({segment.lowHz, segment.highHz, segment.name, PageLabel::Kind::BandPlan});
    }
    for (const auto& stored : operating.Memories().All()) {
        // A memory is a single frequency, so both edges are the same: a dial of 7100000 Hz becomes
        // a label from 7100000 to 7100000.
        labels.push_back({stored.memory.dialHz, stored.memory.dialHz, stored.memory.name,
                          PageLabel::Kind::Memory});
    }
    return labels;
}

}  // namespace

// Returns early on failure at many points, relying on the destructors of the locals made so far. A
// new object that refers to another must be declared after it, so that it is destroyed first.
int QuendalSDR(int argc, char* argv[]) {
    // Set before the options are looked at, since the help and version output read them without an
    // application object.
    QCoreApplication::setApplicationName(QStringLiteral("quendal-sdr"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUENDAL_VERSION));
    const quendal::device::AdapterRegistry registry = quendal::device::BuiltinAdapters();
    Options options(registry);

    // Toolkit options such as -platform are only known once the application
    // object has taken them out; until then a parse may fail, and that is fine.
    if (options.parser.parse(Arguments(argc, argv))) {
        // Reached just when the first parse succeeds. With "--version -platform offscreen" that
        // parse fails on the toolkit option, and the version is printed by the second call below
        // instead.
        if (const std::optional<int> status = Early(options, registry)) {
            return *status;
        }
    }

    QApplication application(argc, argv);
    // This parse replaces the first one's results and is the one that counts: what is still
    // unknown now is a usage error.
    if (!options.parser.parse(QApplication::arguments())) {
        PrintError(options.parser.errorText());
        return kUsageError;
    }
    // The program takes options alone, so a stray word, such as a port typed without --listen, is
    // reported rather than ignored.
    if (!options.parser.positionalArguments().isEmpty()) {
        PrintError(QStringLiteral("unexpected argument \"%1\"")
                       .arg(options.parser.positionalArguments().constFirst()));
        return kUsageError;
    }
    // Repeated for command lines whose first parse failed; where it succeeded, the answer was
    // already to carry on.
    if (const std::optional<int> status = Early(options, registry)) {
        return *status;
    }

    // Stays empty without --listen, and that emptiness later decides that no rig-control server is
    // made.
    std::optional<quendal::remote::ListenAddress> listenAddress;
    if (options.parser.isSet(options.listen)) {
        QString error;
        listenAddress =
            quendal::remote::ParseListenAddress(options.parser.value(options.listen), &error);
        if (!listenAddress) {
            PrintError(QStringLiteral("--listen %1").arg(error));
            return kUsageError;
        }
    }
    std::optional<quendal::remote::ListenAddress> webAddress;
    if (options.parser.isSet(options.web)) {
        QString error;
        webAddress = quendal::remote::ParseListenAddress(options.parser.value(options.web), &error);
        if (!webAddress) {
            PrintError(QStringLiteral("--web %1").arg(error));
            return kUsageError;
        }
    }
    // Keeps "not given" apart from "given but empty", which the parser's value alone would both
    // return as an empty string.
    const auto given = [&options](const QCommandLineOption& option) -> std::optional<QString> {
        return options.parser.isSet(option) ? std::optional<QString>(options.parser.value(option))
                                            : std::nullopt;
    };
    std::optional<QSslConfiguration> webTls;
    {
        QString error;
        // The chooser is also told whether a web server was asked for at all. Its result goes to
        // the web server's constructor further down.
        if (!quendal::web::ChooseWebTls(given(options.webCertificate), given(options.webKey),
                                        webAddress.has_value(), webTls, &error)) {
            PrintError(error);
            return kUsageError;
        }
    }
    // The one holder of the program's settings file; what is unsaved is written at the end,
    // also after SIGTERM or Ctrl+C.
    quendal::receiver::SettingsStore programSettings;
    quendal::remote::ClientLimits clientLimits;
    {
        QString error;
        QStringList warnings;
        const bool understood = quendal::remote::ChooseClientLimits(
            programSettings.Values(), given(options.listenIdleSeconds),
            given(options.listenPerAddress), clientLimits, error, warnings);
        // Printed before the outcome is looked at, so the warnings are seen even when the choice
        // of limits fails.
        for (const QString& warning : warnings) {
            PrintError(warning);
        }
        if (!understood) {
            PrintError(error);
            return kUsageError;
        }
    }

    std::optional<std::string> tracePath;
    if (options.parser.isSet(options.trace)) {
        // Converts the path to the bytes the file system uses, which may differ from UTF-8.
        tracePath = QFile::encodeName(options.parser.value(options.trace)).toStdString();
    }
    // Declared outside the try block because the panel works through this adapter's driver until
    // the program ends.
    quendal::device::OpenedAdapter adapter;
    std::unique_ptr<quendal::device::AdapterClaim> adapterClaim;
    try {
        const std::string adapterName = options.parser.value(options.adapter).toStdString();
        adapter = quendal::device::MakeAdapter(registry, adapterName, tracePath);
        adapterClaim = quendal::device::AdapterClaim::Take(
            adapterName, quendal::device::ThisProcessHolder("quendal-sdr"));
    } catch (const quendal::device::UnknownAdapterError& error) {
        PrintError(QString::fromLocal8Bit(error.what()));
        return kUsageError;
    } catch (const std::exception& error) {
        PrintError(QString::fromLocal8Bit(error.what()));
        return kStartFailure;
    }

    // The panel takes the box and the dialog by reference, so both are declared ahead of it and
    // outlive it.
    quendal::ui::MessageErrorBox errorBox;
    quendal::ui::FileDialog openDialog;
    quendal::ui::TuningPanel panel(*adapter.driver, errorBox, openDialog);
    // The adapter's round trips never hold up the window.
    panel.RunPassesOnDeviceThread();
    // On the simulated board the simulated band follows the frequency the board decoded.
    auto* simulated = dynamic_cast<quendal::device::sim::SimDriver*>(adapter.backend);
    quendal::receiver::Receiver receiver(
        panel.controller, programSettings, [simulated]() -> std::optional<double> {
            if (simulated != nullptr) {
                if (const auto frequency = simulated->DecodedFrequency()) {
                    return frequency->Kilohertz();
                }
            }
            return std::nullopt;
        });
    // Null unless --listen was given; later code tests the pointer, not the option.
    std::unique_ptr<quendal::remote::RigTcpServer> rigServer;
    if (listenAddress) {
        rigServer = std::make_unique<quendal::remote::RigTcpServer>(
            receiver,
            QStringLiteral("quendal-sdr %1")
                .arg(QCoreApplication::applicationVersion())
                .toStdString(),
            clientLimits);
        QString error;
        // A port already in use ends the program here, before the creation sequence runs and the
        // window shows.
        if (!rigServer->Listen(*listenAddress, &error)) {
            PrintError(error);
            return kStartFailure;
        }
        ShowRemoteFailures(*rigServer, panel.window);
    }
    std::unique_ptr<quendal::web::WebReceiverServer> webServer;
    if (webAddress) {
        QStringList warnings;
        const quendal::web::WebLimits limits =
            quendal::web::ReadWebLimits(programSettings.Values(), warnings);
        // Doubtful web settings are just reported; unlike bad client limits they do not stop the
        // start.
        for (const QString& warning : warnings) {
            PrintError(warning);
        }
        webServer = std::make_unique<quendal::web::WebReceiverServer>(receiver, limits, webTls);
        QString error;
        if (!webServer->Listen(webAddress->host, webAddress->port, &error)) {
            PrintError(QStringLiteral("--web %1").arg(error));
            return kStartFailure;
        }
    }
    panel.Start();
    if (webServer) {
        std::printf("serving the web receiver on %s\n", webServer->Url().toLocal8Bit().constData());
        // Output to a pipe is held in a buffer, and the event loop may run for hours; without the
        // flush, a script waiting for this line would not see it.
        std::fflush(stdout);
    }
    if (rigServer) {
        // After the start passes, so that a client's first command comes after them.
        std::printf("serving rig control on %s\n",
                    rigServer->Address().ToString().toLocal8Bit().constData());
        std::fflush(stdout);
    }

    // From here on audio threads may run: a desktop's SIGTERM or a Ctrl+C ends the program as
    // closing its window does. Before, only the panel's start runs, which they end at once.
    const quendal::receiver::StopOnSignals stopOnSignals;
    // Not fatal: the program runs on, and closing the window still ends it.
    if (!stopOnSignals.Installed()) {
        PrintError(QStringLiteral("cannot watch for SIGINT and SIGTERM"));
    }
    quendal::band::BandPresenter band(receiver);
    band.AddPanelButton(panel.window);
    if (webServer) {
        // As the band view reads the region.
        const int region =
            programSettings.Values().value(QStringLiteral("operating/region"), 1).toInt();
        // Waits for the band presenter, which supplies the plan and the memories. The labels are a
        // list built once at this point.
        webServer->SetLabels(WebPageLabels(band.Operating(), region));
    }
    // Opens the view when asked for, or when the presenter reports that it was open before.
    if (options.parser.isSet(options.band) || band.WasOpen()) {
        band.Show();
    }
    // Closing the panel's window ends the program; nothing is sent or saved in
    // init.txt on the way out (the band view keeps its own settings).
    const int status = QApplication::exec();
    rigServer.reset();  // before the receiver it reaches
    // Left to the end of the scope, the servers would go after the band presenter, which is
    // declared later than they are. Resetting them here stops both while the presenter, the
    // receiver and the window still exist.
    webServer.reset();
    return status;
}

int main(int argc, char* argv[]) {
    return QuendalSDR(argc, argv);
}

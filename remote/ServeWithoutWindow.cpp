#include "remote/ServeWithoutWindow.hpp"

#include <QCoreApplication>
#include <QString>
#include <memory>

#include "device/AdapterClaim.hpp"
#include "headless/HeadlessReceiver.hpp"
#include "headless/UdpDestination.hpp"
#include "receiver/Receiver.hpp"
#include "receiver/SourceSettings.hpp"
#include "receiver/StopOnSignals.hpp"
#include "remote/RigTcpServer.hpp"

namespace quendal::remote {

int ServeWithoutWindow(const ServeOptions& options, const device::AdapterRegistry& adapters,
                       std::ostream& out, std::ostream& err) {
    const std::string& program = options.program;
    QString why;
    const auto address = ParseListenAddress(QString::fromStdString(options.listen), &why);
    if (!address) {
        err << program << ": --listen " << why.toStdString() << '\n';
        return kServeUsage;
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
    const auto option = [](const std::optional<std::string>& text) -> std::optional<QString> {
        return text ? std::optional<QString>(QString::fromStdString(*text)) : std::nullopt;
    };
    ClientLimits limits;
    QStringList warnings;
    const bool limitsUnderstood =
        ChooseClientLimits(receiver::ProgramSettings(), option(options.listenIdleSeconds),
                           option(options.listenPerAddress), limits, why, warnings);
    for (const QString& warning : warnings) {
        err << program << ": " << warning.toStdString() << '\n';
    }
    if (!limitsUnderstood) {
        err << program << ": " << why.toStdString() << '\n';
        return kServeUsage;
    }
    device::OpenedAdapter adapter;
    if (const int status = headless::OpenAdapter(adapters, options.adapter, options.tracePath,
                                                 program, adapter, err);
        status != headless::kExitOk) {
        return status;
    }
    std::unique_ptr<device::AdapterClaim> adapterClaim;
    try {
        adapterClaim = device::AdapterClaim::Take(options.adapter,
                                                  device::ThisProcessHolder(program + " serve"));
    } catch (const std::exception& error) {
        err << program << ": " << error.what() << '\n';
        return kServeFailure;
    }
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

    if (udp && !headlessReceiver.SendUdpAudio(*udp)) {
        return kServeFailure;
    }

    RigTcpServer server(receiver, options.program + " " + options.version, limits);
    if (!server.Listen(*address, &why)) {
        err << program << ": " << why.toStdString() << '\n';
        return kServeFailure;
    }
    headlessReceiver.StartPanel();
    // After the start passes, so that the receiver starts where the board is. A source the
    // settings file remembers may be gone since (its Problem said why): the server still
    // serves the board, without a source, so that a bad remembered file never stops it.
    if (options.source && !headlessReceiver.StartSource()) {
        if (options.source->source != headless::kRememberedSource) {
            return kServeFailure;
        }
        err << program << ": serving without a source\n";
    }
    out << "serving rig control on " << server.Address().ToString().toStdString() << std::endl;
    if (udp) {
        out << "sending UDP audio to " << udp->ToString() << std::endl;
    }
    QCoreApplication::exec();
    return kServeDone;
}

}  // namespace quendal::remote

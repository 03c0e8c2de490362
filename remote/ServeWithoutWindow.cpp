#include "remote/ServeWithoutWindow.hpp"

#include <QCoreApplication>
#include <QString>
#include <QTimer>
#include <csignal>
#include <memory>

#include "headless/HeadlessStation.hpp"
#include "receiver/Receiver.hpp"
#include "remote/RigTcpServer.hpp"

namespace quendal::remote {
namespace {

// SIGINT and SIGTERM end the event loop: the handler only sets a flag, which a timer on
// the loop looks at, since a handler may call almost nothing.
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int) {
    stopRequested = 1;
}

class QuitOnSignals {
public:
    QuitOnSignals() {
        stopRequested = 0;
        previousInt_ = std::signal(SIGINT, RequestStop);
        previousTerm_ = std::signal(SIGTERM, RequestStop);
        QObject::connect(&poll_, &QTimer::timeout, &poll_, [] {
            if (stopRequested != 0) {
                QCoreApplication::quit();
            }
        });
        poll_.start(50);
    }
    ~QuitOnSignals() {
        std::signal(SIGINT, previousInt_);
        std::signal(SIGTERM, previousTerm_);
    }
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

    bool Installed() const { return previousInt_ != SIG_ERR && previousTerm_ != SIG_ERR; }

private:
    using Handler = void (*)(int);
    Handler previousInt_;
    Handler previousTerm_;
    QTimer poll_;
};

}  // namespace

int ServeWithoutWindow(const ServeOptions& options, const device::AdapterRegistry& adapters,
                       std::ostream& out, std::ostream& err) {
    const std::string& program = options.program;
    QString why;
    const auto address = ParseListenAddress(QString::fromStdString(options.listen), &why);
    if (!address) {
        err << program << ": --listen " << why.toStdString() << '\n';
        return kServeUsage;
    }
    device::OpenedAdapter adapter;
    if (const int status = headless::OpenAdapter(adapters, options.adapter, options.tracePath,
                                                 program, adapter, err);
        status != headless::kExitOk) {
        return status;
    }
    const std::unique_ptr<QCoreApplication> application = headless::MakeApplicationIfNone(program);
    QuitOnSignals quitOnSignals;
    if (!quitOnSignals.Installed()) {
        err << program << ": cannot watch for SIGINT and SIGTERM\n";
        return kServeFailure;
    }

    headless::HeadlessStation station(adapter, err, program);
    receiver::Receiver& receiver = station.Receiver();
    if (options.source && !station.ChooseSource(*options.source)) {
        return kServeUsage;
    }

    RigTcpServer server(receiver, options.program + " " + options.version);
    if (!server.Listen(*address, &why)) {
        err << program << ": " << why.toStdString() << '\n';
        return kServeFailure;
    }
    station.StartPanel();
    // After the start passes, so that the receiver starts where the board is.
    if (options.source && !station.StartSource()) {
        return kServeFailure;
    }
    out << "serving rig control on " << server.Address().ToString().toStdString() << std::endl;
    QCoreApplication::exec();
    return kServeDone;
}

}  // namespace quendal::remote

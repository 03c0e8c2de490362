/*
 * Runs the panel without a window, driven over TCP until a signal ends it. ServeCommand first
 * settles what can fail on bad arguments (listen address, adapter), then makes sure a Qt
 * application exists, and only then installs the signal watcher and builds the panel. Requests and
 * signals are both handled as events of the one Qt loop. The local objects depend on those
 * declared before them, so their order also fixes a workable order of destruction.
 */
#include "cli/Serve.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>
#include <array>
#include <csignal>
#include <memory>

#include "device/TraceDriver.hpp"
#include "remote/RigTcpServer.hpp"
#include "tuning/TuningControl.hpp"
#include "ui/panel/PanelController.hpp"
#include "ui/panel/SDRquendal.hpp"

namespace quendal::cli {
namespace {

constexpr const char* kProgram = "quendalctl";

// Without an operator every message goes to stderr, and nothing waits for a click.
class StderrErrorBox : public device::ErrorBox {
public:
    explicit StderrErrorBox(std::ostream& err) : err_(err) {}
    // std::endl flushes, so a message appears at once even when stderr is redirected through a
    // buffered stream.
    void Show(const std::string& message) override { err_ << message << std::endl; }

private:
    std::ostream& err_;
};

// Nobody is there to choose an image file.
class NoFileDialog : public ui::OpenFileDialog {
public:
    void SetFileName(const std::string& name) override { name_ = name; }
    std::string FileName() const override { return name_; }
    bool Execute() override { return false; }

private:
    std::string name_;
};

// SIGINT and SIGTERM end the event loop: the handler only writes a byte into a socket
// pair, which the loop reads as an ordinary event.
class QuitOnSignals {
public:
    // Needs a QCoreApplication, since the notifier works through its event loop. If the socket
    // pair cannot be made, the signal handlers stay as they were and Installed() remains false.
    QuitOnSignals() {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_.data()) != 0) {
            return;
        }
        // Set before sigaction, because the handler may run as soon as it is installed.
        writeEnd = fds_[0];
        notifier_ = std::make_unique<QSocketNotifier>(fds_[1], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
            char byte = 0;
            // Takes the byte out of the socket; left there, it would keep the notifier firing.
            [[maybe_unused]] const auto ignored = ::read(fds_[1], &byte, 1);
            QCoreApplication::quit();
        });
        struct sigaction action {};
        action.sa_handler = [](int) {
            const char byte = 1;
            // write() is among the few calls allowed in a signal handler; quitting Qt directly
            // from here is not.
            [[maybe_unused]] const auto ignored = ::write(writeEnd, &byte, 1);
        };
        sigemptyset(&action.sa_mask);
        // System calls interrupted by the signal are resumed instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &previousInt_);
        ::sigaction(SIGTERM, &action, &previousTerm_);
        installed_ = true;
    }
    // Undone in reverse: the earlier handlers come back first so that none writes to a closed
    // descriptor, and the notifier goes before the socket it watches.
    ~QuitOnSignals() {
        if (installed_) {
            ::sigaction(SIGINT, &previousInt_, nullptr);
            ::sigaction(SIGTERM, &previousTerm_, nullptr);
        }
        notifier_.reset();
        if (writeEnd >= 0) {
            ::close(fds_[0]);
            ::close(fds_[1]);
            writeEnd = -1;
        }
    }
    // The notifier's lambda holds `this`, and the descriptors must be closed once, so the object
    // stays where it was made.
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

    bool Installed() const { return installed_; }

private:
    // A signal handler can reach nothing but a plain global.
    static inline volatile std::sig_atomic_t writeEnd = -1;

    // The handler writes to [0]; the notifier reads from [1].
    std::array<int, 2> fds_{-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
    bool installed_ = false;
};

}  // namespace

int ServeCommand(const ServeSettings& settings, const device::AdapterRegistry& adapters,
                 std::ostream& out, std::ostream& err) {
    QString why;
    const auto address = remote::ParseListenAddress(QString::fromStdString(settings.listen), &why);
    if (!address) {
        err << kProgram << ": --listen " << why.toStdString() << '\n';
        return kExitUsage;
    }
    device::OpenedAdapter adapter;
    try {
        adapter = device::MakeAdapter(adapters, settings.adapter, settings.tracePath);
    } catch (const device::UnknownAdapterError& error) {
        err << kProgram << ": " << error.what() << '\n';
        return kExitUsage;
    } catch (const device::TraceFileError& error) {
        err << kProgram << ": " << error.what() << '\n';
        return kExitFailure;
    }

    // Declared ahead of the Qt objects below so that it is destroyed after them. It stays empty
    // when the caller already has an application.
    std::unique_ptr<QCoreApplication> application;
    if (QCoreApplication::instance() == nullptr) {
        // Static because QCoreApplication keeps references to argc and argv for as long as it
        // lives.
        static int argc = 1;
        static char name[] = "quendalctl";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QuitOnSignals quitOnSignals;
    if (!quitOnSignals.Installed()) {
        err << kProgram << ": cannot watch for SIGINT and SIGTERM\n";
        return kExitFailure;
    }

    StderrErrorBox errorBox(err);
    NoFileDialog dialog;
    tuning::ReceiverLink link(*adapter.driver, errorBox);
    ui::TForm1 form(link.tuning, link.errors, dialog, SleepMilliseconds);
    ui::PanelController controller(form, link.errors);
    // Work that waited for a handler runs as an event of its own, never inside the handler.
    form.SetIdleScheduler([](ui::TForm1::Work work) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work),
                                  Qt::QueuedConnection);
    });

    remote::RigTcpServer server(controller, std::string(kProgram) + " " + QUENDAL_VERSION);
    // Listening comes before Create(), so an address that cannot be bound ends the command before
    // the panel is started.
    if (!server.Listen(*address, &why)) {
        err << kProgram << ": " << why.toStdString() << '\n';
        return kExitFailure;
    }
    form.Create();
    out << "serving rig control on " << server.Address().ToString().toStdString() << std::endl;
    // Blocks until quit() is called. A signal that came earlier is not lost: its byte waits in the
    // socket pair and ends the loop once it runs.
    QCoreApplication::exec();
    return kExitOk;
}

}  // namespace quendal::cli

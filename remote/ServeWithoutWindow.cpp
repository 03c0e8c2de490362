#include "remote/ServeWithoutWindow.hpp"

#include <QCoreApplication>
#include <QString>
#include <QTimer>
#include <array>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include "device/TraceDriver.hpp"
#include "device/sim/SimDriver.hpp"
#include "panel/PanelController.hpp"
#include "panel/SDRquendal.hpp"
#include "receiver/Receiver.hpp"
#include "receiver/SourceSettings.hpp"
#include "remote/RigTcpServer.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal::remote {
namespace {

// Without an operator every message goes to stderr, and nothing waits for a click.
class StderrErrorBox : public device::ErrorBox {
public:
    explicit StderrErrorBox(std::ostream& err) : err_(err) {}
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

// The program's settings, with what the command line names instead; false and
// the reason when it names something unknown.
bool ChooseSource(const ServeOptions& options, receiver::SourceSettings& source,
                  std::string& error) {
    const std::string& kind = *options.source;
    if (kind == "sim") {
        source.kind = receiver::SourceKind::SimulatedBoard;
    } else if (kind == "soundcard") {
        source.kind = receiver::SourceKind::SoundCard;
    } else if (kind != "settings") {
        source.kind = receiver::SourceKind::WavFile;
        source.wavFile = QString::fromLocal8Bit(kind.c_str());
    }
    if (options.captureDevice) {
        source.captureDevice = QString::fromStdString(*options.captureDevice);
    }
    if (options.sampleRate) {
        source.sampleRate = *options.sampleRate;
    }
    if (options.format) {
        const std::string& format = *options.format;
        if (format == "s16") {
            source.format = dsp::SampleFormat::Int16;
        } else if (format == "s24") {
            source.format = dsp::SampleFormat::Int24;
        } else if (format == "f32") {
            source.format = dsp::SampleFormat::Float32;
        } else {
            error = "--format must be s16, s24 or f32";
            return false;
        }
    }
    if (options.output) {
        source.playbackDevice = QString::fromStdString(*options.output);
    }
    return true;
}

void Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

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
    try {
        adapter = device::MakeAdapter(adapters, options.adapter, options.tracePath);
    } catch (const device::UnknownAdapterError& error) {
        err << program << ": " << error.what() << '\n';
        return kServeUsage;
    } catch (const device::TraceFileError& error) {
        err << program << ": " << error.what() << '\n';
        return kServeFailure;
    }

    std::unique_ptr<QCoreApplication> application;
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "quendalctl";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QuitOnSignals quitOnSignals;
    if (!quitOnSignals.Installed()) {
        err << program << ": cannot watch for SIGINT and SIGTERM\n";
        return kServeFailure;
    }

    StderrErrorBox errorBox(err);
    NoFileDialog dialog;
    tuning::ReceiverLink link(*adapter.driver, errorBox);
    ui::TForm1 form(link.tuning, link.errors, dialog, Pause);
    ui::PanelController controller(form, link.errors);
    // Work that waited for a handler runs as an event of its own, never inside the handler.
    form.SetIdleScheduler([](ui::TForm1::Work work) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work),
                                  Qt::QueuedConnection);
    });

    auto* simulated = dynamic_cast<device::sim::SimDriver*>(adapter.backend);
    QSettings settings = receiver::ProgramSettings();
    receiver::Receiver receiver(controller, settings, [simulated]() -> std::optional<double> {
        if (simulated != nullptr) {
            if (const auto frequency = simulated->Board().Frequency()) {
                return frequency->Kilohertz();
            }
        }
        return std::nullopt;
    });
    receiver.KeepSettingsFileUnchanged();
    QObject::connect(&receiver, &receiver::Receiver::Problem,
                     [&err, &program](const QString& message) {
                         err << program << ": " << message.toStdString() << std::endl;
                     });
    if (options.source) {
        receiver::SourceSettings source = receiver.Source();
        std::string error;
        if (!ChooseSource(options, source, error)) {
            err << program << ": " << error << '\n';
            return kServeUsage;
        }
        receiver.SetSource(source);
    }

    RigTcpServer server(receiver, options.program + " " + options.version);
    if (!server.Listen(*address, &why)) {
        err << program << ": " << why.toStdString() << '\n';
        return kServeFailure;
    }
    form.Create();
    // A sound card opens in the background: one that cannot be opened ends the
    // server as a source refused at once does.
    bool sourceRan = false;
    QObject::connect(&receiver, &receiver::Receiver::RunningChanged, [&sourceRan](bool running) {
        sourceRan = sourceRan || running;
        if (!running && !sourceRan) {
            QCoreApplication::exit(kServeFailure);
        }
    });
    // After the start passes, so that the receiver starts where the board is.
    if (options.source && !receiver.StartSource()) {
        return kServeFailure;
    }
    out << "serving rig control on " << server.Address().ToString().toStdString() << std::endl;
    return QCoreApplication::exec() == kServeFailure ? kServeFailure : kServeDone;
}

}  // namespace quendal::remote

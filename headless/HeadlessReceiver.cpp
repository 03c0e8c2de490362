// SPDX-License-Identifier: GPL-3.0-or-later
#include "headless/HeadlessReceiver.hpp"

#include <QEventLoop>
#include <QString>
#include <chrono>
#include <thread>

#include "device/TraceDriver.hpp"
#include "device/sim/SimDriver.hpp"
#include "receiver/ReceiverPipeline.hpp"

namespace quendal::headless {
namespace {

// Joins the panel and the receiver without a window and turns command-line choices into source
// settings. Work from the device worker and the panel's idle work are posted to the
// QCoreApplication, so one must exist by then and its events must be processed for that work to
// run. SweepWithoutWindow shows the order of calls: open the adapter, make the application,
// construct the receiver, choose the source, start the panel, start the source. Failures are
// written to the given stream and returned as false or as an exit status.
void Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

// Changes `source` in place and step by step. When the format is refused, the kind, capture device
// and sample rate may already be replaced, so a caller that wants all or nothing must pass a copy,
// as ChooseSource does.
bool ApplySourceChoice(const SourceChoice& choice, receiver::SourceSettings& source,
                       std::string& error) {
    const std::string& kind = choice.source;
    if (kind == "sim") {
        source.kind = receiver::SourceKind::SimulatedBoard;
    } else if (kind == "soundcard") {
        source.kind = receiver::SourceKind::SoundCard;
    } else if (kind != kRememberedSource) {
        // Any other word is taken as a file name, so a misspelt "simm" selects a WAV file called
        // simm and is not refused here. "settings" reaches none of the branches and keeps the
        // remembered kind and file.
        source.kind = receiver::SourceKind::WavFile;
        source.wavFile = QString::fromLocal8Bit(kind.c_str());
    }
    // An option that was not given keeps the value from the settings. Those given are stored for
    // every kind of source.
    if (choice.captureDevice) {
        source.captureDevice = QString::fromStdString(*choice.captureDevice);
    }
    if (choice.sampleRate) {
        source.sampleRate = *choice.sampleRate;
    }
    if (choice.format) {
        const std::string& format = *choice.format;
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
    if (choice.output) {
        source.playbackDevice = QString::fromStdString(*choice.output);
    }
    return true;
}

int OpenAdapter(const device::AdapterRegistry& adapters, const std::string& name,
                const std::optional<std::string>& tracePath, const std::string& program,
                device::OpenedAdapter& adapter, std::ostream& err) {
    // When MakeAdapter throws, the assignment does not happen and `adapter` stays as the caller
    // passed it. Exceptions of other types go on to the caller.
    try {
        adapter = device::MakeAdapter(adapters, name, tracePath);
    } catch (const device::UnknownAdapterError& error) {
        err << program << ": " << error.what() << '\n';
        return kExitUsage;
    } catch (const device::TraceFileError& error) {
        err << program << ": " << error.what() << '\n';
        return kExitFailure;
    }
    return kExitOk;
}

// Returns null when an application exists already, so null is not a failure. The caller must keep
// a returned application alive for as long as the receiver posts work to it.
std::unique_ptr<QCoreApplication> MakeApplicationIfNone(const std::string& program) {
    if (QCoreApplication::instance() != nullptr) {
        return nullptr;
    }
    // Qt keeps argc and argv for the application's lifetime.
    static int argc = 1;
    static std::string name;
    static char* argv[] = {nullptr, nullptr};
    // Assigned on each call, not in the static's initializer, so that a later application gets its
    // own name. argv[0] is set afterwards because the assignment can move the characters.
    name = program;
    argv[0] = name.data();
    return std::make_unique<QCoreApplication>(argc, argv);
}

// The members are built in the order the class declares them, which this list depends on: link_
// uses errorBox_, form_ uses link_ and dialog_, and receiver_ uses controller_ and store_. Moving
// a declaration in the header can hand a constructor a member that is not built yet.
HeadlessReceiver::HeadlessReceiver(device::OpenedAdapter& adapter, std::ostream& err,
                                   std::string program)
    : err_(err),
      program_(std::move(program)),
      errorBox_(err),
      link_(*adapter.driver, errorBox_),
      form_(link_.tuning, link_.errors, dialog_, Pause),
      controller_(form_, link_.errors),
      receiver_(controller_, store_,
                [simulated = dynamic_cast<device::sim::SimDriver*>(
                     adapter.backend)]() -> std::optional<double> {
                    // Null when the backend is not the simulated driver; no frequency is reported
                    // then. The pointer is kept without ownership, so the backend must outlive the
                    // receiver.
                    if (simulated != nullptr) {
                        if (const auto frequency = simulated->DecodedFrequency()) {
                            return frequency->Kilohertz();
                        }
                    }
                    return std::nullopt;
                }),
      worker_(link_, [](std::function<void()> work) {
          // Queued, so the work runs on the application's thread when its events are processed,
          // not on the thread that hands it over.
          QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work),
                                    Qt::QueuedConnection);
      }) {
    form_.RunPassesOn(worker_);
    // Work that waited for a handler runs as an event of its own, never inside the handler.
    form_.SetIdleScheduler([](ui::PanelModel::Work work) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work),
                                  Qt::QueuedConnection);
    });
    // A session from the command line leaves the settings file as it found it (nothing is
    // written before the event loop runs).
    store_.KeepUnchanged();
    // err_ and program_ are declared before receiver_, so they still exist if a problem is
    // reported while receiver_ is being destroyed.
    QObject::connect(&receiver_, &receiver::Receiver::Problem, [this](const QString& message) {
        err_ << program_ << ": " << message.toStdString() << std::endl;
    });
}

// Works on a copy of the settings and hands it over only when the whole choice was understood.
bool HeadlessReceiver::ChooseSource(const SourceChoice& choice) {
    receiver::SourceSettings source = receiver_.Source();
    std::string error;
    if (!ApplySourceChoice(choice, source, error)) {
        err_ << program_ << ": " << error << '\n';
        return false;
    }
    receiver_.SetSource(source);
    return true;
}

bool HeadlessReceiver::StartSource() {
    if (!receiver_.StartSource()) {
        return false;
    }
    // The start can still be under way after StartSource returned true. A local event loop then
    // waits for the first RunningChanged, whichever value it carries, and Running() below tells
    // how the start ended.
    if (receiver_.Starting()) {
        QEventLoop loop;
        QObject::connect(&receiver_, &receiver::Receiver::RunningChanged, &loop,
                         [&loop](bool) { loop.quit(); });
        loop.exec();
    }
    return receiver_.Running();
}

bool HeadlessReceiver::SendUdpAudio(const UdpDestination& destination) {
    std::string error;
    if (!receiver_.Pipeline().UdpAudio().Open(destination.host, destination.port, error)) {
        err_ << program_ << ": " << error << '\n';
        return false;
    }
    return true;
}

}  // namespace quendal::headless

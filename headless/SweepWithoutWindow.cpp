// SPDX-License-Identifier: GPL-3.0-or-later
#include "headless/SweepWithoutWindow.hpp"

#include <QEventLoop>
#include <QString>

#include "headless/HeadlessReceiver.hpp"
#include "receiver/PanoramaSweep.hpp"
#include "receiver/StopOnSignals.hpp"

namespace quendal::headless {

// Runs a panorama sweep from setup to exit status on the calling thread. The adapter, the
// application, the signal watch and the receiver are made in that order, and being locals they are
// destroyed in the reverse order. The sweep's signals fill the local counters and `panorama` while
// an event loop runs until the sweep reports that it is no longer running. Once the source has
// started, both returns stop it first.
int SweepWithoutWindow(const ReceiverSweepOptions& options, const device::AdapterRegistry& adapters,
                       std::ostream& err, const ReceiverSweepProgress& progress,
                       dsp::Panorama& panorama) {
    const std::string& program = options.program;
    device::OpenedAdapter adapter;
    if (const int status =
            OpenAdapter(adapters, options.adapter, options.tracePath, program, adapter, err);
        status != kExitOk) {
        return status;
    }
    const std::unique_ptr<QCoreApplication> application = MakeApplicationIfNone(program);
    // Ctrl+C stops the sweep as a failing step does: what was measured is kept. Watched from
    // here on, so that no signal ends the program while its sound card opens.
    bool stoppedBySignal = false;
    // Null until the sweep has started. A signal before that only sets the flag, which is looked
    // at again after Start.
    receiver::PanoramaSweep* sweepToStop = nullptr;
    const receiver::StopOnSignals stopOnSignals([&] {
        stoppedBySignal = true;
        if (sweepToStop != nullptr) {
            sweepToStop->Stop();
        }
    });
    HeadlessReceiver headlessReceiver(adapter, err, program);
    if (!headlessReceiver.ChooseSource(options.source)) {
        return kExitUsage;
    }
    headlessReceiver.StartPanel();
    receiver::Receiver& receiver = headlessReceiver.Receiver();
    // After the start passes, so that the board returns to where the panel put it.
    if (!headlessReceiver.StartSource()) {
        return kExitFailure;  // the receiver's Problem said why
    }

    receiver::PanoramaSweep sweep(receiver);
    QEventLoop loop;
    bool complete = false;
    int stepsDone = 0;
    int stepsTotal = 0;
    QObject::connect(&sweep, &receiver::PanoramaSweep::Progress, [&](int done, int total) {
        stepsDone = done;
        stepsTotal = total;
        if (progress) {
            progress(static_cast<std::size_t>(done), static_cast<std::size_t>(total));
        }
    });
    // The result is copied even when it is not whole, so the caller gets the steps measured before
    // a stop. Only a whole one sets `complete`.
    QObject::connect(&sweep, &receiver::PanoramaSweep::PanoramaReady,
                     [&](const dsp::Panorama& measured, bool whole) {
                         panorama = measured;
                         complete = whole;
                     });
    QObject::connect(&sweep, &receiver::PanoramaSweep::Message, [&](const QString& message) {
        err << program << ": " << message.toStdString() << std::endl;
    });
    QObject::connect(&sweep, &receiver::PanoramaSweep::RunningChanged, &loop,
                     [&loop](bool running) {
                         // The signal also tells of the start; only the end may leave the loop.
                         if (!running) {
                             loop.quit();
                         }
                     });
    receiver::PanoramaSettings settings;
    settings.startKilohertz = options.startKilohertz;
    settings.stopKilohertz = options.stopKilohertz;
    settings.settleMilliseconds = options.settleMilliseconds;
    settings.averages = options.averages;
    // Zero sweeps count as one. The FFT size is passed on as it is, 0 included.
    if (!sweep.Start(settings, {std::max<std::size_t>(options.sweeps, 1), options.fftSize})) {
        receiver.StopSource();
        return kExitFailure;  // its Message said why
    }
    sweepToStop = &sweep;
    // Makes up for a signal that came before the pointer was set, for example while the sound card
    // was opening.
    if (stoppedBySignal) {
        sweep.Stop();
    }
    loop.exec();
    // From here on a signal no longer reaches the sweep; it can still set the flag.
    sweepToStop = nullptr;
    if (stoppedBySignal) {
        err << program << ": sweep stopped after " << stepsDone << " of " << stepsTotal
            << " steps\n";
    }
    receiver.StopSource();
    // `complete` stays false when no whole panorama arrived, so a sweep cut short returns the
    // failure status although `panorama` may hold data.
    return complete ? kExitOk : kExitFailure;
}

}  // namespace quendal::headless

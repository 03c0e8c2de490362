// SPDX-License-Identifier: GPL-3.0-or-later
// The band view's panorama sweep as the operator starts it: the window shown
// (offscreen), the simulated board paced in real time like a sound card, each
// pass queued to the panel's thread and each capture taken from the
// pipeline's corrected samples. Reports the sweep's wall time and where a
// step's time goes (pass, settle, capture, processing), against the physical
// floor steps x (pass + one capture of the FFT's length at the rate).
//
//   quendal_window_sweep [RATE [START_KHZ STOP_KHZ [REPEATS]]]
//
// RATE 48000, 96000 or 192000 (default 192000), the range 20..30000 kHz by
// default, REPEATS sweeps (default 1), each reported.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "band/BandPresenter.hpp"
#include "band/BandWindow.hpp"
#include "band/PanoramaPresenter.hpp"
#include "device/sim/SimDriver.hpp"
#include "dsp/SweepPlan.hpp"
#include "receiver/PanoramaSweep.hpp"
#include "receiver/Receiver.hpp"
#include "ui/TuningPanel.hpp"

namespace {

using namespace quendal;

class NoDialog : public ui::OpenFileDialog {
public:
    void SetFileName(const std::string&) override {}
    std::string FileName() const override { return {}; }
    bool Execute() override { return false; }
};

class PrintingBox : public device::ErrorBox {
public:
    void Show(const std::string& message) override {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
};

double PerStepMs(double seconds, int steps) {
    return steps > 0 ? 1000.0 * seconds / steps : 0.0;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The band view without a screen, and this run's own settings and working folder.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toUtf8());
    QApplication application(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QDir::setCurrent(folder.path());

    const int rate = argc > 1 ? std::atoi(argv[1]) : 192000;
    receiver::PanoramaSettings range;
    if (argc > 3) {
        range.startKilohertz = std::atoi(argv[2]);
        range.stopKilohertz = std::atoi(argv[3]);
    }
    const int repeats = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
    if (rate != 48000 && rate != 96000 && rate != 192000) {
        std::fprintf(stderr, "usage: %s [48000|96000|192000 [START_KHZ STOP_KHZ [REPEATS]]]\n",
                     argv[0]);
        return 2;
    }

    device::sim::SimDriver driver;
    PrintingBox box;
    NoDialog dialog;
    ui::TuningPanel panel(driver, box, dialog, [](int) {});
    panel.Start();
    receiver::SettingsStore settings;
    receiver::Receiver receiver(panel.controller, settings, [&driver]() -> std::optional<double> {
        if (const auto frequency = driver.Board().Frequency()) {
            return frequency->Kilohertz();
        }
        return std::nullopt;
    });
    receiver::SourceSettings source = receiver.Source();
    source.kind = receiver::SourceKind::SimulatedBoard;
    source.sampleRate = rate;
    receiver.SetSource(source);
    band::BandPresenter presenter(receiver);
    presenter.Window().resize(1200, 560);
    presenter.Show();
    if (!presenter.StartSource()) {
        std::fprintf(stderr, "the simulated board's source did not start: %s\n",
                     presenter.Window().Message().toStdString().c_str());
        return 1;
    }
    QTest::qWait(500);
    presenter.Window().ShowPanorama(true);
    presenter.Panorama().View().ApplySettings(range);

    receiver::PanoramaSweep& sweep = presenter.Panorama().Sweep();
    const double captureMs = 1000.0 * static_cast<double>(dsp::SweepFftSize(rate)) / rate;
    std::printf("Window sweep %d..%d kHz at %d Hz on the simulated board (real-time pacing)\n",
                range.startKilohertz, range.stopKilohertz, rate);
    for (int run = 0; run < repeats; ++run) {
        QEventLoop loop;
        std::optional<dsp::SweepTimings> timings;
        int steps = 0;
        const auto timed = QObject::connect(
            &sweep, &receiver::PanoramaSweep::SweepTimed,
            [&](const dsp::SweepTimings& measured, int done) {
                if (timings) {
                    return;  // the next sweep, stopped before or just after its start
                }
                timings = measured;
                steps = done;
                sweep.Stop();  // the window sweeps again and again; one is measured
            });
        const auto ended = QObject::connect(&sweep, &receiver::PanoramaSweep::RunningChanged, &loop,
                                            [&loop](bool running) {
                                                if (!running) {
                                                    loop.quit();
                                                }
                                            });
        const auto said =
            QObject::connect(&sweep, &receiver::PanoramaSweep::Message, [](const QString& message) {
                std::fprintf(stderr, "  the sweep says: %s\n", message.toStdString().c_str());
            });
        QElapsedTimer wall;
        wall.start();
        if (!presenter.Panorama().Start()) {
            std::fprintf(stderr, "the sweep did not start: %s\n",
                         presenter.Window().Message().toStdString().c_str());
            return 1;
        }
        loop.exec();
        QObject::disconnect(timed);
        QObject::disconnect(ended);
        QObject::disconnect(said);
        if (!timings || steps == 0) {
            std::fprintf(stderr, "the sweep ended without its figures: %s\n",
                         presenter.Window().Message().toStdString().c_str());
            return 1;
        }
        const dsp::SweepTimings& t = *timings;
        const double floorSeconds = steps * (t.pass / steps + captureMs / 1000.0);
        std::printf("  sweep %d: %d steps in %.2f s (%.1f s from the click to the end)\n", run + 1,
                    steps, t.total, static_cast<double>(wall.elapsed()) / 1000.0);
        std::printf(
            "    per step %.2f ms: pass %.2f ms, settle %.2f ms, capture %.2f ms, processing "
            "%.2f ms (one capture at the rate: %.2f ms)\n",
            PerStepMs(t.total, steps), PerStepMs(t.pass, steps), PerStepMs(t.settle, steps),
            PerStepMs(t.capture, steps), PerStepMs(t.processing, steps), captureMs);
        std::printf("    floor steps x (pass + capture at the rate) %.2f s; total / floor %.2f\n",
                    floorSeconds, t.total / floorSeconds);
    }
    receiver.StopSource();
    return 0;
}

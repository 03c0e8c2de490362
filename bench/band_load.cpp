// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the band view's cost as a share of one core: 192 kHz stereo I/Q
// through the receiver pipeline, 30 spectra of 8192 points a second, drawn into
// a shown spectrum/waterfall view; without demodulation, with it, and with
// every tool of the receiver on.
// Then the latency from a click on the view to the board's programming pass.
// Usage: quendal_band_load [seconds per run, default 10]

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "audio/PacedSource.hpp"
#include "band/BandPresenter.hpp"
#include "band/SpectrumWaterfallView.hpp"
#include "device/sim/SimDriver.hpp"
#include "dsp/SyntheticBand.hpp"
#include "receiver/Receiver.hpp"
#include "receiver/ReceiverPipeline.hpp"
#include "ui/TuningPanel.hpp"

namespace {

using quendal::dsp::Sample;
using quendal::receiver::ReceiverPipeline;

// Used both as samples per second and as the length of the recording, so the replayed loop lasts
// exactly one second; the view's span takes the same number in hertz.
constexpr int kRate = 192000;

// CPU time of the whole process, summed over its threads, so the pipeline's work and the drawing
// both count. The result can therefore exceed one second per second of wall time.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// cpuShare is a fraction, where 1.0 is one core fully busy; main multiplies it by 100 for
// printing.
struct Load {
    double cpuShare;
    double spectraPerSecond;
    std::uint64_t overruns;  // samples the DSP thread could not take in time
};

// One second of the simulated band, rendered beforehand and replayed at the
// source's pace, so that what is measured is what a sound card's capture costs.
Load MeasurePipeline(double seconds, bool demodulate, bool everyTool = false) {
    quendal::dsp::SyntheticBand band(kRate);
    band.SetTunedKilohertz(6063.0);
    auto recording = std::make_shared<std::vector<Sample>>(kRate);
    band.Render(recording->data(), recording->size());
    // The position lives on the heap beside the recording because the source is moved into the
    // pipeline; the lambda's copies keep both alive as long as it needs them.
    auto position = std::make_shared<std::size_t>(0);
    auto source = std::make_unique<quendal::audio::PacedSource>(
        kRate, [recording, position](Sample* samples, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                samples[i] = (*recording)[*position];
                *position = (*position + 1) % recording->size();
            }
        });

    quendal::receiver::ReceiverPipeline pipeline;
    quendal::band::SpectrumWaterfallView view;
    view.resize(1000, 600);
    // The same centre as the 6063.0 kHz the band was rendered at; change the two together.
    view.SetSpan({6063000.0, kRate});
    view.SetDbRange(-120.0F, -20.0F);
    view.show();
    std::vector<float> spectrum(quendal::receiver::ReceiverPipeline::kSpectrumBins);
    int spectra = 0;
    QObject::connect(&pipeline, &quendal::receiver::ReceiverPipeline::SpectrumReady, [&] {
        // Null means there is no spectrum to take. Such a signal is not counted, so `spectra`
        // holds the spectra handed to the view, not the signals received.
        if (const float* latest = pipeline.TakeSpectrum()) {
            std::copy_n(latest, spectrum.size(), spectrum.begin());
            view.AddSpectrum(spectrum);
            ++spectra;
        }
    });
    quendal::receiver::PipelineSettings settings;
    settings.demodulate = demodulate;
    settings.demod.channelOffsetHz = 12000.0;
    settings.demod.squelch = everyTool;
    settings.demod.noiseBlanker = everyTool;
    settings.demod.noiseReduction = everyTool;
    settings.demod.autoNotch = everyTool;
    pipeline.SetSettings(settings);
    std::string error;
    if (!pipeline.Start(std::move(source), error)) {
        // A failed start yields a row of zeros; main still prints it and goes on with the next
        // run.
        std::fprintf(stderr, "cannot start: %s\n", error.c_str());
        return {0.0, 0.0, 0};
    }
    // qWait keeps the event loop running, so spectra are already being drawn here. Both starting
    // readings are taken afterwards, which leaves start-up costs out of the result.
    QTest::qWait(1000);  // settle
    const int spectraBefore = spectra;
    const double cpuBefore = ProcessCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(static_cast<int>(seconds * 1000));
    // The measured time is the divisor, since qWait may return later than asked: 2.5 CPU seconds
    // over 10.0 elapsed give a share of 0.25.
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
    // Read before Stop, so that shutting the pipeline down is not charged to the run.
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    pipeline.Stop();
    return {cpu / elapsed, (spectra - spectraBefore) / elapsed, pipeline.Overruns()};
}

// The simulated board behind a driver that notes when each pass begins.
class TimingDriver : public quendal::device::sim::SimDriver {
public:
    quendal::device::DriverStatus Open(std::int32_t index,
                                       quendal::device::DriverHandle* handle) override {
        // Only the first Open after a reset is noted; further ones leave the time as it is, so it
        // marks the beginning of the pass.
        if (!passStarted) {
            passStarted = clock.nsecsElapsed();
        }
        return SimDriver::Open(index, handle);
    }
    QElapsedTimer clock;
    std::optional<qint64> passStarted;
};

// Answers every request as if the user had cancelled, so no dialog can hold up the timing.
class NoDialog : public quendal::ui::OpenFileDialog {
public:
    void SetFileName(const std::string&) override {}
    std::string FileName() const override { return {}; }
    bool Execute() override { return false; }
};

// Errors go to stderr, since a box waiting for a click would stall the run.
class NoBox : public quendal::device::ErrorBox {
public:
    void Show(const std::string& message) override {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
};

// Median and largest time from the click's release to the start of its pass, in ms.
std::pair<double, double> MeasureClickToPass(int clicks) {
    QTemporaryDir folder;
    // Done before the panel and the settings store exist, so that they start with settings in the
    // temporary folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QDir::setCurrent(folder.path());
    TimingDriver driver;
    NoBox box;
    NoDialog dialog;
    quendal::ui::TuningPanel panel(driver, box, dialog, [](int) {});
    panel.Start();
    quendal::receiver::SettingsStore settings;
    quendal::receiver::Receiver receiver(panel.controller, settings);
    quendal::band::BandPresenter presenter(receiver);
    presenter.Window().resize(1000, 640);
    presenter.Show();
    QTest::qWait(1000);
    auto& view = presenter.Window().View();
    std::vector<double> latencies;
    driver.clock.start();
    for (int i = 0; i < clicks; ++i) {
        // Even clicks go 20 kHz below the current centre and odd ones 20 kHz above, so retuning
        // swings to and fro instead of drifting away.
        const double hz = receiver.CentreHz() + ((i % 2) != 0 ? 20000.0 : -20000.0);
        const QPoint at(static_cast<int>(view.WidgetXAtFrequency(hz)),
                        view.WaterfallArea().center().y());
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(30);
        // Cleared after the press has been held and before the release, so an Open during the
        // press is not mistaken for the answer, and one made within mouseRelease itself is still
        // caught.
        driver.passStarted.reset();
        const qint64 released = driver.clock.nsecsElapsed();
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, at);
        QElapsedTimer wait;
        wait.start();
        // Polling in 1 ms steps does not coarsen the result, because Open takes the time itself.
        // The 2 s limit keeps a click without a pass from hanging the run.
        while (!driver.passStarted && wait.elapsed() < 2000) {
            QTest::qWait(1);
        }
        // A click that timed out is left out, so the median and the largest cover answered clicks
        // only.
        if (driver.passStarted) {
            latencies.push_back(static_cast<double>(*driver.passStarted - released) * 1e-6);
        }
        QTest::qWait(100);
    }
    if (latencies.empty()) {
        return {0.0, 0.0};
    }
    std::sort(latencies.begin(), latencies.end());
    // The upper median for an even count: with 40 latencies it is index 20, the 21st smallest.
    return {latencies[latencies.size() / 2], latencies.back()};
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Text that is not a number reads as 0 and is raised to the minimum of 1 second, as is 0.5.
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    const Load display = MeasurePipeline(seconds, false);
    std::printf(
        "capture + FFT + drawing, 192 kHz, 8192 points: %.1f %% of one core (%.1f spectra/s, "
        "%llu overruns)\n",
        display.cpuShare * 100.0, display.spectraPerSecond,
        static_cast<unsigned long long>(display.overruns));
    const Load whole = MeasurePipeline(seconds, true);
    std::printf(
        "the whole chain with demodulation:             %.1f %% of one core (%.1f spectra/s, "
        "%llu overruns)\n",
        whole.cpuShare * 100.0, whole.spectraPerSecond,
        static_cast<unsigned long long>(whole.overruns));
    const Load tools = MeasurePipeline(seconds, true, true);
    std::printf(
        "the whole chain with squelch, NB, NR and ANF:  %.1f %% of one core (%.1f spectra/s)\n",
        tools.cpuShare * 100.0, tools.spectraPerSecond);
    const auto [median, largest] = MeasureClickToPass(40);
    std::printf("click to programming pass: median %.2f ms, largest %.2f ms\n", median, largest);
    return 0;
}

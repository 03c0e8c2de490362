/*
 * Joins the band window, the receiver pipeline and the panel's controller. Tuning done in the view
 * is queued on the controller, and the controller's subscription brings tuning changes back
 * through FollowTuning, which moves the view, the simulated band and the demodulator's channel.
 * Edits in the window and changes of the receiver's settings both end in ApplyBandSettings, which
 * hands the pipeline one complete set of settings. StartSource and StopSource handle the source
 * and the audio output together, but an output that fails leaves the source running.
 */
#include "band/BandStation.hpp"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/AudioDevices.hpp"
#include "audio/PacedSource.hpp"
#include "audio/SoundCardSource.hpp"
#include "band/ReceiverPipeline.hpp"
#include "dsp/IqFileName.hpp"
#include "dsp/SyntheticBand.hpp"
#include "dsp/WavIq.hpp"

namespace quendal::band {
namespace {

// A click this close to a carrier lands on it.
constexpr double kSnapPixels = 3.0;
constexpr double kCarrierAboveMeanDb = 10.0;

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// The receiver's settings are loaded before the window is built on them, and the window gets its
// stored settings before its signals are connected, so that loading does not write the file again.
// The two calls at the end fetch what no signal has told yet: the devices and the present tuning.
BandStation::BandStation(ui::PanelController& controller, BoardFrequency boardKHz, QObject* parent)
    : QObject(parent),
      controller_(controller),
      boardKHz_(std::move(boardKHz)),
      settings_(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quendal"),
                QStringLiteral("quendal-sdr")),
      pipeline_(std::make_unique<ReceiverPipeline>()) {
    receiver_.Load(settings_);
    const BandSettings band = LoadBandSettings(settings_);
    // Kept apart, as SaveSettings overwrites the stored flag with the window's visibility at that
    // moment.
    wasOpen_ = band.open;
    window_ = std::make_unique<BandWindow>(receiver_);
    // Only the panel's window ends the program when it closes.
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    window_->ApplySettings(band);
    window_->resize(band.size);

    SpectrumWaterfallView& view = window_->View();
    connect(&view, &SpectrumWaterfallView::FrequencyChosen, this, &BandStation::TuneTo);
    connect(&view, &SpectrumWaterfallView::TuningStepped, this, &BandStation::StepTuning);
    connect(&receiver_, &ReceiverSettings::Changed, this, [this] { FollowReceiver(); });
    connect(window_.get(), &BandWindow::SettingsChanged, this, [this] {
        ApplyBandSettings();
        // Another output device is taken at once; the source's settings at the next Start.
        if (pipeline_->Running() && window_->Settings().playbackDevice != outputDevice_) {
            // Cleared before the output is opened, so that a failure reported by OpenOutput stays
            // on show.
            window_->ClearMessage();
            OpenOutput();
        }
        SaveSettings();
    });
    connect(window_.get(), &BandWindow::StartRequested, this, [this] { StartSource(); });
    connect(window_.get(), &BandWindow::StopRequested, this, [this] { StopSource(); });
    connect(window_.get(), &BandWindow::RecordRequested, this,
            [this](bool on) { ToggleRecording(on); });
    connect(window_.get(), &BandWindow::DevicesRefreshRequested, this,
            [this] { RefreshDevices(); });
    connect(window_.get(), &BandWindow::Closed, this, [this] {
        StopSource();
        SaveSettings();
    });
    connect(pipeline_.get(), &ReceiverPipeline::SpectrumReady, this, [this] { ShowSpectrum(); });
    // A source or output that fails is let go, so that Start can try it again
    // (a device that is back); the panel and, without audio, the display go on.
    connect(pipeline_.get(), &ReceiverPipeline::SourceFailed, this, [this](const QString& message) {
        StopSource();
        window_->ShowMessage(message);
    });
    connect(pipeline_.get(), &ReceiverPipeline::OutputFailed, this, [this](const QString& message) {
        pipeline_->CloseOutput();
        window_->ShowMessage(QStringLiteral("No audio: %1").arg(message));
    });
    connect(pipeline_.get(), &ReceiverPipeline::RecordingFailed, this,
            [this](const QString& message) {
                pipeline_->StopRecording();
                window_->SetRecording(false);
                window_->ShowMessage(message);
            });

    subscription_ = controller_.Subscribe([this] { FollowTuning(); });
    RefreshDevices();
    FollowTuning();
}

// The settings are read from the window, so they are saved while it still exists; the pipeline
// stops before the members are destroyed.
BandStation::~BandStation() {
    SaveSettings();
    pipeline_->Stop();
}

// The button and the shortcut are children of the panel's window, which deletes them. Their
// connections have this station as context and end with it.
QPushButton* BandStation::AddPanelButton(QWidget& panelWindow) {
    auto* button = new QPushButton(QStringLiteral("Band"), &panelWindow);
    button->setObjectName(QStringLiteral("BandView"));
    button->setGeometry(232, 264, 48, 25);
    button->setAutoDefault(false);
    button->setToolTip(QStringLiteral("Spectrum and waterfall of the band (Ctrl+B)"));
    // A child added to a parent that is already visible stays hidden until it is shown.
    button->show();
    connect(button, &QPushButton::clicked, this, [this] { Show(); });
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_B), &panelWindow);
    connect(shortcut, &QShortcut::activated, this, [this] { Show(); });
    return button;
}

// Also serves a window that is already up: it comes to the front and a running source is left
// alone. Saving comes after show(), so that the open flag is stored as true.
void BandStation::Show() {
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (!pipeline_->Running()) {
        StartSource();
    }
    SaveSettings();
}

// The panel's figure serves both when no function was given and when the function has no answer at
// the moment.
double BandStation::CentreHz() const {
    if (boardKHz_) {
        if (const std::optional<double> kHz = boardKHz_()) {
            return *kHz * 1000.0;
        }
    }
    return controller_.TunedKHz() * 1000.0;
}

// With the centre at 7050000 Hz, an offset of 2 kHz and a fine tuning of -150 Hz, the dial is at
// 7051850 Hz.
double BandStation::DialHz() const {
    return CentreHz() + controller_.OffsetKHz() * 1000.0 + receiver_.FineTuneHz();
}

double BandStation::OnNearestCarrier(double hz) const {
    const Mode mode = receiver_.CurrentMode();
    if (mode != Mode::AM && mode != Mode::CW) {
        return hz;
    }
    const SpectrumWaterfallView& view = window_->View();
    // A span of 96000 Hz on 960 pixels is 100 Hz a pixel, so a click reaches 300 Hz to either
    // side. The maximum keeps a view of no width from dividing by zero.
    const double pixelHz = view.Span().sampleRateHz / std::max(view.width(), 1);
    return NearestCarrierHz(latest_, view.Span(), hz, kSnapPixels * pixelHz, kCarrierAboveMeanDb);
}

// The carrier is looked up at once, in the spectrum the operator clicked on; the tuning waits
// until the controller is idle.
void BandStation::TuneTo(double clickedHz) {
    const double hz = OnNearestCarrier(clickedHz);
    // Queued work may outlive a station closed in the meantime.
    controller_.WhenIdle([this, self = QPointer<BandStation>(this), hz] {
        if (!self) {
            return;
        }
        // A click at 7051620 Hz asks for 7052 kHz. If the board then sits exactly there, the rest
        // is -380 Hz and goes into the fine tuning.
        const auto dialKHz = static_cast<std::int32_t>(std::lround(hz / 1000.0));
        // When the dial cannot be moved, the fine tuning must stay too, or the receiver would
        // shift by a rest that belongs to another frequency.
        if (!controller_.TuneDial(dialKHz, ui::Origin::Operator).Succeeded()) {
            return;
        }
        // The rest, against what the board is now tuned to, so the click lands to the hertz.
        const double rest = hz - (CentreHz() + controller_.OffsetKHz() * 1000.0);
        receiver_.SetFineTuneHz(static_cast<int>(std::lround(rest)));
    });
}

void BandStation::StepTuning(int deltaKHz) {
    controller_.WhenIdle([this, self = QPointer<BandStation>(this), deltaKHz] {
        if (self) {
            controller_.StepTuning(deltaKHz, ui::Origin::Operator);
        }
    });
}

// The span takes the pipeline's rate once it reports one, because a WAV file brings its own; until
// then the rate chosen in the window stands in.
void BandStation::FollowTuning() {
    const double centre = CentreHz();
    window_->View().SetSpan({centre, static_cast<double>(pipeline_->SampleRate() > 0
                                                             ? pipeline_->SampleRate()
                                                             : window_->Settings().sampleRate)});
    window_->SetDialReadout(DialHz());
    if (band_) {
        band_->SetTunedKilohertz(centre / 1000.0);
    }
    FollowReceiver();
}

// The readout is set here as well, since fine tuning is kept in the receiver's settings and moves
// the dial without any change at the controller.
void BandStation::FollowReceiver() {
    window_->SetDialReadout(DialHz());
    ApplyBandSettings();
}

// Builds the settings anew each time instead of patching the last ones, so a new pipeline setting
// has to be filled in here or it stays at its default.
void BandStation::ApplyBandSettings() {
    const BandSettings& band = window_->Settings();
    PipelineSettings settings;
    settings.swapIq = band.swapIq;
    settings.removeDc = band.removeDc;
    settings.gainBalanceDb = band.gainBalanceDb;
    settings.phaseBalanceDegrees = band.phaseBalanceDegrees;
    settings.autoBalance = band.autoBalance;
    settings.averaging = band.averaging;
    settings.demod.mode = receiver_.CurrentMode();
    settings.demod.filterWidthHz = receiver_.PassbandHz();
    // The number is carried over as it is, so both enumerations must give their values the same
    // numbers.
    settings.demod.agc = static_cast<dsp::AgcMode>(receiver_.CurrentAgc());
    settings.demod.volume = static_cast<float>(receiver_.VolumePercent()) / 100.0F;
    settings.demod.muted = receiver_.Muted();
    settings.demod.cwPitchHz = receiver_.CwPitchHz();
    // The centre cancels out: an offset of 2 kHz with -150 Hz of fine tuning leaves 1850 Hz.
    settings.demod.channelOffsetHz = DialHz() - CentreHz();
    pipeline_->SetSettings(settings);
}

// The spectrum is copied into latest_, because later clicks are matched against it. With no
// spectrum to take, the view and latest_ stay as they were, while the counters are still
// refreshed.
void BandStation::ShowSpectrum() {
    if (const float* spectrum = pipeline_->TakeSpectrum()) {
        latest_.assign(spectrum, spectrum + ReceiverPipeline::kSpectrumBins);
        window_->View().AddSpectrum(latest_);
    }
    // The automatic estimate shows in the manual controls, once a second.
    if (window_->Settings().autoBalance &&
        ++spectraSinceEstimate_ >= ReceiverPipeline::kSpectraPerSecond) {
        spectraSinceEstimate_ = 0;
        const dsp::IqImbalance estimate = pipeline_->EstimatedBalance();
        // A gain of 1.0 shows as 0 dB. The lower limit of 1e-6 keeps the logarithm finite and
        // shows as -120 dB.
        window_->ShowEstimatedBalance(20.0 * std::log10(std::max(estimate.gain, 1e-6F)),
                                      estimate.phaseDegrees);
    }
    window_->SetCounters(pipeline_->OutputUnderruns(),
                         pipeline_->OutputOverruns() + pipeline_->Overruns());
}

// Stops whatever runs first, so it also serves as a restart. A failed start leaves the window
// marked as not running, with the reason in its message.
bool BandStation::StartSource() {
    StopSource();
    const BandSettings& band = window_->Settings();
    std::unique_ptr<audio::IqSource> source;
    std::string error;
    switch (band.source) {
        case SourceKind::SimulatedBoard: {
            // The callback holds its own share of the band, so the band lives as long as its
            // source even after band_ is replaced.
            band_ = std::make_shared<dsp::SyntheticBand>(band.sampleRate);
            band_->SetTunedKilohertz(CentreHz() / 1000.0);
            source = std::make_unique<audio::PacedSource>(
                band.sampleRate, [synthetic = band_](dsp::Sample* samples, std::size_t count) {
                    synthetic->Render(samples, count);
                });
            break;
        }
        case SourceKind::WavFile: {
            auto reader = std::make_shared<dsp::WavIqReader>();
            if (!reader->Open(QFile::encodeName(band.wavFile).toStdString(), error)) {
                window_->ShowMessage(FromStd(error));
                window_->SetRunning(false);
                return false;
            }
            // Paced by the file's own rate, not by the one chosen in the window. After this case
            // the callback is what keeps the reader alive.
            source = std::make_unique<audio::PacedSource>(
                reader->SampleRate(), [reader](dsp::Sample* samples, std::size_t count) {
                    // A read error leaves silence; the file is tried again on the next block.
                    std::string readError;
                    reader->Read(samples, count, readError);
                });
            break;
        }
        case SourceKind::SoundCard: {
            audio::CaptureSettings capture;
            capture.deviceId = band.captureDevice.isEmpty() ? std::string("default")
                                                            : band.captureDevice.toStdString();
            capture.sampleRate = band.sampleRate;
            capture.format = static_cast<audio::SampleFormat>(band.format);
            source = std::make_unique<audio::SoundCardSource>(capture);
            break;
        }
    }
    if (!pipeline_->Start(std::move(source), error)) {
        window_->ShowMessage(FromStd(error));
        window_->SetRunning(false);
        return false;
    }
    // Done before OpenOutput, whose own message must survive a successful start.
    window_->ClearMessage();
    OpenOutput();
    window_->SetRunning(true);
    // Needed after the start, when the pipeline can tell the rate that sets the width of the view.
    FollowTuning();
    emit SourceStarted();
    return true;
}

void BandStation::OpenOutput() {
    // Noted even if opening fails, so that later edits of other settings do not try the same
    // device again.
    outputDevice_ = window_->Settings().playbackDevice;
    std::string error;
    if (!pipeline_->OpenOutput(outputDevice_.toStdString(), error)) {
        window_->ShowMessage(QStringLiteral("No audio: %1").arg(FromStd(error)));
    }
}

void BandStation::StopSource() {
    pipeline_->Stop();
    pipeline_->CloseOutput();
    window_->SetRunning(false);
    window_->SetRecording(false);
}

// The lists go to the window whole; it puts the remembered device back in each, present or not.
void BandStation::RefreshDevices() {
    std::vector<DeviceEntry> capture;
    for (const audio::AudioDevice& device : audio::CaptureDevices()) {
        capture.push_back({FromStd(device.id), FromStd(device.description)});
    }
    window_->SetCaptureDevices(capture);
    std::vector<DeviceEntry> playback;
    for (const audio::AudioDevice& device : audio::PlaybackDevices()) {
        playback.push_back({FromStd(device.id), FromStd(device.description)});
    }
    window_->SetPlaybackDevices(playback);
}

// The button has already flipped when this runs, so each refusal has to put it back with
// SetRecording(false).
void BandStation::ToggleRecording(bool on) {
    if (!on) {
        pipeline_->StopRecording();
        window_->SetRecording(false);
        return;
    }
    if (!pipeline_->Running()) {
        window_->ShowMessage(QStringLiteral("Start a source before recording."));
        window_->SetRecording(false);
        return;
    }
    QString folder = window_->Settings().recordFolder;
    // The fallback is used for this recording and is not written into the settings.
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    }
    QDir().mkpath(folder);
    const std::string name = dsp::IqFileName(std::chrono::system_clock::now(),
                                             static_cast<std::int64_t>(std::llround(CentreHz())),
                                             pipeline_->SampleRate());
    const QString path = QDir(folder).filePath(FromStd(name));
    std::string error;
    if (!pipeline_->StartRecording(QFile::encodeName(path).toStdString(), error)) {
        window_->ShowMessage(FromStd(error));
        window_->SetRecording(false);
        return;
    }
    window_->ShowMessage(QStringLiteral("Recording to %1").arg(path));
    window_->SetRecording(true);
}

// Works on a copy, so the open flag goes to the file without changing the window's settings. The
// sync writes at once instead of waiting for the event loop.
void BandStation::SaveSettings() {
    BandSettings band = window_->Settings();
    band.open = window_->isVisible();
    SaveBandSettings(settings_, band);
    receiver_.Save(settings_);
    settings_.sync();
}

}  // namespace quendal::band

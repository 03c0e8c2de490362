/*
 * Ties the receiver to the band window: the window's requests become calls on the receiver, and
 * the receiver's signals update the window. Each SpectrumReady drives the drawing, the counters
 * and the meter, and leaves the newest spectrum in latest_, which a click in the view is later
 * snapped against. Tuning waits until the receiver is idle, and refusals appear as messages in the
 * window. Settings are gathered only when the store calls back, so that callback must be
 * registered while the window exists and released before it goes.
 */
#include "band/BandPresenter.hpp"

#include <algorithm>
#include <cmath>

#include "band/CarrierSnap.hpp"
#include "band/PanelBandButton.hpp"
#include "band/WindowPlacement.hpp"
#include "receiver/ReceiverPipeline.hpp"

namespace quendal::band {
namespace {

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// The loaded settings are applied before the signals are connected, so restoring them does not
// count as an edit by the operator. The window comes before the presenters that take a reference
// to it.
BandPresenter::BandPresenter(receiver::Receiver& receiver, QObject* parent)
    : QObject(parent), receiver_(receiver) {
    receiver::SettingsStore& store = receiver_.Store();
    BandSettings band = LoadBandSettings(store.Values());
    // The receiver's source replaces whatever was loaded with the band settings, so the window
    // starts from what the receiver really uses.
    band.source = receiver_.Source();
    wasOpen_ = band.open;
    position_ = band.position;
    window_ = std::make_unique<BandWindow>(receiver_);
    // Only the panel's window ends the program when it closes.
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    window_->ApplySettings(band);
    window_->resize(band.size);
    receiver_.SetSpectrumAveraging(band.averaging);
    panorama_ = std::make_unique<PanoramaPresenter>(receiver_, *window_);
    // Goes straight to Tune: a frequency from the panorama is not snapped to a carrier, unlike a
    // click in the view, which passes through TuneTo.
    connect(panorama_.get(), &PanoramaPresenter::TuneRequested, this, &BandPresenter::Tune);

    SpectrumWaterfallView& view = window_->View();
    connect(&view, &SpectrumWaterfallView::FrequencyChosen, this, &BandPresenter::TuneTo);
    connect(&view, &SpectrumWaterfallView::TuningStepped, this, &BandPresenter::StepTuning);
    connect(&receiver_, &receiver::Receiver::Changed, this, [this] { FollowReceiver(); });
    connect(&receiver_, &receiver::Receiver::Problem, window_.get(), &BandWindow::ShowMessage);
    connect(&receiver_, &receiver::Receiver::RunningChanged, window_.get(),
            &BandWindow::SetRunning);
    connect(&receiver_, &receiver::Receiver::RecordingStopped, this,
            [this] { window_->SetRecording(false); });
    // The signal does not say which setting changed, so the source and the averaging are both
    // handed on each time.
    connect(window_.get(), &BandWindow::SettingsChanged, this, [this] {
        receiver_.SetSource(window_->Settings().source);
        receiver_.SetSpectrumAveraging(window_->Settings().averaging);
        SaveSettings();
    });
    connect(window_.get(), &BandWindow::FineOffsetRequested, this,
            [this](double hz) { receiver_.SetFineOffsetHz(hz); });
    connect(window_.get(), &BandWindow::CalibrationRequested, this,
            [this](double knownDbm) { receiver_.CalibrateMeter(knownDbm); });
    connect(window_.get(), &BandWindow::StartRequested, this, [this] { StartSource(); });
    connect(window_.get(), &BandWindow::StopRequested, this, [this] { StopSource(); });
    connect(window_.get(), &BandWindow::RecordRequested, this,
            [this](bool on) { ToggleRecording(on); });
    connect(window_.get(), &BandWindow::Closed, this, [this] {
        StopSource();
        SaveSettings();
        receiver_.Store().Flush();
    });
    // The signal carries no data; ShowSpectrum fetches it. With this object as the context, a
    // signal from another thread is queued to the thread this object lives in.
    connect(&receiver_.Pipeline(), &receiver::ReceiverPipeline::SpectrumReady, this,
            [this] { ShowSpectrum(); });
    ConnectDeviceLists(devices_, *window_);
    FollowReceiver();
    operating_ = std::make_unique<OperatingPresenter>(receiver_, *window_);
    subReceiver_ = new SubReceiverPresenter(receiver_, *window_);
    // The callback reads the window, so it is registered once that is set up. The destructor
    // releases it under the same key, this.
    store.Keep(this, [this](QSettings& settings) { PutSettings(settings); });
}

// The save is asked for while the callback is still registered. Release must come before the
// members go, since PutSettings reads the window.
BandPresenter::~BandPresenter() {
    SaveSettings();
    receiver_.Store().Release(this);
}

QPushButton* BandPresenter::AddPanelButton(QWidget& panelWindow) {
    panelWindow_ = &panelWindow;
    auto* entry = new PanelBandButton(panelWindow, this);
    connect(entry, &PanelBandButton::Requested, this, &BandPresenter::Show);
    return entry->Button();
}

// Placement happens at the first call only, so a window moved by the operator reopens where it
// was. Saving comes after show() because PutSettings records whether the window is visible.
void BandPresenter::Show() {
    devices_.ListOnce();
    if (!placed_) {
        PlaceWindow(*window_, panelWindow_, position_);
        placed_ = true;
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (!receiver_.Running()) {
        StartSource();
    }
    SaveSettings();
}

void BandPresenter::TuneTo(double clickedHz) {
    const SpectrumWaterfallView& view = window_->View();
    Tune(SnapClickToCarrier(clickedHz, receiver_.Settings().CurrentMode(), latest_, view.Span(),
                            view.width()));
}

// Hands on a difference, 5 becoming 5000.0 Hz, and not a target frequency, so the dial is not read
// here before the queued work runs.
void BandPresenter::StepTuning(int deltaKHz) {
    // Queued work may outlive a presenter closed in the meantime.
    receiver_.WhenIdle([this, self = QPointer<BandPresenter>(this), deltaKHz] {
        if (!self) {
            return;
        }
        const receiver::TuneOutcome outcome =
            receiver_.StepDial(deltaKHz * 1000.0, ui::Origin::Operator);
        // Only these two outcomes are reported here; others pass without a message.
        if (outcome.status == receiver::TuneStatus::OutOfRange ||
            outcome.status == receiver::TuneStatus::Busy) {
            window_->ShowMessage(FromStd(outcome.message));
        }
    });
}

void BandPresenter::Tune(double hz) {
    receiver_.WhenIdle([this, self = QPointer<BandPresenter>(this), hz] {
        if (!self) {
            return;
        }
        const receiver::TuneOutcome outcome = receiver_.TuneToHz(hz, ui::Origin::Operator);
        if (outcome.status == receiver::TuneStatus::OutOfRange ||
            outcome.status == receiver::TuneStatus::Busy) {
            window_->ShowMessage(FromStd(outcome.message));
        }
    });
}

void BandPresenter::FollowReceiver() {
    // Complex samples cover a band as wide as their rate: at 96000 a second the view reaches 48
    // kHz to either side of the centre.
    window_->View().SetSpan({receiver_.CentreHz(), static_cast<double>(receiver_.SampleRate())});
    window_->SetDialReadout(receiver_.DialHz());
    window_->SetFineOffsetLimit(static_cast<int>(receiver_.FineOffsetLimitHz()));
    window_->ShowRunningFormat(receiver_.RunningFormat());
}

void BandPresenter::ShowSpectrum() {
    receiver::ReceiverPipeline& pipeline = receiver_.Pipeline();
    if (const float* spectrum = pipeline.TakeSpectrum()) {
        // Copied, since TuneTo needs the values after this call, whatever the pipeline does with
        // its buffer. The zoomed spectrum is asked for only when the pipeline has none.
        latest_.assign(spectrum, spectrum + receiver::ReceiverPipeline::kSpectrumBins);
        window_->View().AddSpectrum(latest_);
    } else if (const std::span<const float> zoomed = operating_->TakeZoomedSpectrum();
               !zoomed.empty()) {
        latest_.assign(zoomed.begin(), zoomed.end());
        window_->View().AddSpectrum(latest_);
    }
    // The automatic estimate shows in the manual controls, once a second.
    if (receiver_.Source().autoBalance &&
        ++spectraSinceEstimate_ >= receiver::ReceiverPipeline::kSpectraPerSecond) {
        // Counts calls, not time, and only while automatic balance is on; switched off, the count
        // stands where it was.
        spectraSinceEstimate_ = 0;
        const dsp::IqImbalance estimate = pipeline.EstimatedBalance();
        // Gain as decibels: 1.0 gives 0 dB. The floor of 1e-6 keeps the logarithm finite, so a
        // gain of zero shows as -120 dB.
        window_->ShowEstimatedBalance(20.0 * std::log10(std::max(estimate.gain, 1e-6F)),
                                      estimate.phaseDegrees);
    }
    window_->SetCounters(pipeline.OutputUnderruns(),
                         pipeline.OutputOverruns() + pipeline.Overruns());
    ShowMeter();
}

// With the spectra, 30 times a second: as often as an S-meter's needle moves.
void BandPresenter::ShowMeter() {
    // Seconds since the last reading, 33 ms giving 0.033; the first call has no earlier one and
    // passes 0. The start() below sets the clock going for that first call.
    const double elapsed = meterClock_.isValid() ? meterClock_.restart() / 1000.0 : 0.0;
    meterClock_.start();
    const bool calibrated = receiver_.MeterCalibrated();
    // The level in squelch units goes along only while the meter is uncalibrated. S9 is worked out
    // from the dial at each reading, so it follows a retune.
    window_->Meter().ShowReading(
        receiver_.SignalDbm(),
        calibrated ? std::nullopt : std::optional<double>(receiver_.SquelchUnitsLevelDb()),
        dsp::S9Dbm(receiver_.DialHz()), elapsed);
    window_->SetMeterCalibrated(calibrated);
}

bool BandPresenter::StartSource() {
    receiver_.SetSource(window_->Settings().source);
    // Cleared before the start, so that a problem reported by the start itself stays on show.
    window_->ClearMessage();
    // The window follows RunningChanged: a sound card may still be opening.
    return receiver_.StartSource();
}

void BandPresenter::StopSource() {
    receiver_.StopSource();
    window_->SetRunning(false);
    window_->SetRecording(false);
}

void BandPresenter::ToggleRecording(bool on) {
    if (!on) {
        receiver_.StopIqRecording();
        window_->SetRecording(false);
        return;
    }
    QString path;
    // The window's recording state follows the outcome and not the request: a failed start sets it
    // back to off. The path is used only after success.
    if (!receiver_.StartIqRecording(window_->Settings().source.recordFolder, &path)) {
        window_->SetRecording(false);
        return;
    }
    window_->ShowMessage(QStringLiteral("Recording to %1").arg(path));
    window_->SetRecording(true);
}

void BandPresenter::SaveSettings() {
    receiver_.Store().SaveSoon();
}

void BandPresenter::PutSettings(QSettings& settings) const {
    BandSettings band = window_->Settings();
    band.open = window_->isVisible();
    // Until the first Show places the window, its own position means nothing, so the loaded one is
    // written back. A session that never opens the band thus keeps the stored place.
    band.position = placed_ ? std::optional<QPoint>(window_->pos()) : position_;
    SaveBandSettings(settings, band);
}

}  // namespace quendal::band

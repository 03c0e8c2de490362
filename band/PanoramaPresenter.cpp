// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/PanoramaPresenter.hpp"

#include <QCoreApplication>
#include <algorithm>

#include "band/BandWindow.hpp"
#include "band/FrequencyAxis.hpp"
#include "operating/BandPlan.hpp"

namespace quendal::band {
namespace {

// A click this close to a carrier lands on it: a pixel of the panorama spans
// many bins, so the click alone could not reach a station to the hertz.
constexpr double kSnapPixels = 4.0;
constexpr double kCarrierAboveMeanDb = 10.0;
// The band plan's region until the operator can choose it.
constexpr int kDefaultRegion = 1;
const QString kRegionKey = QStringLiteral("bandplan/region");

}  // namespace

PanoramaPresenter::PanoramaPresenter(receiver::Receiver& receiver, BandWindow& window,
                                     QObject* parent)
    : QObject(parent),
      receiver_(receiver),
      window_(window),
      view_(new PanoramaView(&window)),
      sweep_(receiver) {
    window_.SetPanoramaPage(view_);
    receiver::SettingsStore& store = receiver_.Store();
    const receiver::PanoramaSettings loaded = receiver::LoadPanoramaSettings(store.Values());
    view_->ApplySettings(loaded);
    // The settings hold kilohertz and the plot takes hertz, so 7000 in the box becomes 7,000,000
    // here.
    view_->Plot().SetRange(1000.0 * loaded.startKilohertz, 1000.0 * loaded.stopKilohertz);
    LoadBandPlan();

    // The callback captures this and reads the view whenever the store writes its settings, so the
    // destructor has to release it.
    store.Keep(this, [this](QSettings& settings) {
        receiver::SavePanoramaSettings(settings, view_->Settings());
    });
    connect(view_, &PanoramaView::SettingsEdited, &store, &receiver::SettingsStore::SaveSoon);
    connect(view_, &PanoramaView::StartRequested, this, [this] { Start(); });
    connect(view_, &PanoramaView::StopRequested, &sweep_, &receiver::PanoramaSweep::Stop);
    connect(view_, &PanoramaView::BackRequested, this, [this] { window_.ShowPanorama(false); });
    // The click is moved to a carrier first; ChooseFrequency then tunes to exactly what it is
    // given.
    connect(&view_->Plot(), &PanoramaPlot::FrequencyChosen, this,
            [this](double hz) { ChooseFrequency(OnNearestCarrier(hz)); });
    connect(&sweep_, &receiver::PanoramaSweep::Progress, view_, &PanoramaView::SetProgress);
    connect(&sweep_, &receiver::PanoramaSweep::StepMeasured, &view_->Plot(),
            &PanoramaPlot::AddStretch);
    connect(&sweep_, &receiver::PanoramaSweep::PanoramaReady, &view_->Plot(),
            &PanoramaPlot::AddPanorama);
    connect(&sweep_, &receiver::PanoramaSweep::RunningChanged, view_, &PanoramaView::SetRunning);
    connect(&sweep_, &receiver::PanoramaSweep::Message, &window_, &BandWindow::ShowMessage);
    // Changed may come for reasons other than tuning; SetDial ignores an unchanged frequency, so
    // those cost no repaint.
    connect(&receiver_, &receiver::Receiver::Changed, this,
            [this] { view_->Plot().SetDial(receiver_.DialHz()); });
    view_->Plot().SetDial(receiver_.DialHz());
}

PanoramaPresenter::~PanoramaPresenter() {
    receiver_.Store().Release(this);
}

bool PanoramaPresenter::Start() {
    // Read once, so that the sweep and the plot's range work from the same values.
    const receiver::PanoramaSettings settings = view_->Settings();
    // Cleared before the sweep starts, because a message the sweep sends while starting goes to
    // the same place and must stay readable.
    window_.ClearMessage();
    receiver_.Store().SaveSoon();
    if (!sweep_.Start(settings)) {
        return false;
    }
    // Reached after a successful start, so a refused one leaves the old picture and progress
    // standing.
    view_->Plot().SetRange(1000.0 * settings.startKilohertz, 1000.0 * settings.stopKilohertz);
    view_->SetProgress(0, static_cast<int>(sweep_.PlannedSteps()));
    return true;
}

double PanoramaPresenter::OnNearestCarrier(double hz) const {
    const dsp::Panorama& latest = view_->Plot().Latest();
    if (latest.Size() == 0) {
        return hz;
    }
    // With 1000 bins of 100 Hz from 1,000,000 Hz the width is 100,000 Hz and the span's centre
    // 1,050,000 Hz.
    const double widthHz = latest.binHz * static_cast<double>(latest.Size());
    // The panorama's grid as a spectrum: bin 0 at centre - width/2.
    const FrequencySpan span{latest.firstHz + widthHz / 2.0, widthHz};
    const PanoramaPlot& plot = view_->Plot();
    // The reach follows the plot's scale: 30 MHz across 1000 pixels is 30 kHz a pixel, so four
    // pixels allow 120 kHz. The lower bound of 1 keeps a plot without width from dividing by zero.
    const double pixelHz = (plot.LastHz() - plot.FirstHz()) / std::max(plot.width(), 1);
    return NearestCarrierHz(latest.levelDb, span, hz, kSnapPixels * pixelHz, kCarrierAboveMeanDb);
}

void PanoramaPresenter::ChooseFrequency(double hz) {
    window_.ShowPanorama(false);
    // The two ways exclude each other: a running sweep is told the frequency itself, and
    // TuneRequested goes out when none runs.
    if (sweep_.Running()) {
        sweep_.StopAndTuneTo(hz);
        return;
    }
    emit TuneRequested(hz);
}

void PanoramaPresenter::LoadBandPlan() {
    operating::DiskDataFiles files;
    const operating::LoadedBandPlan loaded = operating::LoadBandPlan(
        files, operating::FindShippedBandPlan(QCoreApplication::applicationDirPath().toStdString()),
        operating::UserBandPlanPath());
    const int region = receiver_.Store().Values().value(kRegionKey, kDefaultRegion).toInt();
    // Segments are fetched for all the sweep can cover, not the present range, so a new range
    // needs no reload; the plot skips those outside it. The LL factor makes the product in hertz
    // at least 64 bits wide.
    view_->Plot().SetBandSegments(loaded.plan.Overlapping(
        1000LL * dsp::kSweepLowestKilohertz, 1000LL * dsp::kSweepHighestKilohertz, region));
}

}  // namespace quendal::band

// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/SubReceiverPresenter.hpp"

#include <cmath>

#include "operating/TypedFrequency.hpp"
#include "receiver/ReceiverPipeline.hpp"

namespace quendal::band {

// Joins the sub-receiver's panel, its marker in the spectrum and its meter to the receiver, which
// holds the state. Operator actions become calls on the receiver; its Changed signal then runs
// FollowReceiver, which reads the state back and updates panel and marker, so changes made
// elsewhere arrive by the same path. Show emits no signals of its own, which keeps that path from
// looping. The meter follows the spectra instead of Changed. The window is the QObject parent and
// so deletes this object.
SubReceiverPresenter::SubReceiverPresenter(receiver::Receiver& receiver, BandWindow& window)
    : QObject(&window), receiver_(receiver), window_(window), panel_(new SubReceiverPanel) {
    window_.AddPage(panel_, QStringLiteral("Sub-receiver"));
    window_.AddBesideMeter(panel_->Readings());

    connect(&window_.View(), &SpectrumWaterfallView::SubReceiverChosen, this,
            &SubReceiverPresenter::Tune);
    connect(panel_, &SubReceiverPanel::SwitchRequested, this, [this](bool on) {
        if (!on) {
            // Switching on goes through SetSubReceiverMode, with the receiver's own mode and 0 for
            // the width. The check keeps a sub-receiver that is already on from losing its mode
            // and filter to those.
            receiver_.SwitchSubReceiverOff();
        } else if (!receiver_.SubReceiverOn()) {
            // Switched on where the receiver listens, as rig control's VFO B starts.
            receiver_.SetSubReceiverMode(receiver_.Settings().CurrentMode(), 0);
        }
    });
    connect(panel_, &SubReceiverPanel::FrequencyEntered, this, &SubReceiverPresenter::TuneTyped);
    connect(panel_, &SubReceiverPanel::ModeChosen, this,
            [this](receiver::Mode mode) { receiver_.SetSubReceiverMode(mode, 0); });
    // A new width keeps the mode, read from the receiver and not from the panel; a new mode,
    // above, passes 0 and so does not carry the old width over.
    connect(panel_, &SubReceiverPanel::FilterChosen, this, [this](int widthHz) {
        receiver_.SetSubReceiverMode(receiver_.SubReceiverMode(), widthHz);
    });
    connect(panel_, &SubReceiverPanel::VolumeChosen, this,
            [this](int percent) { receiver_.SetSubReceiverVolumePercent(percent); });
    connect(panel_, &SubReceiverPanel::EarChosen, this,
            [this](receiver::SubReceiverEar ear) { receiver_.SetSubReceiverEar(ear); });
    connect(panel_, &SubReceiverPanel::RecorderFeedChosen, this,
            [this](receiver::AudioFeed feed) { receiver_.SetRecorderFeed(feed); });
    connect(panel_, &SubReceiverPanel::UdpFeedChosen, this,
            [this](receiver::AudioFeed feed) { receiver_.SetUdpAudioFeed(feed); });
    connect(&receiver_, &receiver::Receiver::Changed, this, [this] { FollowReceiver(); });
    connect(&receiver_.Pipeline(), &receiver::ReceiverPipeline::SpectrumReady, this,
            [this] { ShowMeter(); });
    // Changed reports later changes only, so the state the receiver already has is fetched once
    // here.
    FollowReceiver();
}

// Shared by the marker and the typed entry. It does not move the marker itself; that happens in
// FollowReceiver.
void SubReceiverPresenter::Tune(double hz) {
    const receiver::TuneOutcome outcome = receiver_.TuneSubReceiver(hz);
    if (!outcome.Succeeded()) {
        window_.ShowMessage(QString::fromStdString(outcome.message));
    }
}

void SubReceiverPresenter::TuneTyped(const QString& text) {
    const operating::TypedFrequency typed =
        operating::ParseTypedFrequency(text.toStdString(), std::llround(receiver_.SubReceiverHz()));
    if (!typed.dialHz) {
        window_.ShowMessage(QString::fromStdString(typed.message));
        return;
    }
    // Cleared before Tune, because the other order would wipe the message Tune shows when the
    // receiver refuses the frequency.
    window_.ClearMessage();
    Tune(static_cast<double>(*typed.dialHz));
}

void SubReceiverPresenter::FollowReceiver() {
    const bool on = receiver_.SubReceiverOn();
    // The values fill SubReceiverView by position, in the order its fields are declared. The two
    // feeds share a type, so swapping them would still compile.
    panel_->Show({on, receiver_.SubReceiverHz(), receiver_.SubReceiverMode(),
                  receiver_.SubReceiverPassbandHz(), receiver_.SubReceiverVolumePercent(),
                  receiver_.SubReceiverEarChoice(), receiver_.RecorderFeed(),
                  receiver_.UdpAudioFeed(), receiver_.SubReceiverOutsideBand()});
    // The panel is updated even while off, so that its switch shows it; only the marker is taken
    // away.
    if (!on) {
        window_.View().SetSubReceiver(std::nullopt);
        return;
    }
    const receiver::PassbandEdges edges =
        receiver::EdgesOf(receiver_.SubReceiverMode(), receiver_.SubReceiverPassbandHz());
    window_.View().SetSubReceiver(receiver_.SubReceiverHz(), edges.lowHz, edges.highHz);
}

// With the spectra, as the receiver's meter.
void SubReceiverPresenter::ShowMeter() {
    // Seconds since the last spectrum, 0 on the first: 50 ms gives 0.05. The clock is restarted
    // before the check for off, so that the first reading after switching on does not count the
    // whole time off as elapsed.
    const double elapsed = meterClock_.isValid() ? meterClock_.restart() / 1000.0 : 0.0;
    meterClock_.start();
    if (!receiver_.SubReceiverOn()) {
        return;
    }
    const bool calibrated = receiver_.MeterCalibrated();
    const double dbm = receiver_.SubReceiverSignalDbm();
    // The squelch-unit level is passed only while the meter is uncalibrated. S9 is taken at the
    // sub-receiver's own frequency, not the dial's.
    panel_->Meter().ShowReading(
        dbm,
        calibrated ? std::nullopt
                   : std::optional<double>(receiver_.SubReceiverSquelchUnitsLevelDb()),
        dsp::S9Dbm(receiver_.SubReceiverHz()), elapsed);
}

}  // namespace quendal::band

// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/Receiver.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "audio/PacedSource.hpp"
#include "audio/SoundCardSource.hpp"
#include "dsp/Demodulator.hpp"
#include "dsp/IqFileName.hpp"
#include "dsp/SignalMeter.hpp"
#include "dsp/WavIq.hpp"
#include "receiver/ReceiverPipeline.hpp"
#include "tuning/Synth.hpp"

namespace quendal::receiver {
namespace {

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// Three decimals of a kilohertz show whole hertz: 7038600 Hz reads "7038.600 kHz".
std::string KiloHertzText(double hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f kHz", hz / 1000.0);
    return text;
}

}  // namespace

// With a range of -120 to -20 dB, a level of -95 dB gives (-95 + 120) / 100 = 0.25. Levels beyond
// an end give 0 or 1. The two ends must differ, since their distance is the divisor.
double FractionOfRange(double levelDb, LevelRange range) {
    return std::clamp((levelDb - range.lowestDb) / (range.highestDb - range.lowestDb), 0.0, 1.0);
}

// The inverse of FractionOfRange for levels inside the range: 0.25 of -120 to -20 dB gives -95 dB
// again. A fraction beyond 0 to 1 gives the nearer end.
double LevelAtFraction(double fraction, LevelRange range) {
    return range.lowestDb + std::clamp(fraction, 0.0, 1.0) * (range.highestDb - range.lowestDb);
}

Receiver::Receiver(ui::PanelController& controller, SettingsStore& store, DecodedFrequency decoded,
                   QObject* parent)
    : QObject(parent),
      controller_(controller),
      store_(store),
      decoded_(std::move(decoded)),
      pipeline_(std::make_unique<ReceiverPipeline>()) {
    // The stored values are loaded before the connections below exist, so a change announced while
    // loading is neither pushed to the pipeline nor saved back.
    settings_.Load(store_.Values());
    meterCalibrations_.Load(store_.Values());
    source_ = LoadSourceSettings(store_.Values());
    // Read first: whatever saves before it is switched on again keeps it as it was.
    sub_.saved = LoadSubReceiverSettings(store_.Values());
    running_ = source_;
    store_.Keep(this, [this](QSettings& settings) { PutSettings(settings); });
    connect(&store_, &SettingsStore::SaveFailed, this, &Receiver::Problem);
    // The one path for a changed receiver setting: setters such as SetFineOffsetHz rely on it to
    // push, save and announce, and do none of that themselves.
    connect(&settings_, &ReceiverSettings::Changed, this, [this] {
        PushSettings();
        SaveSettings();
        emit Changed();
    });
    connect(pipeline_.get(), &ReceiverPipeline::SourceFailed, this, [this](const QString& message) {
        // Stopped before the message goes out, so that whoever handles the problem already finds
        // the source gone.
        StopSource();
        emit Problem(message);
    });
    connect(pipeline_.get(), &ReceiverPipeline::SourceStarted, this, [this] {
        // Only a start in the background leaves starting_ set. Taking it out here makes a second
        // notice, or one that comes after StopSource cleared it, do nothing.
        if (const std::optional<SourceSettings> started = std::exchange(starting_, std::nullopt)) {
            FinishStart(*started, std::nullopt);
        }
    });
    connect(pipeline_.get(), &ReceiverPipeline::OutputFailed, this, [this](const QString& message) {
        // Only the sound output is closed; the source goes on, and with it the reception without
        // sound.
        pipeline_->CloseOutput();
        emit Problem(QStringLiteral("No audio: %1").arg(message));
    });
    connect(pipeline_.get(), &ReceiverPipeline::RecordingFailed, this,
            [this](const QString& message) {
                pipeline_->StopRecording();
                emit RecordingStopped();
                emit Problem(message);
            });
    connect(pipeline_.get(), &ReceiverPipeline::RecordingDropped, this, &Receiver::Problem);
    boardChanges_ = controller_.Subscribe([this] { FollowBoard(); });
    passesSent_ = controller_.SubscribePassSent([this] { FollowSimulatedBoard(); });
    // Sets listenedPosition_ and the fine offset from the panel, so that the first board notice
    // with an unchanged position is not taken for a move. It comes before the sub-receiver, which
    // starts from the receiver's dial.
    ListenAtPanelDial();
    RestoreSubReceiver();
}

Receiver::~Receiver() {
    // The function given to Keep captures this object, so the store has to let go of it while the
    // members that PutSettings reads still exist.
    store_.Release(this);
    pipeline_->Stop();
    pipeline_->CloseOutput();
}

bool Receiver::PlaysRecording() const {
    return recordingCentreHz_.has_value();
}

// The frequency in the middle of the received band. For the board it carries the reference
// correction but not the panel's offset, which only BoardAnchorHz adds.
double Receiver::CentreHz() const {
    if (recordingCentreHz_) {
        return *recordingCentreHz_;
    }
    return controller_.Board().RealTunedHz(source_.referencePpm);
}

// The decoded frequency wins; the controller's own serves when no decoder was given or when it
// yields nothing.
double Receiver::BoardTunedKHz() const {
    const std::optional<double> decodedKHz = decoded_ ? decoded_() : std::nullopt;
    return decodedKHz.value_or(controller_.TunedKHz());
}

// The zero point of the fine offset on the live board. With the board really at 7000012 Hz and a
// panel offset of 125 kHz the anchor is 7125012 Hz, and a fine offset of -12 Hz puts DialHz on
// 7125000 Hz.
double Receiver::BoardAnchorHz() const {
    return controller_.Board().RealTunedHz(source_.referencePpm) + controller_.OffsetKHz() * 1000.0;
}

double Receiver::AnchorHz() const {
    return recordingCentreHz_ ? *recordingCentreHz_ : BoardAnchorHz();
}

double Receiver::DialHz() const {
    return AnchorHz() + settings_.FineOffsetHz();
}

// In a recording the fine offset is the whole tuning, so it may reach almost half the sample rate
// either way: at 48000 samples per second, 24000 Hz less the edge margin, and never below zero. On
// the board it only has to fill the gap between positions.
double Receiver::FineOffsetLimitHz() const {
    if (recordingCentreHz_ && pipeline_->SampleRate() > 0) {
        return std::max(0.0, pipeline_->SampleRate() / 2.0 - kRecordingEdgeMarginHz);
    }
    return kFineOffsetLimitHz;
}

void Receiver::SetFineOffsetHz(double hz) {
    // A NaN would pass through std::clamp unchanged and end up in the settings, so it is dropped
    // here together with the infinities.
    if (!std::isfinite(hz)) {
        return;
    }
    const double limit = FineOffsetLimitHz();
    settings_.SetFineOffsetHz(std::clamp(hz, -limit, limit));
}

// Runs on every board notice. It first checks whether somebody else moved the board during a
// sweep, then retunes the simulated band, then either listens at the panel's new dial or only
// pushes the settings again.
void Receiver::FollowBoard() {
    if (sweepReturn_ && !sweepPassing_ && !sweepReturn_->takenOver &&
        controller_.TuningPositionKHz() != sweepReturn_->heldPosition) {
        // Set once and kept: SweepTakenOver is emitted a single time, SweepPass refuses from now
        // on, and EndSweep leaves the board where the other tuning put it.
        sweepReturn_->takenOver = true;
        emit SweepTakenOver();
    }
    FollowSimulatedBoard();
    // While a recording plays, the panel's moves must not touch the fine offset, which then counts
    // from the recording's centre.
    if (recordingCentreHz_) {
        return;
    }
    if (listenedPosition_ != controller_.TuningPositionKHz()) {
        // Returning right after is enough: ListenAtFineOffset pushes and announces in either case,
        // whether or not the fine offset changes.
        ListenAtPanelDial();
        return;
    }
    // The same position: the fine offset stays, and with it the hertz (an
    // offset change moves the dial by whole kHz, as the panel's label does).
    PushSettings();
    emit Changed();
}

void Receiver::FollowSimulatedBoard() {
    if (simulated_) {
        pipeline_->TuneSimulatedBand(BoardTunedKHz());
    }
}

// Chooses the fine offset that makes DialHz equal the panel's whole kilohertz. With the panel at
// 7038 kHz and the board's anchor at 7038012 Hz the correction is -12 Hz. SetFineOffsetHz still
// limits it.
void Receiver::ListenAtPanelDial() {
    listenedPosition_ = controller_.TuningPositionKHz();
    const std::int64_t dialKHz = controller_.DialKHz();
    // Before the first pass the words tune nowhere and there is no dial.
    const double correction = dialKHz > 0 && controller_.TunedKHz() > 0
                                  ? static_cast<double>(dialKHz) * 1000.0 - BoardAnchorHz()
                                  : 0.0;
    ListenAtFineOffset(correction);
}

// The board moved under the fine offset: even where the offset stays the same,
// and the settings announce nothing, the dial and the channel have moved.
void Receiver::ListenAtFineOffset(double hz) {
    const double before = settings_.FineOffsetHz();
    SetFineOffsetHz(hz);
    // Compared after the call, not with hz, because the limit can turn a new request into the old
    // value. If the value did change, the Changed connection has already pushed and announced it.
    if (settings_.FineOffsetHz() == before) {
        PushSettings();
        emit Changed();
    }
}

// Turns a request with a completion into a call that returns the outcome. The completion may come
// at once or with the queued passes, which FlushPasses works off. It must have come by then, as
// value() throws on an empty outcome.
TuneOutcome Receiver::Await(const std::function<void(TuneDone)>& start) {
    const auto outcome = std::make_shared<std::optional<TuneOutcome>>();
    start([outcome](TuneOutcome finished) { *outcome = std::move(finished); });
    if (!*outcome) {
        controller_.FlushPasses();
    }
    return std::move(outcome->value());
}

TuneOutcome Receiver::TuneToHz(double hz, ui::Origin origin) {
    return Await([&](TuneDone done) { TuneToHz(hz, origin, std::move(done)); });
}

// On every path `done` receives the outcome, perhaps before this returns. The sweep is asked about
// first, so that nothing but SweepPass moves the board or the fine offset through here while one
// holds it.
void Receiver::TuneToHz(double hz, ui::Origin origin, TuneDone done) {
    if (Sweeping()) {
        done({TuneStatus::Busy, kSweepRunningMessage, {}});
    } else if (!std::isfinite(hz)) {
        done({TuneStatus::OutOfRange, "The frequency is not a number.", {}});
    } else if (recordingCentreHz_) {
        done(TuneRecording(hz));
    } else {
        TuneLive(hz, origin, std::move(done));
    }
}

// Leaves the board alone: the new frequency becomes a fine offset from the recording's centre.
// With the centre at 7100000 Hz, tuning to 7103500 Hz sets 3500 Hz. A refused frequency leaves the
// old tuning in place.
TuneOutcome Receiver::TuneRecording(double hz) {
    const double reach = FineOffsetLimitHz();
    const double offset = hz - *recordingCentreHz_;
    if (std::fabs(offset) > reach) {
        return {TuneStatus::OutOfRange,
                KiloHertzText(hz) + " lies outside the recording (" +
                    KiloHertzText(*recordingCentreHz_ - reach) + " to " +
                    KiloHertzText(*recordingCentreHz_ + reach) + ").",
                {}};
    }
    SetFineOffsetHz(offset);
    return {};
}

// Splits the frequency in two: the board goes to the nearest position and the fine offset takes up
// what is left. The panel's offset comes off first, so 7163000 Hz with an offset of 125 kHz asks
// the board for 7038000 Hz.
void Receiver::TuneLive(double hz, ui::Origin origin, TuneDone done) {
    const double offsetHz = controller_.OffsetKHz() * 1000.0;
    const double boardHz = hz - offsetHz;
    // The range is judged on the rounded kilohertz, so a frequency less than half a kilohertz past
    // an end still passes and the fine offset covers the rest.
    const long wanted = std::lround(boardHz / 1000.0);
    if (boardHz < 0 || wanted < tuning::kLowestPosition || wanted > tuning::kHighestPosition) {
        done({TuneStatus::OutOfRange,
              KiloHertzText(hz) + " is outside what the board tunes (20 to 30000 kHz, plus the " +
                  "offset).",
              {}});
        return;
    }
    const std::int32_t position = tuning::NearestPosition(boardHz, source_.referencePpm);

    // Finish is called once for the pass, or in its place when none is needed, and once at the end
    // of this function. So `done` hears the outcome only when the pass is answered and the fine
    // offset stands, in whichever order they come.
    const auto retune = std::make_shared<Retune>(std::move(done));
    if (position != controller_.TuningPositionKHz()) {
        // Set first: the panel's notice of the new position must not move the fine offset.
        listenedPosition_ = position;
        PassTo(position, origin, retune);
    } else {
        retune->Finish();
    }
    // Worked out after PassTo, because BoardAnchorHz reads the position the controller holds by
    // then. With the anchor at 7038012 Hz, a wish for 7038250 Hz leaves 238 Hz.
    const double rest = hz - BoardAnchorHz();
    if (std::fabs(rest) > kFineOffsetLimitHz) {
        // Only with an extreme reference correction: the nearest position is still too far.
        retune->unreachable = KiloHertzText(hz) + " cannot be reached from the nearest position.";
        ListenAtPanelDial();
    } else {
        // A pass that failed leaves the board's state where it was asked to go:
        // the next pass takes it there, and the receiver listens there already.
        ListenAtFineOffset(rest);
    }
    retune->Finish();
}

// Remembers the position and fine offset that EndSweep goes back to. The position is stored a
// second time as the held one, which follows each pass of the sweep. A playing recording refuses
// the sweep, since its samples do not follow the board.
bool Receiver::BeginSweep() {
    if (Sweeping() || recordingCentreHz_) {
        return false;
    }
    const std::int32_t position = controller_.TuningPositionKHz();
    sweepReturn_ = SweepReturn{position, settings_.FineOffsetHz(), position};
    return true;
}

void Receiver::SweepPass(std::int32_t position, TuneDone done) {
    if (!Sweeping()) {
        done({TuneStatus::Failed, "No panorama sweep holds the board.", {}});
        return;
    }
    if (sweepReturn_->takenOver) {
        done({TuneStatus::Failed, "The panel's tuning took the board.", {}});
        return;
    }
    // The notice of this pass reaches FollowBoard while the position already differs from the held
    // one; the flag keeps it from counting as a takeover by the panel.
    sweepPassing_ = true;
    controller_.TuneToPosition(
        position, ui::Origin::Remote,
        [done = std::move(done)](const ui::RequestOutcome& moved) { done(PassOutcome(moved)); });
    sweepPassing_ = false;
    // Read back from the controller instead of taken from the argument, since a refused request
    // may leave the board elsewhere. Later notices are compared with this value.
    sweepReturn_->heldPosition = controller_.TuningPositionKHz();
}

// Counts down the parts of a tuning still open and calls `done` with the last one. An unreachable
// frequency overrides the status and message of a pass that went well.
void Receiver::Retune::Finish() {
    if (--unfinished > 0) {
        return;
    }
    if (unreachable) {
        outcome.status = TuneStatus::OutOfRange;
        outcome.message = *unreachable;
    }
    done(std::move(outcome));
}

void Receiver::PassTo(std::int32_t position, ui::Origin origin,
                      const std::shared_ptr<Retune>& retune) {
    // The completion holds its own share of the Retune, which so outlives the call that began it
    // when the pass is answered later.
    controller_.TuneToPosition(position, origin, [retune](const ui::RequestOutcome& moved) {
        retune->outcome = PassOutcome(moved);
        retune->Finish();
    });
}

// Out of range keeps its own status and every other failure becomes Failed. The first error serves
// as the message, and the error list is handed on even when the pass succeeded.
TuneOutcome Receiver::PassOutcome(const ui::RequestOutcome& moved) {
    TuneOutcome outcome;
    outcome.errors = moved.errors;
    if (!moved.Succeeded()) {
        outcome.status = moved.status == ui::RequestStatus::OutOfRange ? TuneStatus::OutOfRange
                                                                       : TuneStatus::Failed;
        outcome.message = moved.errors.empty() ? "The board did not take the new frequency."
                                               : moved.errors.front();
    }
    return outcome;
}

TuneOutcome Receiver::EndSweep(std::optional<double> tuneToHz) {
    return Await([&](TuneDone done) { EndSweep(tuneToHz, std::move(done)); });
}

// Where the board goes, in this order: to the frequency given, even after a takeover; nowhere if
// the panel took the board; otherwise back to the remembered position and fine offset.
void Receiver::EndSweep(std::optional<double> tuneToHz, TuneDone done) {
    if (!Sweeping()) {
        done({});
        return;
    }
    const SweepReturn back = *sweepReturn_;
    // Cleared before any tuning, as TuneToHz answers Busy while a sweep holds the board. The copy
    // above keeps what the way back needs.
    sweepReturn_.reset();
    if (tuneToHz) {
        TuneToHz(*tuneToHz, ui::Origin::Operator, std::move(done));
        return;
    }
    if (back.takenOver) {
        done({});
        return;
    }
    const auto retune = std::make_shared<Retune>(std::move(done));
    if (controller_.TuningPositionKHz() != back.position) {
        PassTo(back.position, ui::Origin::Remote, retune);
    } else {
        retune->Finish();
    }
    // Comes after the pass: its notice makes FollowBoard set the fine offset for the panel's whole
    // kilohertz, and this puts back the exact one from before the sweep.
    SetFineOffsetHz(back.fineOffsetHz);
    retune->Finish();
}

ui::RequestOutcome Receiver::SelectInput(std::int32_t index, ui::Origin origin) {
    return controller_.SelectInput(index, origin);
}

ui::RequestOutcome Receiver::SelectAttenuator(std::int32_t index, ui::Origin origin) {
    return controller_.SelectAttenuator(index, origin);
}

void Receiver::SelectInput(std::int32_t index, ui::Origin origin,
                           ui::PanelController::Completion done) {
    controller_.SelectInput(index, origin, std::move(done));
}

void Receiver::SelectAttenuator(std::int32_t index, ui::Origin origin,
                                ui::PanelController::Completion done) {
    controller_.SelectAttenuator(index, origin, std::move(done));
}

double Receiver::SignalDbfs() const {
    return pipeline_->PassbandPowerDbfs();
}

bool Receiver::MeterCalibrated() const {
    return meterCalibrations_.MeterCalibrationDb(Input()).has_value();
}

// What turns dBFS into dBm. The attenuator is added back because the signal was weakened before it
// was measured: -83 dBFS with a calibration of -10 dB and 20 dB of attenuation reads -73 dBm. An
// input without a calibration takes the nominal one.
double Receiver::MeterOffsetDb() const {
    return meterCalibrations_.MeterCalibrationDb(Input()).value_or(kNominalMeterCalibrationDb) +
           AttenuatorDb();
}

// Unlike MeterOffsetDb it falls back to 0, so on an input without a calibration the squelch counts
// in plain dBFS, corrected for the attenuator only.
double Receiver::SquelchOffsetDb() const {
    return meterCalibrations_.MeterCalibrationDb(Input()).value_or(0.0) + AttenuatorDb();
}

double Receiver::SignalDbm() const {
    return SignalDbfs() + MeterOffsetDb();
}

double Receiver::SquelchUnitsLevelDb() const {
    return SignalDbfs() + SquelchOffsetDb();
}

int Receiver::DbOverS9() const {
    return dsp::DbOverS9(SignalDbm(), dsp::S9Dbm(DialHz()));
}

std::string Receiver::SUnits() const {
    return dsp::SUnitText(SignalDbm(), dsp::S9Dbm(DialHz()));
}

void Receiver::CalibrateMeter(double knownDbm) {
    // At the meter's floor there is no measured level to compare with the known one, so the old
    // calibration stays.
    if (std::isfinite(knownDbm) && SignalDbfs() > dsp::kMeterFloorDbfs) {
        SetMeterCalibration(dsp::CalibrationOffsetDb(SignalDbfs(), knownDbm, AttenuatorDb()));
    }
}

void Receiver::ForgetMeterCalibration() {
    SetMeterCalibration(std::nullopt);
}

void Receiver::SetMeterCalibration(std::optional<double> offsetDb) {
    // An unchanged or refused value ends here, without a push, a save or a notice.
    if (meterCalibrations_.MeterCalibrationDb(Input()) != offsetDb &&
        meterCalibrations_.SetMeterCalibrationDb(Input(), offsetDb)) {
        PushSettings();
        SaveSettings();
        emit Changed();
    }
}

// The attenuator is left out, so the ends of the range stay put when it is switched;
// SquelchThresholdDbfs accounts for it instead.
LevelRange Receiver::SquelchRangeDb() const {
    const double calibration = meterCalibrations_.MeterCalibrationDb(Input()).value_or(0.0);
    return {kSquelchLowestDbfs + calibration, kSquelchHighestDbfs + calibration};
}

// Converts the operator's level back to what the pipeline measures. A level of -90 with a
// calibration of -10 dB and 20 dB of attenuation gives -100 dBFS. Switching the attenuator moves
// signal and threshold alike, so the squelch opens at the same aerial level.
double Receiver::SquelchThresholdDbfs() const {
    return settings_.SquelchLevelDb() - SquelchOffsetDb();
}

// Takes new source settings without restarting the source. Corrections, the reference and the
// playback device apply at once; the kind, capture device, rate and file wait for StartSource.
void Receiver::SetSource(const SourceSettings& source) {
    if (source == source_) {
        return;
    }
    const bool otherOutput = source.playbackDevice != source_.playbackDevice;
    // Taken before source_ changes, because DialHz depends on the reference correction in it.
    const double dialBefore = DialHz();
    const bool referenceMoved = source.referencePpm != source_.referencePpm;
    source_ = source;
    if (otherOutput && pipeline_->Running()) {
        pipeline_->OpenOutput(source_.playbackDevice.toStdString());
    }
    if (referenceMoved && !recordingCentreHz_) {
        // The same dial, now reached with the corrected reference.
        SetFineOffsetHz(dialBefore - BoardAnchorHz());
    }
    PushSettings();
    SaveSettings();
    emit Changed();
}

void Receiver::SetSpectrumAveraging(int spectra) {
    averaging_ = std::max(spectra, 1);
    PushSettings();
}

// Builds the complete settings anew from the current state each time, so it can be called after
// any change and repeated without harm. Whatever alters the dial, the centre, the calibration or
// the attenuator has to lead here.
void Receiver::PushSettings() {
    PipelineSettings settings;
    settings.swapIq = source_.swapIq;
    settings.removeDc = source_.removeDc;
    settings.gainBalanceDb = source_.gainBalanceDb;
    settings.phaseBalanceDegrees = source_.phaseBalanceDegrees;
    settings.autoBalance = source_.autoBalance;
    settings.averaging = averaging_;
    settings.demod.mode = settings_.CurrentMode();
    settings.demod.filterWidthHz = settings_.PassbandHz();
    settings.demod.agc = settings_.CurrentAgcSettings();
    settings.demod.volume = static_cast<float>(settings_.VolumePercent()) / 100.0F;
    settings.demod.muted = settings_.Muted();
    settings.demod.cwPitchHz = settings_.CwPitchHz();
    // On the board this is the panel's offset plus the fine offset, 125000 - 12 = 124988 Hz for
    // example. In a recording both start from the same centre and only the fine offset remains.
    settings.demod.channelOffsetHz = DialHz() - CentreHz();
    settings.demod.squelch = settings_.SquelchOn();
    settings.demod.squelchDbfs = SquelchThresholdDbfs();
    settings.demod.noiseBlanker = settings_.NoiseBlankerOn();
    settings.demod.noiseBlankerThreshold = settings_.NoiseBlankerThreshold();
    settings.demod.noiseReduction = settings_.NoiseReductionOn();
    settings.demod.noiseReductionLevel = static_cast<float>(settings_.NoiseReductionLevel());
    settings.demod.autoNotch = settings_.AutoNotchOn();
    settings.outputSide = SubReceiverOn() && sub_.saved.ear == SubReceiverEar::OtherEar
                              ? OutputSide::Left
                              : OutputSide::Both;
    pipeline_->SetSettings(settings);
    // The sub-receiver takes its AGC, CW pitch and mute from the receiver, and its channel offset
    // from the same centre, so it has to follow every push.
    PushSubReceiver();
}

// While it is off, this and the next two getters report the receiver's own values, which are also
// the ones it would start with.
double Receiver::SubReceiverHz() const {
    return SubReceiverOn() ? sub_.saved.hz : DialHz();
}

Mode Receiver::SubReceiverMode() const {
    return SubReceiverOn() ? sub_.saved.mode : settings_.CurrentMode();
}

int Receiver::SubReceiverPassbandHz() const {
    return SubReceiverOn() ? sub_.saved.passbandHz : settings_.PassbandHz();
}

double Receiver::SubReceiverSignalDbfs() const {
    const std::shared_ptr<ChannelTap> tap =
        SubReceiverOn() ? pipeline_->Channels().Tap(sub_.channel) : nullptr;
    // Outside the band the channel is parked at the centre, so its measured power would belong to
    // another frequency; the floor is reported instead.
    return tap != nullptr && !sub_.outside ? tap->PassbandPowerDbfs() : dsp::kMeterFloorDbfs;
}

bool Receiver::InsideBoardBand(double hz) const {
    return std::fabs(hz - CentreHz()) <= SampleRate() / 2.0 - kSubReceiverEdgeMarginHz;
}

// Leaves saving and announcing to the caller, and changes nothing if it is already on or no
// channel can be added. The channel begins muted, since its real mode and frequency only arrive
// with PushSubReceiver.
bool Receiver::SwitchSubReceiverOn(std::string& error) {
    if (SubReceiverOn()) {
        return true;
    }
    const std::optional<ChannelId> channel =
        pipeline_->Channels().Add(dsp::DemodSettings{.muted = true}, {}, error);
    if (!channel) {
        return false;
    }
    // It starts where the receiver listens, as the receiver does.
    sub_.channel = *channel;
    sub_.saved.on = true;
    sub_.saved.hz = DialHz();
    sub_.saved.mode = settings_.CurrentMode();
    sub_.saved.passbandHz = settings_.PassbandHz();
    sub_.outside = false;
    // With nothing remembered as sent, the next PushSubReceiver sends in any case.
    sub_.pushed.reset();
    sub_.pushedSinks.reset();
    return true;
}

void Receiver::RestoreSubReceiver() {
    // A copy is needed because switching on overwrites the frequency, mode and passband with the
    // receiver's.
    const SubReceiverSettings stored = sub_.saved;
    // The saved feeds name what is really attached: they start at the receiver and change below
    // only once Feed has moved the sink.
    sub_.saved.recorderFeed = AudioFeed::Receiver;
    sub_.saved.udpFeed = AudioFeed::Receiver;
    std::string error;
    if (stored.on && SwitchSubReceiverOn(error)) {
        sub_.saved.hz = stored.hz;
        sub_.saved.mode = stored.mode;
        sub_.saved.passbandHz = static_cast<int>(
            std::lround(dsp::FilterWidthForPassband(stored.mode, stored.passbandHz)));
        // Until a source gives a band it is outside it; that is no news.
        sub_.outside = true;
    }
    // SubReceiverOn is asked first because Feed would otherwise switch the sub-receiver on by
    // itself, even if it was stored as off.
    if (stored.recorderFeed == AudioFeed::SubReceiver && SubReceiverOn() &&
        Feed(pipeline_->AudioRecordingSink(), AudioFeed::SubReceiver)) {
        sub_.saved.recorderFeed = AudioFeed::SubReceiver;
    }
    if (stored.udpFeed == AudioFeed::SubReceiver && SubReceiverOn() &&
        Feed(pipeline_->UdpAudioSink(), AudioFeed::SubReceiver)) {
        sub_.saved.udpFeed = AudioFeed::SubReceiver;
    }
    PushSettings();
}

void Receiver::ChangedSubReceiver() {
    PushSettings();
    SaveSettings();
    emit Changed();
}

// The range is checked before switching on, so a refused frequency does not leave the sub-receiver
// running at the receiver's dial.
TuneOutcome Receiver::TuneSubReceiver(double hz) {
    const double reach = SampleRate() / 2.0 - kSubReceiverEdgeMarginHz;
    if (!std::isfinite(hz) || !InsideBoardBand(hz)) {
        return {TuneStatus::OutOfRange,
                "The sub-receiver must lie inside the band the board gives (" +
                    KiloHertzText(CentreHz() - reach) + " to " + KiloHertzText(CentreHz() + reach) +
                    ").",
                {}};
    }
    std::string error;
    if (!SwitchSubReceiverOn(error)) {
        return {TuneStatus::Failed, error, {}};
    }
    sub_.saved.hz = hz;
    ChangedSubReceiver();
    return {};
}

// Returns the passband now in force, which may differ from the one asked for. If no channel could
// be added, the sub-receiver is still off and that is the receiver's own.
int Receiver::SetSubReceiverMode(Mode mode, int passbandHz) {
    std::string error;
    if (!SwitchSubReceiverOn(error)) {
        emit Problem(QString::fromStdString(error));
        return SubReceiverPassbandHz();
    }
    sub_.saved.mode = mode;
    sub_.saved.passbandHz =
        static_cast<int>(std::lround(dsp::FilterWidthForPassband(mode, passbandHz)));
    ChangedSubReceiver();
    return sub_.saved.passbandHz;
}

void Receiver::SetSubReceiverVolumePercent(int percent) {
    sub_.saved.volumePercent = std::clamp(percent, 0, 100);
    ChangedSubReceiver();
}

void Receiver::SetSubReceiverEar(SubReceiverEar ear) {
    sub_.saved.ear = ear;
    ChangedSubReceiver();
}

void Receiver::SwitchSubReceiverOff() {
    if (!SubReceiverOn()) {
        return;
    }
    // Both sinks go back to the receiver's channel before the sub-receiver's is removed, so a
    // recording or the UDP audio carries on with the receiver's sound.
    SetRecorderFeed(AudioFeed::Receiver);
    SetUdpAudioFeed(AudioFeed::Receiver);
    pipeline_->Channels().Remove(sub_.channel);
    sub_.channel = 0;
    sub_.saved.on = false;
    sub_.outside = false;
    ChangedSubReceiver();
}

// Moves a sink to the channel of the chosen feed, switching the sub-receiver on if needed. True
// means the sink is there, including when it already was; on false the caller leaves its saved
// feed as it is.
bool Receiver::Feed(const std::shared_ptr<dsp::AudioSink>& sink, AudioFeed feed) {
    std::string error;
    if (feed == AudioFeed::SubReceiver && !SwitchSubReceiverOn(error)) {
        emit Problem(QString::fromStdString(error));
        return false;
    }
    ChannelSet& channels = pipeline_->Channels();
    const ChannelId wanted = feed == AudioFeed::SubReceiver ? sub_.channel : kFirstChannel;
    const std::optional<ChannelId> current = channels.ChannelOf(sink.get());
    if (current == wanted) {
        return true;
    }
    // Both changes reach the DSP thread between the same two blocks.
    if ((current && !channels.Detach(*current, sink.get())) || !channels.Attach(wanted, sink)) {
        emit Problem(QStringLiteral(
            "The receiver has not taken the last changes yet; try again in a moment."));
        // Detached but not attached anew, the sink would hang on no channel and fall silent, so it
        // goes back to where it was. If the detaching itself failed, it is still there and nothing
        // is done.
        if (current && !channels.ChannelOf(sink.get())) {
            channels.Attach(*current, sink);
        }
        return false;
    }
    return true;
}

void Receiver::SetRecorderFeed(AudioFeed feed) {
    if (Feed(pipeline_->AudioRecordingSink(), feed)) {
        sub_.saved.recorderFeed = feed;
        ChangedSubReceiver();
    }
}

void Receiver::SetUdpAudioFeed(AudioFeed feed) {
    if (Feed(pipeline_->UdpAudioSink(), feed)) {
        sub_.saved.udpFeed = feed;
        ChangedSubReceiver();
    }
}

ChannelSinks Receiver::SubReceiverSinks() const {
    // The receiver's mute is the loudspeaker's: it silences the sub-receiver too.
    const float volume = static_cast<float>(sub_.saved.volumePercent) / 100.0F;
    // Squaring makes the control finer at low volume: 50 percent gives a gain of 0.25.
    const float gain = settings_.Muted() ? 0.0F : volume * volume;
    return {
        .soundOutput = true,
        .outputGain = gain,
        .side = sub_.saved.ear == SubReceiverEar::OtherEar ? OutputSide::Right : OutputSide::Both};
}

void Receiver::PushSubReceiver() {
    if (!SubReceiverOn()) {
        return;
    }
    const bool outside = !InsideBoardBand(sub_.saved.hz);
    // Reported only on the way out of the band, not on each later push while it stays outside.
    if (outside && !sub_.outside) {
        emit Problem(QStringLiteral("The sub-receiver at %1 lies outside the band the board gives "
                                    "now: muted until it is brought back inside.")
                         .arg(QString::fromStdString(KiloHertzText(sub_.saved.hz))));
    }
    sub_.outside = outside;
    dsp::DemodSettings demod;
    demod.mode = sub_.saved.mode;
    demod.filterWidthHz = sub_.saved.passbandHz;
    demod.agc = settings_.CurrentAgc();
    // Its volume applies in the sound output's mix; its taps take the AGC's level.
    demod.volume = 1.0F;
    demod.muted = outside;
    demod.cwPitchHz = settings_.CwPitchHz();
    // Outside the band the true offset lies beyond what the samples hold, so the muted channel
    // waits at the centre. The saved frequency is untouched, and the channel returns to it once
    // the band covers it again.
    demod.channelOffsetHz = outside ? 0.0 : sub_.saved.hz - CentreHz();
    const ChannelSinks sinks = SubReceiverSinks();
    // Sent only when it changes: the receiver pushes on every notice of the board's.
    if ((sub_.pushed != demod || sub_.pushedSinks != sinks) &&
        pipeline_->Channels().Change(sub_.channel, demod, sinks)) {
        // Remembered only when the channel set took the change; one it refused still differs and
        // is tried again with the next push.
        sub_.pushed = demod;
        sub_.pushedSinks = sinks;
    }
}

// The source's choice is written only once it has started, so that a source
// that cannot start is never the one the next start begins with.
void Receiver::SaveSettings() {
    store_.SaveSoon();
}

void Receiver::PutSettings(QSettings& store) const {
    // Mixes two states: corrections, reference and playback device as they are set now, but the
    // choice of source as it last started. A sound card picked but not yet started leaves the
    // earlier source in the file beside a new reference correction.
    SourceSettings saved = source_;
    saved.kind = running_.kind;
    saved.captureDevice = running_.captureDevice;
    saved.sampleRate = running_.sampleRate;
    saved.format = running_.format;
    saved.wavFile = running_.wavFile;
    saved.recordingCentreHz = running_.recordingCentreHz;
    SaveSourceSettings(store, saved);
    settings_.Save(store);
    meterCalibrations_.Save(store);
    SaveSubReceiverSettings(store, sub_.saved);
}

// The recording's own metadata first, then its name, then what the operator entered.
std::optional<double> Receiver::RecordingCentreFor(const SourceSettings& source,
                                                   const dsp::WavIqLayout& layout,
                                                   std::string& error) const {
    const std::filesystem::path path(QFile::encodeName(source.wavFile).toStdString());
    if (const auto fromFile = dsp::RecordingCentreHz(layout, path)) {
        return static_cast<double>(*fromFile);
    }
    // Zero stands for a centre that was not entered.
    if (source.recordingCentreHz > 0) {
        return static_cast<double>(source.recordingCentreHz);
    }
    error =
        "The recording does not say which frequency lies at its centre: enter it beside the "
        "file.";
    return std::nullopt;
}

bool Receiver::StartSource() {
    return StartWith(source_);
}

bool Receiver::StartWith(const SourceSettings& settings) {
    // The old source goes first, so a start that fails leaves none running. A `break` below with
    // `source` still empty leads to the common refusal after the switch.
    StopSource();
    std::unique_ptr<audio::IqSource> source;
    std::string error;
    std::optional<double> recordingCentre;
    SourceFormat format{settings.sampleRate, settings.format};
    switch (settings.kind) {
        case SourceKind::SimulatedBoard:
            format.format = dsp::SampleFormat::Float32;
            source = pipeline_->SimulatedBandSource(settings.sampleRate, BoardTunedKHz());
            break;
        case SourceKind::WavFile: {
            // Shared because the reading function below keeps the reader after this call has
            // returned.
            auto reader = std::make_shared<dsp::WavIqReader>();
            if (!reader->Open(QFile::encodeName(settings.wavFile).toStdString(), error)) {
                break;
            }
            if (const auto refusal = dsp::ReceiverRateRefusal(reader->SampleRate())) {
                error = QFileInfo(settings.wavFile).fileName().toStdString() + ": " + *refusal;
                break;
            }
            recordingCentre = RecordingCentreFor(settings, reader->Layout(), error);
            if (!recordingCentre) {
                break;
            }
            // The file decides its rate and format, whatever the settings say.
            format = {reader->SampleRate(), reader->Layout().format};
            source = std::make_unique<audio::PacedSource>(
                reader->SampleRate(), [reader](dsp::Sample* samples, std::size_t count) {
                    // Ends the replay; the reason reaches the band view's status line.
                    std::string readError;
                    if (!reader->Read(samples, count, readError)) {
                        throw std::runtime_error(readError);
                    }
                });
            break;
        }
        case SourceKind::SoundCard: {
            audio::CaptureSettings capture;
            capture.deviceId = settings.captureDevice.isEmpty()
                                   ? std::string("default")
                                   : settings.captureDevice.toStdString();
            capture.sampleRate = settings.sampleRate;
            capture.format = settings.format;
            source = captureSources_ ? captureSources_(capture)
                                     : std::make_unique<audio::SoundCardSource>(capture);
            break;
        }
    }
    // A sound card may take a second or two to open: the panel goes on meanwhile.
    const bool inBackground = settings.kind == SourceKind::SoundCard;
    if (!source || !(inBackground ? pipeline_->StartInBackground(std::move(source), error)
                                  : pipeline_->Start(std::move(source), error))) {
        emit Problem(FromStd(error));
        emit RunningChanged(false);
        return false;
    }
    // Kept for RunningFormat, which gives it out only while the pipeline runs.
    runningFormat_ = format;
    if (inBackground) {
        // The SourceStarted connection picks this up and calls FinishStart. Until then nothing is
        // announced as running and the saved choice of source stays the old one.
        starting_ = settings;
        return true;
    }
    FinishStart(settings, recordingCentre);
    return true;
}

void Receiver::FinishStart(const SourceSettings& settings, std::optional<double> recordingCentre) {
    simulated_ = settings.kind == SourceKind::SimulatedBoard;
    // Set before the steps below, as the fine offset's limit, FollowBoard and the channel offset
    // all depend on whether a recording plays.
    recordingCentreHz_ = recordingCentre;
    // From here on PutSettings writes this source as the one to begin with next time.
    running_ = settings;
    pipeline_->OpenOutput(source_.playbackDevice.toStdString());
    if (recordingCentreHz_) {
        SetFineOffsetHz(0.0);  // the recording's centre, until tuned elsewhere
    }
    // Tunes the simulated band to the board. For a recording it returns before pushing, which is
    // why PushSettings follows.
    FollowBoard();
    PushSettings();
    SaveSettings();
    emit RunningChanged(true);
    emit Changed();
}

void Receiver::StopSource() {
    // A source still opening in the background counts as running, so that giving it up is
    // announced too.
    const bool wasRunning = pipeline_->Running() || starting_.has_value();
    starting_.reset();
    pipeline_->Stop();
    pipeline_->CloseOutput();
    simulated_ = false;
    if (recordingCentreHz_) {
        // Back on the board: the panel's dial again.
        recordingCentreHz_.reset();
        ListenAtPanelDial();
    }
    if (wasRunning) {
        emit RunningChanged(false);
        emit Changed();
    }
}

bool Receiver::Running() const {
    return pipeline_->Running();
}

// Before a source runs, the chosen rate stands in, so band limits can be worked out at any time.
int Receiver::SampleRate() const {
    return pipeline_->SampleRate() > 0 ? pipeline_->SampleRate() : source_.sampleRate;
}

std::optional<SourceFormat> Receiver::RunningFormat() const {
    if (!Running()) {
        return std::nullopt;
    }
    return runningFormat_;
}

// Records the running source into a new file, in the music folder if none is named. The name and
// the recording both carry the centre, where RecordingCentreFor looks for it at replay. `path` is
// written only when the recording has started.
bool Receiver::StartIqRecording(const QString& folder, QString* path) {
    if (!pipeline_->Running()) {
        emit Problem(QStringLiteral("Start a source before recording."));
        return false;
    }
    QString target =
        folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::MusicLocation) : folder;
    QDir().mkpath(target);
    const std::string name = dsp::IqFileName(std::chrono::system_clock::now(),
                                             static_cast<std::int64_t>(std::llround(CentreHz())),
                                             pipeline_->SampleRate());
    const QString file = QDir(target).filePath(FromStd(name));
    std::string error;
    if (!pipeline_->StartRecording(QFile::encodeName(file).toStdString(), std::llround(CentreHz()),
                                   error)) {
        emit Problem(FromStd(error));
        return false;
    }
    if (path != nullptr) {
        *path = file;
    }
    return true;
}

void Receiver::StopIqRecording() {
    pipeline_->StopRecording();
}

}  // namespace quendal::receiver

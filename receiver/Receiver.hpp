// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/PanelController.hpp"
#include "receiver/ChannelSet.hpp"
#include "receiver/MeterCalibrations.hpp"
#include "receiver/ReceiverSettings.hpp"
#include "receiver/SettingsStore.hpp"
#include "receiver/SourceSettings.hpp"
#include "receiver/SubReceiverSettings.hpp"
#include "tuning/Board.hpp"

namespace quendal::audio {
class IqSource;
struct CaptureSettings;
}  // namespace quendal::audio
namespace quendal::dsp {
struct WavIqLayout;
}  // namespace quendal::dsp

namespace quendal::receiver {

class ReceiverPipeline;

// Half the widest gap between two frequencies the board can tune to (15.2 kHz
// near 30 MHz): the receiver's own fine offset reaches every frequency in between.
inline constexpr double kFineOffsetLimitHz = 8000.0;
// A recording's channel stays this far inside the edges of its band.
inline constexpr double kRecordingEdgeMarginHz = 3000.0;
// And so does the sub-receiver inside the band the board gives.
inline constexpr double kSubReceiverEdgeMarginHz = 3000.0;

// The squelch thresholds a control spans, as levels at the board's input in
// dBFS; in the squelch's units they move with the input's calibration.
inline constexpr double kSquelchLowestDbfs = -140.0;
inline constexpr double kSquelchHighestDbfs = -20.0;

// What the meter takes a full-scale reading (0 dBFS, no attenuator) for until
// the input in use is calibrated: dBm at the antenna. Nominal, worked out for
// a quadrature sampling detector into a sound card rather than measured: a
// line input's full scale of about 1 V rms behind some 30 dB of voltage gain
// (about +5 dB in the detector, 26 dB in its baseband amplifiers) is a carrier
// of about -18 dBm; a card's input level alone moves it by 10 dB or more.
inline constexpr double kNominalMeterCalibrationDb = -20.0;

struct LevelRange {
    double lowestDb;
    double highestDb;
};

// A level's place in a range as 0..1 (clamped), and back: how rig control's
// SQL level maps onto the squelch threshold.
double FractionOfRange(double levelDb, LevelRange range);
double LevelAtFraction(double fraction, LevelRange range);

// How the running source delivers its I/Q: a recording as its file says, a
// sound card as it was opened, the simulated board at full precision.
struct SourceFormat {
    int sampleRate = 0;
    dsp::SampleFormat format = dsp::SampleFormat::Int16;

    bool operator==(const SourceFormat&) const = default;
};

// Busy: refused because a panorama sweep holds the board.
enum class TuneStatus { Done, OutOfRange, Failed, Busy };

// What a tuning request hears while a panorama sweep holds the board.
inline constexpr const char* kSweepRunningMessage = "A panorama sweep is running.";

struct TuneOutcome {
    TuneStatus status = TuneStatus::Done;
    // Why it was refused or failed, for a status line or a network client's log.
    std::string message;
    // What the error boxes would have shown (requests that do not come from the operator).
    std::vector<std::string> errors;

    bool Succeeded() const { return status == TuneStatus::Done; }
};

// A position's real frequency, as the board works it out.
using tuning::RealTunedHz;

// The one owner of the receiving set-up's state: the board's tuning (the panel's board,
// changed through its controller so that the panel shows it), where the
// receiver listens to the hertz, mode, filters, AGC and audio, the source with
// its corrections, and the pipeline that turns them into spectra and sound.
// The panel, the band view, the rig-control server and the headless server
// read and change the receiver only here, and hear of every change from
// Changed(). Every change goes through its intents, which validate and clamp it
// once. Panel thread only.
//
// Where it listens (the dial): with a live source (the simulated board, a sound
// card) the board's real frequency, plus the panel's offset, plus a fine offset
// done in the signal processing; with a recording, the recording's centre plus
// the channel's offset in it, and the board is never retuned. Only a new board
// position changes the fine offset: the panel's own tuning listens at its dial,
// whole kHz; a pass that leaves the position (input, attenuator, trim, an
// upload) leaves the receiver on its hertz.
class Receiver : public QObject, public ChannelControl {
    Q_OBJECT
public:
    // The frequency the simulated board decoded, in kHz, for the simulated band to follow.
    using DecodedFrequency = std::function<std::optional<double>()>;
    using TuneDone = std::function<void(TuneOutcome)>;

    // Reads its settings from `store` (the program's settings file), which keeps
    // them as they change.
    Receiver(ui::PanelController& controller, SettingsStore& store, DecodedFrequency decoded = {},
             QObject* parent = nullptr);
    ~Receiver() override;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // Where the receiver listens, in Hz.
    double DialHz() const;
    // The radio frequency at the centre of the I/Q.
    double CentreHz() const;
    // The fine offset (live) or the channel's offset from the recording's anchor.
    double FineOffsetHz() const { return settings_.FineOffsetHz(); }
    double FineOffsetLimitHz() const;
    bool PlaysRecording() const;

    // Listens at exactly `hz`: with a live source the board goes to the position
    // whose real dial is nearest (one pass, only if the position changes; the
    // panel's limits widened to it where needed) and the rest goes into the
    // fine offset; with a recording only the channel moves. Refused, changing
    // nothing, when `hz` cannot be reached. The receiver listens there at once;
    // `done` hears the outcome once the pass has gone to the adapter, the
    // synchronous form waits for that.
    void TuneToHz(double hz, ui::Origin origin, TuneDone done);
    TuneOutcome TuneToHz(double hz, ui::Origin origin);
    // The dial moved by `deltaHz`.
    TuneOutcome StepDial(double deltaHz, ui::Origin origin) {
        return TuneToHz(DialHz() + deltaHz, origin);
    }
    // Kept within FineOffsetLimitHz(); what is not a number changes nothing.
    void SetFineOffsetHz(double hz);

    // A panorama sweep holds the board from BeginSweep() to EndSweep(): only
    // its own passes tune it, and TuneToHz (so also StepDial, the band view's
    // clicks and rig-control clients) is refused as Busy, so that nothing
    // lands between a sweep's pass and its capture. BeginSweep is refused
    // while a sweep runs or a recording plays (which has no board to sweep).
    bool BeginSweep();
    bool Sweeping() const { return sweepReturn_.has_value(); }
    // One of the sweep's passes: the board to `position`, as a client would
    // ask (no error box); the dial follows the board. `done` hears the
    // outcome once the pass has gone to the adapter.
    void SweepPass(std::int32_t position, TuneDone done);
    // Ends the hold: the board goes back to where BeginSweep found it and the
    // dial to the same hertz (one pass), or, given `tuneToHz`, there instead
    // as the operator's choice; after SweepTakenOver it stays. `done` hears
    // the outcome once the pass has gone to the adapter; the synchronous
    // form waits for that.
    void EndSweep(std::optional<double> tuneToHz, TuneDone done);
    TuneOutcome EndSweep(std::optional<double> tuneToHz = std::nullopt);

    // The board's inputs (0..7) and attenuator steps (0..2), as the panel's buttons.
    ui::RequestOutcome SelectInput(std::int32_t index, ui::Origin origin);
    ui::RequestOutcome SelectAttenuator(std::int32_t index, ui::Origin origin);
    void SelectInput(std::int32_t index, ui::Origin origin, ui::PanelController::Completion done);
    void SelectAttenuator(std::int32_t index, ui::Origin origin,
                          ui::PanelController::Completion done);
    std::int32_t Input() const { return controller_.Input(); }
    std::int32_t AttenuatorDb() const { return controller_.Attenuator() * ui::kAttenuatorStepDb; }

    // The signal meter, read on the panel thread. The passband's level at the
    // board's input in dBFS (dsp::kMeterFloorDbfs while nothing is demodulated).
    double SignalDbfs() const;
    bool MeterCalibrated() const;
    // The calibration of input `input` (0..7), nothing until it is calibrated.
    std::optional<double> MeterCalibrationDb(int input) const {
        return meterCalibrations_.MeterCalibrationDb(input);
    }
    // The level at the antenna in dBm: the reading plus the input's
    // calibration (kNominalMeterCalibrationDb until it is calibrated) plus the
    // attenuator, so a station reads the same with the attenuator in.
    double SignalDbm() const;
    // The reading in the squelch's units: dBm as SignalDbm once the input is
    // calibrated; before that dBFS as with no attenuator (the attenuator added
    // back), since a threshold kept from before must keep its meaning.
    double SquelchUnitsLevelDb() const;
    // dB over S9 at the dial's frequency, and the S-meter's text ("S7", "S9+20").
    int DbOverS9() const;
    std::string SUnits() const;
    // The input in use reads `knownDbm` for the signal it hears now, from now on.
    void CalibrateMeter(double knownDbm);
    void ForgetMeterCalibration();
    // What a squelch control spans in the squelch's units, and the threshold as
    // the demodulator takes it (dBFS at the board's input).
    LevelRange SquelchRangeDb() const;
    double SquelchThresholdDbfs() const;

    // The sub-receiver: a second channel in the band with its own frequency,
    // mode, filter and volume (rig control's VFO B), heard mixed into the
    // sound output or in the right ear with the receiver in the left; the
    // rest (AGC, pitch, mute) it shares with the receiver. Until it is first
    // tuned or given a mode it is off and reads as the receiver does. Kept in
    // the program's settings file and switched on again at the next start.
    bool SubReceiverOn() const { return sub_.channel != 0; }
    double SubReceiverHz() const;
    Mode SubReceiverMode() const;
    int SubReceiverPassbandHz() const;
    int SubReceiverVolumePercent() const { return sub_.saved.volumePercent; }
    SubReceiverEar SubReceiverEarChoice() const { return sub_.saved.ear; }
    // Refused as OutOfRange, changing nothing, outside the band the board
    // gives (less kSubReceiverEdgeMarginHz at each edge).
    TuneOutcome TuneSubReceiver(double hz);
    // The mode with the nearest of its filters (0: its usual one); returns the filter.
    int SetSubReceiverMode(Mode mode, int passbandHz);
    void SetSubReceiverVolumePercent(int percent);
    void SetSubReceiverEar(SubReceiverEar ear);
    // Off: its channel goes, and the taps it fed go back to the receiver.
    void SwitchSubReceiverOff();
    // The board has moved so that the sub-receiver lies outside its band:
    // muted, with a Problem note, until it is brought back inside.
    bool SubReceiverOutsideBand() const { return sub_.outside; }
    // Its meter, as SignalDbfs and SignalDbm are the receiver's.
    double SubReceiverSignalDbfs() const;
    double SubReceiverSignalDbm() const { return SubReceiverSignalDbfs() + MeterOffsetDb(); }
    double SubReceiverSquelchUnitsLevelDb() const {
        return SubReceiverSignalDbfs() + SquelchOffsetDb();
    }

    // The channel the audio recorder and UDP audio take their audio from (the
    // receiver's unless the operator chooses the sub-receiver, which is then
    // switched on). A recording or a stream running follows at once.
    AudioFeed RecorderFeed() const { return sub_.saved.recorderFeed; }
    AudioFeed UdpAudioFeed() const { return sub_.saved.udpFeed; }
    void SetRecorderFeed(AudioFeed feed);
    void SetUdpAudioFeed(AudioFeed feed);

    // The channel's settings, read only: changed through the intents below.
    const ReceiverSettings& Settings() const override { return settings_; }
    void SetMode(Mode mode) override { settings_.SetMode(mode); }
    int SetModeAndPassband(Mode mode, int passbandHz) override {
        return settings_.SetModeAndPassband(mode, passbandHz);
    }
    void SetPassbandHz(int passbandHz) override { settings_.SetPassbandHz(passbandHz); }
    void SetAgc(Agc agc) override { settings_.SetAgc(agc); }
    void SetAgcSettings(const AgcSettings& agc) override { settings_.SetAgcSettings(agc); }
    void SetAgcOwnTimes(const AgcTimes& times) override { settings_.SetAgcOwnTimes(times); }
    void SetAgcThresholdDbfs(double thresholdDbfs) override {
        settings_.SetAgcThresholdDbfs(thresholdDbfs);
    }
    void SetAgcManualGainDb(double gainDb) override { settings_.SetAgcManualGainDb(gainDb); }
    void SetCwPitchHz(int pitchHz) override { settings_.SetCwPitchHz(pitchHz); }
    void SetVolumePercent(int percent) override { settings_.SetVolumePercent(percent); }
    void SetMuted(bool muted) override { settings_.SetMuted(muted); }
    void SetSquelchOn(bool on) override { settings_.SetSquelchOn(on); }
    void SetSquelchLevelDb(double levelDb) override { settings_.SetSquelchLevelDb(levelDb); }
    void SetNoiseBlankerOn(bool on) override { settings_.SetNoiseBlankerOn(on); }
    void SetNoiseBlankerThreshold(double timesAverage) override {
        settings_.SetNoiseBlankerThreshold(timesAverage);
    }
    void SetNoiseReductionOn(bool on) override { settings_.SetNoiseReductionOn(on); }
    void SetNoiseReductionLevel(double level) override { settings_.SetNoiseReductionLevel(level); }
    void SetAutoNotchOn(bool on) override { settings_.SetAutoNotchOn(on); }

    const SourceSettings& Source() const { return source_; }
    // Takes effect at once for the corrections, the reference and the output
    // device; the source itself at the next StartSource().
    void SetSource(const SourceSettings& source);
    void SetSpectrumAveraging(int spectra);

    // Starts the source the settings name. False with the reason (also sent as
    // Problem) when it cannot; then nothing is saved as the source to start with.
    // A sound card is opened off this thread, which goes on meanwhile: true
    // then says the opening is under way, and RunningChanged(true) follows,
    // or Problem with the reason and RunningChanged(false).
    bool StartSource();
    void StopSource();
    bool Running() const;
    bool Starting() const { return starting_.has_value(); }

    // Makes the sound-card sources (for tests: one that stands in for a card).
    using CaptureSourceMaker =
        std::function<std::unique_ptr<audio::IqSource>(const audio::CaptureSettings&)>;
    void SetCaptureSourceMaker(CaptureSourceMaker maker) { captureSources_ = std::move(maker); }
    int SampleRate() const;
    // The running source's rate and sample format (which the settings may no
    // longer name); nothing while no source runs.
    std::optional<SourceFormat> RunningFormat() const;
    ReceiverPipeline& Pipeline() { return *pipeline_; }

    // Records the corrected I/Q into `folder` (empty: the user's music folder),
    // named after the centre frequency, which the file also carries.
    bool StartIqRecording(const QString& folder, QString* path = nullptr);
    void StopIqRecording();

    // The program's settings file, for the subsystems beside the receiver to keep
    // their own settings in.
    SettingsStore& Store() { return store_; }

    ui::PanelController& Controller() { return controller_; }
    // Runs `work` once no handler of the panel runs (see PanelController::WhenIdle).
    void WhenIdle(std::function<void()> work) { controller_.WhenIdle(std::move(work)); }

signals:
    // The dial, centre, mode, filters, audio settings or source changed.
    void Changed();
    void RunningChanged(bool running);
    // A problem to show (status line, stderr); never a box.
    void Problem(const QString& message);
    void RecordingStopped();
    // The panel's own tuning moved the board while a sweep held it: the
    // sweep's further passes are refused and the board stays where the
    // operator put it.
    void SweepTakenOver();

private:
    // A change the panel announced: a new position is listened to at the
    // panel's dial; anything else keeps the fine offset.
    void FollowBoard();
    // The receiver listens at the panel's dial, whole kHz.
    void ListenAtPanelDial();
    void FollowSimulatedBoard();
    // Where the board listens now, as its registers say or the panel tuned it.
    double BoardTunedKHz() const;
    void ListenAtFineOffset(double hz);
    void PushSettings();
    void PushSubReceiver();
    bool SwitchSubReceiverOn(std::string& error);
    // The sub-receiver as the settings file had it at the start.
    void RestoreSubReceiver();
    void ChangedSubReceiver();
    // Attaches `sink` to the channel of `feed`; false when that cannot be.
    bool Feed(const std::shared_ptr<dsp::AudioSink>& sink, AudioFeed feed);
    ChannelSinks SubReceiverSinks() const;
    bool InsideBoardBand(double hz) const;
    void SaveSettings();
    void PutSettings(QSettings& settings) const;
    void SetMeterCalibration(std::optional<double> offsetDb);
    double BoardAnchorHz() const;
    double AnchorHz() const;
    // From dBFS at the board to the meter's units, and to the squelch's.
    double MeterOffsetDb() const;
    double SquelchOffsetDb() const;
    std::optional<double> RecordingCentreFor(const SourceSettings& source,
                                             const dsp::WavIqLayout& layout,
                                             std::string& error) const;
    void TuneLive(double hz, ui::Origin origin, TuneDone done);
    TuneOutcome TuneRecording(double hz);
    // A retune's outcome, told once its pass has come back and the receiver
    // listens where it should, whichever comes last.
    struct Retune {
        explicit Retune(TuneDone finished) : done(std::move(finished)) {}
        void Finish();

        int unfinished = 2;
        TuneOutcome outcome;
        std::optional<std::string> unreachable;
        TuneDone done;
    };
    // A request's synchronous form: `start` runs its form with `done`, which is awaited.
    TuneOutcome Await(const std::function<void(TuneDone)>& start);
    // The board to `position`; its pass finishes one part of `retune`.
    void PassTo(std::int32_t position, ui::Origin origin, const std::shared_ptr<Retune>& retune);
    static TuneOutcome PassOutcome(const ui::RequestOutcome& moved);
    bool StartWith(const SourceSettings& source);
    void FinishStart(const SourceSettings& settings, std::optional<double> recordingCentre);

    ui::PanelController& controller_;
    SettingsStore& store_;
    DecodedFrequency decoded_;
    ReceiverSettings settings_;
    MeterCalibrations meterCalibrations_;
    SourceSettings source_;
    // The source that runs, and what it was started with (a recording's centre).
    SourceSettings running_;
    SourceFormat runningFormat_;
    // A source being started off the panel's thread, and what it is.
    std::optional<SourceSettings> starting_;
    CaptureSourceMaker captureSources_;
    std::optional<double> recordingCentreHz_;
    int averaging_ = 4;
    std::unique_ptr<ReceiverPipeline> pipeline_;
    bool simulated_ = false;  // the simulated board's band runs
    ui::Subscription boardChanges_;
    ui::Subscription passesSent_;
    // The board position the fine offset was set for.
    std::optional<std::int32_t> listenedPosition_;
    bool sweepPassing_ = false;
    // While a sweep holds the board: where to return it (position, fine
    // offset), where the sweep's last pass left it, and whether the panel's
    // own controls have since moved it.
    struct SweepReturn {
        std::int32_t position;
        double fineOffsetHz;
        std::int32_t heldPosition;
        bool takenOver = false;
    };
    std::optional<SweepReturn> sweepReturn_;
    // The sub-receiver; channel 0 while it is off.
    struct SubReceiver {
        std::uint32_t channel = 0;
        SubReceiverSettings saved;
        bool outside = false;
        std::optional<dsp::DemodSettings> pushed;
        std::optional<ChannelSinks> pushedSinks;
    };
    SubReceiver sub_;
};

}  // namespace quendal::receiver

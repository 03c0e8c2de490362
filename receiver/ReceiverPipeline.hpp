#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/IqSource.hpp"
#include "audio/PacedSource.hpp"
#include "dsp/Demodulator.hpp"
#include "dsp/IqImbalance.hpp"
#include "dsp/Sample.hpp"
#include "dsp/SpscRing.hpp"
#include "operating/AudioRecorder.hpp"
#include "operating/BackgroundWriter.hpp"
#include "operating/UdpAudioSender.hpp"
#include "receiver/ChannelSet.hpp"
#include "receiver/LatestFrame.hpp"
#include "receiver/SettingsHandOff.hpp"

namespace quendal::audio {
class AudioOutput;
}
namespace quendal::dsp {
class IqCorrector;
class SpectrumAnalyzer;
class ZoomSpectrum;
}  // namespace quendal::dsp

namespace quendal::receiver {

// Where a recording's I/Q goes: called on the recording's writer thread only.
class IqRecordingSink {
public:
    virtual ~IqRecordingSink() = default;
    // False and the reason when not all of them could be written.
    virtual bool Write(const dsp::Sample* samples, std::size_t count, std::string& error) = 0;
    virtual bool Close(std::string& error) = 0;
};

// What the panel thread sets for the DSP thread; handed over as a whole.
struct PipelineSettings {
    bool swapIq = false;
    bool removeDc = true;
    double gainBalanceDb = 0.0;
    double phaseBalanceDegrees = 0.0;
    bool autoBalance = false;
    int averaging = 4;
    bool demodulate = true;
    // demod.volume and demod.muted are the loudspeaker's alone: the
    // demodulator runs at full volume, so that the audio recording and the
    // UDP audio get the AGC's level whatever the loudspeaker does.
    dsp::DemodSettings demod;
    // Where channel 1 is heard in the sound output.
    OutputSide outputSide = OutputSide::Both;
};

// The receiver's threads. The source calls ReceiveIq on its own thread; the
// samples go through a lock-free ring to the DSP thread, which corrects them,
// makes a spectrum 30 times a second (handed to the panel thread through a
// lock-free frame and one coalesced queued signal), records them when asked and
// demodulates them into the audio output. Nothing here allocates per block;
// nothing from these threads touches a widget. Every setting reaches these
// threads through a hand-off of the pipeline's, taken whole between blocks:
// the objects they run (corrector, simulated band) belong to their thread.
class ReceiverPipeline : public QObject, public audio::IqConsumer {
    Q_OBJECT
public:
    static constexpr std::size_t kSpectrumBins = 8192;
    static constexpr int kSpectraPerSecond = 30;
    // A zoomed spectrum's bins: about 1 Hz apart at the narrowest span (1 kHz),
    // and a window of about a second there.
    static constexpr std::size_t kZoomBins = 1024;

    explicit ReceiverPipeline(QObject* parent = nullptr);
    ~ReceiverPipeline() override;

    // Runs the source until Stop(); false with the reason when it cannot start.
    bool Start(std::unique_ptr<audio::IqSource> source, std::string& error);
    // The same for a source that may take a second or two to start (a sound
    // card): started on a thread of its own, while this one goes on. False
    // with the reason only when the chain cannot take it; then SourceStarted,
    // or SourceFailed with the reason, follows.
    bool StartInBackground(std::unique_ptr<audio::IqSource> source, std::string& error);
    // Also waits for a start under way to end.
    void Stop();
    bool Running() const { return source_ != nullptr; }
    // The running source's input latency (0 when it has none to speak of).
    double SourceLatencySeconds() const { return source_ ? source_->LatencySeconds() : 0.0; }
    bool Starting() const { return starting_ != nullptr; }
    int SampleRate() const { return sampleRate_; }

    void SetSettings(const PipelineSettings& settings) { settings_.Set(settings); }

    // The simulated board's band as a source, tuned to `tunedKilohertz`: it is
    // rendered on the source's thread, block by block just before each is
    // handed over, and retuned there between blocks.
    static constexpr int kSimulatedBlocksPerSecond = 200;
    std::unique_ptr<audio::IqSource> SimulatedBandSource(
        int sampleRate, double tunedKilohertz, audio::Pacing pacing = audio::Pacing::RealTime);
    void TuneSimulatedBand(double kilohertz) { simulatedTuning_.Set(kilohertz); }

    // For tests: called on the DSP thread with the corrector before each block
    // it corrects. Set before Start().
    void SetCorrectorProbe(std::function<void(const dsp::IqCorrector&)> probe) {
        correctorProbe_ = std::move(probe);
    }
    // For tests: called on the DSP thread with the stereo frames (interleaved)
    // the sound output is given, whether or not one is open. Set before Start().
    void SetOutputProbe(std::function<void(std::span<const float>)> probe) {
        outputProbe_ = std::move(probe);
    }

    // Audio to the chosen device (empty: the default), in stereo (see
    // ChannelSet::OutputAudio), opened on a thread of its own since that may
    // take a second or two; the audio plays once it is open. Without it the
    // band still runs and OutputFailed says why.
    void OpenOutput(const std::string& deviceId);
    // Waits for an opening under way.
    void CloseOutput();

    // Records the corrected I/Q into a WAV file (32-bit float) at the source's
    // rate, with the radio frequency at its centre in the file's metadata. The
    // DSP thread only queues the blocks; a writer thread writes them, so
    // neither it nor the panel thread waits for the disk. Blocks that find the
    // queue full are lost, counted and reported by RecordingDropped.
    bool StartRecording(const std::string& path, std::int64_t centreHz, std::string& error);
    bool StartRecording(std::unique_ptr<IqRecordingSink> sink, std::string& error);
    // Takes no more blocks; the writer thread writes those queued and closes
    // the file (RecordingClosed) without this thread waiting.
    void StopRecording();
    bool Recording() const { return iqRecording_.Accepting(); }
    // From StartRecording until the file is closed.
    bool RecordingFileOpen() const { return iqRecording_.Writing(); }
    std::uint64_t RecordingBlocksDropped() const { return droppedBlocks_.load(); }

    // A channel's demodulated audio also goes, from the DSP thread, to these
    // two sinks while they are started/open (both take it without blocking or
    // allocating), at the AGC's level (or the manual gain's): the
    // loudspeaker's volume and mute leave it alone. They hear channel 1 until
    // attached to another channel (Channels().Attach).
    operating::AudioRecorder& AudioRecording() { return *audioRecorder_; }
    operating::UdpAudioSender& UdpAudio() { return *udpAudio_; }
    const std::shared_ptr<operating::AudioRecorder>& AudioRecordingSink() { return audioRecorder_; }
    const std::shared_ptr<operating::UdpAudioSender>& UdpAudioSink() { return udpAudio_; }

    // Panel thread: the band's channels. Channel 1 is the one PipelineSettings
    // sets, with the audio taps above; the others are added, changed and
    // removed there while everything plays, each with its own tap, and those
    // for the sound output mixed into it.
    ChannelSet& Channels() { return channels_; }

    // Panel thread: the newest spectrum (kSpectrumBins dB values, bin 0 at
    // centre - rate/2), or nullptr if none arrived since the last call.
    const float* TakeSpectrum() { return spectra_.Take(); }
    // Panel thread: the same spectra for the web listeners, taken apart from
    // TakeSpectrum's so that the band view and the web never steal each
    // other's frames.
    const float* TakeListenerSpectrum() { return listenerSpectra_.Take(); }

    // Panel thread: from the next block on, spectra of the stretch `offsetHz`
    // from the centre and SampleRate() / decimation wide (kZoomBins each, made
    // by shifting, decimating and transforming that stretch alone) instead of
    // the whole band's; a decimation of 1 goes back to the whole band. False
    // and the reason when the stretch does not fit. A new source starts
    // unzoomed.
    bool SetZoom(std::size_t decimation, double offsetHz, std::string& error);
    // Panel thread: the newest zoomed spectrum (kZoomBins dB values, bin 0 at
    // offset - span/2) of the zoom set last, or nullptr.
    const float* TakeZoomSpectrum();

    std::uint64_t Overruns() const { return overruns_.load(); }
    std::uint64_t OutputUnderruns() const;
    std::uint64_t OutputOverruns() const;
    std::uint64_t BlocksProcessed() const { return blocks_.load(); }
    // The demodulator's passband power after its latest block, in dBFS
    // (dsp::kMeterFloorDbfs before the first); any thread.
    double PassbandPowerDbfs() const { return passbandDbfs_.load(std::memory_order_relaxed); }
    bool SquelchOpen() const { return squelchOpen_.load(std::memory_order_relaxed); }
    // The corrector's running estimate of the board's gain/phase imbalance.
    dsp::IqImbalance EstimatedBalance() const { return estimate_.load(); }

    // How many samples the source has handed over since Start(): a moment in
    // the stream, for CaptureAfter.
    std::uint64_t SamplesReceived() const { return received_.load(std::memory_order_acquire); }
    // Any thread but the panel's (a panorama sweep): copies into `out` the
    // `count` corrected samples that follow the source's `from`-th sample,
    // waiting for them. False when the pipeline stops, the capture is
    // cancelled or `timeout` passes first. One capture at a time; the DSP
    // thread copies into `out` as the blocks pass, allocating nothing.
    bool CaptureAfter(std::uint64_t from, dsp::Sample* out, std::size_t count,
                      std::chrono::milliseconds timeout);
    // Ends a waiting CaptureAfter with false.
    void CancelCapture();

    // Source thread.
    void ReceiveIq(const dsp::Sample* samples, std::size_t count) override;
    std::size_t Room() const override { return ring_.Capacity() - ring_.Available(); }

signals:
    void SpectrumReady();
    // Failures while running, queued to the panel thread: the source has ended
    // its delivery (Stop, then Start may be tried again); the output has
    // stopped playing; recording has stopped.
    void SourceFailed(const QString& message);
    void SourceStarted();
    void OutputFailed(const QString& message);
    void RecordingFailed(const QString& message);
    // The recording goes on, but blocks were lost: the disk did not keep up.
    void RecordingDropped(const QString& message);
    // The writer thread has written and closed the recording's file.
    void RecordingClosed();
    // The audio recording could not write: stop it (AudioRecording().Stop() gives the same reason).
    void AudioRecordingFailed(const QString& message);

private:
    // The chain and the DSP thread for the source's rate; false and the reason
    // when the rate is refused.
    bool Prepare(audio::IqSource& source, std::string& error);
    void EndPrepared();
    void Adopt(std::unique_ptr<audio::IqSource> source);
    void FinishStarting(std::uint64_t attempt, bool started, const std::string& error);
    void Run();
    void TakeSettings();
    void TakeZoom();
    void PublishSpectrum(LatestFrame<float>& frame, std::span<const float> spectrum);
    void ProcessBlock(dsp::Sample* block, std::size_t count);
    void FeedCapture(const dsp::Sample* block, std::size_t count);
    void RecordBlock(const dsp::Sample* block, std::size_t count);
    void ReportFailure(void (ReceiverPipeline::*signal)(const QString&),
                       const std::string& message);
    // Wakes the DSP thread: new samples, or time to end.
    void Wake(bool stop);

    std::unique_ptr<audio::IqSource> source_;
    // A source being started on starter_; attempts that were stopped meanwhile
    // are told apart by their number.
    std::unique_ptr<audio::IqSource> starting_;
    std::thread starter_;
    std::uint64_t startAttempt_ = 0;
    int sampleRate_ = 0;
    dsp::SpscRing<dsp::Sample> ring_;
    LatestFrame<float> spectra_;
    LatestFrame<float> listenerSpectra_;
    std::atomic<bool> spectrumPending_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint32_t> wake_{0};
    std::thread worker_;

    SettingsHandOff<PipelineSettings> settings_;
    PipelineSettings active_;  // the DSP thread's
    SettingsHandOff<double> simulatedTuning_;
    std::function<void(const dsp::IqCorrector&)> correctorProbe_;
    std::function<void(std::span<const float>)> outputProbe_;
    std::atomic<dsp::IqImbalance> estimate_{dsp::IqImbalance{}};

    std::unique_ptr<dsp::IqCorrector> corrector_;
    std::unique_ptr<dsp::SpectrumAnalyzer> analyzer_;
    ChannelSet channels_;

    // The zoom: made on the panel thread, handed to the DSP thread through
    // pendingZoom_, and the one it replaces handed back in retiredZoom_ to be
    // freed on the panel thread. A zoomed frame ends with the generation of
    // the zoom that made it (exact in a float below 2^24).
    std::mutex zoomMutex_;
    std::unique_ptr<dsp::ZoomSpectrum> pendingZoom_;
    std::unique_ptr<dsp::ZoomSpectrum> retiredZoom_;
    std::atomic<bool> zoomChanged_{false};
    std::uint32_t zoomGeneration_ = 0;         // panel thread
    std::uint32_t pendingZoomGeneration_ = 0;  // under zoomMutex_
    std::unique_ptr<dsp::ZoomSpectrum> zoom_;  // the DSP thread's
    float activeZoomGeneration_ = 0.0F;        // the DSP thread's
    LatestFrame<float> zoomSpectra_;
    std::vector<dsp::Sample> block_;

    mutable std::mutex outputMutex_;
    std::shared_ptr<audio::AudioOutput> output_;
    std::thread outputOpener_;

    operating::BackgroundWriter<dsp::Sample> iqRecording_;
    std::atomic<std::uint64_t> droppedBlocks_{0};
    std::atomic<bool> dropReportPending_{false};

    std::shared_ptr<operating::AudioRecorder> audioRecorder_;
    std::shared_ptr<operating::UdpAudioSender> udpAudio_;
    // The samples taken into the ring, and those the DSP thread has read from it.
    std::atomic<std::uint64_t> received_{0};
    std::uint64_t processed_ = 0;
    // The one capture waiting for samples; the DSP thread looks at the flag
    // per block and takes the mutex only while a capture is armed.
    struct Capture {
        std::uint64_t from = 0;
        dsp::Sample* out = nullptr;
        std::size_t count = 0;
        std::size_t filled = 0;
        bool cancelled = false;
    };
    std::atomic<bool> captureArmed_{false};
    std::mutex captureMutex_;
    std::condition_variable captureDone_;
    Capture capture_;
    bool capturing_ = false;  // from Start() to Stop()

    std::atomic<std::uint64_t> overruns_{0};
    std::atomic<std::uint64_t> blocks_{0};
    std::atomic<double> passbandDbfs_{dsp::kMeterFloorDbfs};
    std::atomic<bool> squelchOpen_{true};
};

}  // namespace quendal::receiver

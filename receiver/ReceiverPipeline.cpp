/*
 * Carries I/Q samples from a source through a ring buffer to a worker thread, which corrects each
 * block and makes captures, recordings, spectra and audio from it. ReceiveIq fills the ring and
 * wakes Run, which takes changed channels and settings between blocks and then calls ProcessBlock.
 * A start runs Prepare, which builds the chain and starts the worker before the source delivers,
 * and ends in Adopt on success or EndPrepared on failure. Stop ends the source first and the
 * worker after it. Signals raised off the panel thread are queued to it, and captures, zooms and
 * the audio output each change hands under a mutex of their own.
 */
#include "receiver/ReceiverPipeline.hpp"

#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <exception>

#include "audio/AudioOutput.hpp"
#include "audio/RealTimePriority.hpp"
#include "dsp/IqCorrector.hpp"
#include "dsp/SpectrumAnalyzer.hpp"
#include "dsp/SyntheticBand.hpp"
#include "dsp/WavIq.hpp"
#include "dsp/ZoomSpectrum.hpp"

namespace quendal::receiver {
namespace {

// Half a second at the highest rate: the DSP thread may fall that far behind.
constexpr std::size_t kRingSamples = 192000 / 2;
// The most the worker reads at once, and the block size the channels, the zoom and the recording
// queue are set up with. At 192000 Hz a full block lasts about 21 ms.
constexpr std::size_t kBlockSamples = 4096;
// Two seconds at the highest rate (4 MiB) for a recording to wait for a slow disk.
constexpr std::size_t kRecordingQueueSamples = 2 * 192000;

// A recording into an I/Q WAV file.
class WavFileSink : public IqRecordingSink {
public:
    explicit WavFileSink(std::unique_ptr<dsp::WavIqWriter> writer) : writer_(std::move(writer)) {}
    bool Write(const dsp::Sample* samples, std::size_t count, std::string& error) override {
        return writer_->Write(samples, count, error);
    }
    bool Close(std::string& error) override { return writer_->Close(error); }

private:
    std::unique_ptr<dsp::WavIqWriter> writer_;
};

// Zoom generations stay below 2^24, so that a float in the frame holds them exactly.
std::uint32_t NextZoomGeneration(std::uint32_t generation) {
    // 16777215 is followed by 0. Beyond 2^24 a float would round 16777217 to 16777216, and the
    // equality test in TakeZoomSpectrum could take one generation for another.
    return (generation + 1) % (1u << 24);
}

// The volume on an audio taper, as the demodulator's own: clamped to 0..1 and squared.
float LoudspeakerGain(const dsp::DemodSettings& settings) {
    // A volume that is not a number would pass through std::clamp unchanged and reach the audio,
    // so it counts as silence.
    if (settings.muted || !std::isfinite(settings.volume)) {
        return 0.0F;
    }
    // A volume of 0.5 gives a gain of 0.25, about 12 dB down.
    const float volume = std::clamp(settings.volume, 0.0F, 1.0F);
    return volume * volume;
}

// The gain goes from decibels to an amplitude ratio, hence the division by 20: 0 dB gives 1.0 and
// 6 dB about 2.0. The phase stays in degrees.
dsp::IqImbalance ImbalanceOf(double gainDb, double phaseDegrees) {
    return {static_cast<float>(std::pow(10.0, gainDb / 20.0)), static_cast<float>(phaseDegrees)};
}

}  // namespace

// A zoom frame has one float more than its bins: PublishSpectrum writes the zoom's generation
// there and TakeZoomSpectrum checks it.
ReceiverPipeline::ReceiverPipeline(QObject* parent)
    : QObject(parent),
      ring_(kRingSamples),
      spectra_(kSpectrumBins),
      listenerSpectra_(kSpectrumBins),
      zoomSpectra_(kZoomBins + 1),
      block_(kBlockSamples),
      iqRecording_(kRecordingQueueSamples, kBlockSamples),
      audioRecorder_(std::make_shared<operating::AudioRecorder>()),
      udpAudio_(std::make_shared<operating::UdpAudioSender>()) {
    channels_.Attach(kFirstChannel, audioRecorder_);
    channels_.Attach(kFirstChannel, udpAudio_);
    audioRecorder_->OnFailure([this](const std::string& message) {
        ReportFailure(&ReceiverPipeline::AudioRecordingFailed, message);
    });
}

// Stop comes first, so that no worker writes audio while the output closes. CloseOutput also joins
// the opener thread, which uses this object. Stop merely requests the end of a recording, so the
// recording queue is stopped explicitly at the end.
ReceiverPipeline::~ReceiverPipeline() {
    Stop();
    CloseOutput();
    iqRecording_.Stop();  // what was recorded reaches the file
}

// The source that ran before is stopped even if the new one then fails. A new source that fails is
// destroyed on return, since Adopt takes it over only after it has started.
bool ReceiverPipeline::Start(std::unique_ptr<audio::IqSource> source, std::string& error) {
    Stop();
    if (!Prepare(*source, error)) {
        return false;
    }
    // The worker already runs here, so samples that arrive before Start returns are processed.
    if (!source->Start(*this, error)) {
        EndPrepared();
        return false;
    }
    Adopt(std::move(source));
    return true;
}

// True means only that the opening is under way; FinishStarting later emits SourceStarted or
// SourceFailed.
bool ReceiverPipeline::StartInBackground(std::unique_ptr<audio::IqSource> source,
                                         std::string& error) {
    Stop();
    if (!Prepare(*source, error)) {
        return false;
    }
    starting_ = std::move(source);
    // Lets FinishStarting tell a stale outcome from the current one: if attempt 3 is stopped, Stop
    // raises the number to 4 and the next start makes it 5, so the queued outcome of 3 matches
    // neither.
    const std::uint64_t attempt = ++startAttempt_;
    // The thread gets a plain pointer while starting_ keeps ownership. It stays valid because Stop
    // and FinishStarting both join the thread before they move or destroy the source.
    starter_ = std::thread([this, source = starting_.get(), attempt] {
        std::string failure;
        const bool started = source->Start(*this, failure);
        QMetaObject::invokeMethod(
            this, [this, attempt, started, failure] { FinishStarting(attempt, started, failure); },
            Qt::QueuedConnection);
    });
    return true;
}

void ReceiverPipeline::FinishStarting(std::uint64_t attempt, bool started,
                                      const std::string& error) {
    if (attempt != startAttempt_ || !starting_) {
        return;  // stopped meanwhile
    }
    // The thread has queued its outcome as its last step, so this wait is short. It must be joined
    // before another start assigns to starter_, since assigning over a joinable std::thread ends
    // the program.
    starter_.join();
    if (!started) {
        starting_.reset();
        EndPrepared();
        emit SourceFailed(QString::fromStdString(error));
        return;
    }
    Adopt(std::move(starting_));
    emit SourceStarted();
}

// Needs the previous worker joined, as Stop leaves it: the corrector, analyzer and block buffer
// replaced or used here are the worker's own and have no lock.
bool ReceiverPipeline::Prepare(audio::IqSource& source, std::string& error) {
    // A rate the chain cannot take is refused here, whatever the source: nothing a
    // source brings may end the program.
    try {
        // Stored before the chain is built, so that the refusal below can name the rate.
        sampleRate_ = source.SampleRate();
        corrector_ = std::make_unique<dsp::IqCorrector>(sampleRate_);
        analyzer_ = std::make_unique<dsp::SpectrumAnalyzer>(kSpectrumBins);
        analyzer_->SetHop(dsp::SpectrumAnalyzer::HopFor(sampleRate_, kSpectraPerSecond));
        channels_.Prepare(sampleRate_, audio::AudioOutput::kSampleRate, kBlockSamples);
    } catch (const std::exception& refused) {
        error = "The receiver cannot use a sample rate of " + std::to_string(sampleRate_) +
                " Hz (" + refused.what() + ").";
        // A rate of 0 makes SetZoom refuse to build a zoom.
        sampleRate_ = 0;
        return false;
    }
    // The ring is emptied through the block buffer in pieces: 10000 samples left over go as 4096,
    // 4096 and 1808.
    std::size_t unread = ring_.Available();
    while (unread > 0) {  // whatever the last source left
        unread -= ring_.Read(block_.data(), std::min(unread, block_.size()));
    }
    received_ = 0;
    processed_ = 0;
    // The corrector and analyzer are new, and TakeSettings acts only on a change, so the settings
    // already given must count as changed once more.
    settings_.OfferAgain();
    estimate_ = dsp::IqImbalance{};
    passbandDbfs_ = dsp::kMeterFloorDbfs;
    {
        // The worker is not running: a zoom of the last source goes.
        const std::lock_guard lock(zoomMutex_);
        zoom_.reset();
        pendingZoom_.reset();
        retiredZoom_.reset();
        zoomChanged_ = false;
        // A frame still waiting from the last source's zoom no longer matches, so TakeZoomSpectrum
        // drops it.
        zoomGeneration_ = NextZoomGeneration(zoomGeneration_);
    }
    // Cleared before the thread starts, or Run would leave its loop at once.
    stopping_ = false;
    channels_.DspStarted();
    worker_ = std::thread([this] { Run(); });

    source.SetErrorHandler([this](const std::string& message) {
        ReportFailure(&ReceiverPipeline::SourceFailed, message);
    });
    return true;
}

// Undoes Prepare when the source did not start. The channels are told only after the join, when
// the worker no longer processes them.
void ReceiverPipeline::EndPrepared() {
    Wake(true);
    worker_.join();
    channels_.DspStopped();
}

// CaptureAfter refuses requests until this has run, so a capture cannot wait on a source that is
// still being opened.
void ReceiverPipeline::Adopt(std::unique_ptr<audio::IqSource> source) {
    source_ = std::move(source);
    const std::lock_guard lock(captureMutex_);
    capturing_ = true;
}

// Does nothing harmful when nothing runs, since each thread and source is checked first. An
// opening under way is waited for, because its thread is still using the source.
void ReceiverPipeline::Stop() {
    if (starter_.joinable()) {
        starter_.join();
    }
    if (starting_) {
        ++startAttempt_;  // its queued outcome comes to nothing
        // The opening may have succeeded, so the source is treated as a running one and stopped
        // below.
        source_ = std::move(starting_);
    }
    if (source_) {
        source_->Stop();
        source_.reset();
    }
    if (worker_.joinable()) {
        Wake(true);
        worker_.join();
        channels_.DspStopped();
    }
    {
        const std::lock_guard lock(captureMutex_);
        capturing_ = false;
    }
    // After capturing_ is cleared, so that no new capture can arm itself once the waiting one has
    // been released.
    CancelCapture();
    StopRecording();
}

// Copies `count` samples from position `from`, counted from the start of the source, and blocks
// the caller meanwhile: from 10000 with a count of 2048 gives samples 10000 to 12047. False when
// no source runs, another capture waits, the time runs out or the capture is cancelled. The worker
// must not call it, as it is the worker that fills the buffer.
bool ReceiverPipeline::CaptureAfter(std::uint64_t from, dsp::Sample* out, std::size_t count,
                                    std::chrono::milliseconds timeout) {
    std::unique_lock lock(captureMutex_);
    if (!capturing_ || captureArmed_.load()) {
        return false;
    }
    capture_ = Capture{from, out, count, 0, false};
    // A count of 0 arms nothing; the condition below already holds and the result is true.
    captureArmed_.store(count > 0, std::memory_order_release);
    const bool filled = captureDone_.wait_for(
        lock, timeout, [this] { return capture_.cancelled || capture_.filled == capture_.count; });
    const bool complete = filled && !capture_.cancelled && capture_.filled == capture_.count;
    // Disarmed and cleared with the lock held again, so FeedCapture cannot write to the caller's
    // buffer after this returns.
    captureArmed_ = false;
    capture_ = Capture{};
    return complete;
}

void ReceiverPipeline::CancelCapture() {
    {
        // Under the lock, so that a waiter between testing its condition and going to sleep cannot
        // miss the notification.
        const std::lock_guard lock(captureMutex_);
        capture_.cancelled = captureArmed_.load();
    }
    captureDone_.notify_all();
}

std::unique_ptr<audio::IqSource> ReceiverPipeline::SimulatedBandSource(int sampleRate,
                                                                       double tunedKilohertz,
                                                                       audio::Pacing pacing) {
    simulatedTuning_.Set(tunedKilohertz);
    auto band = std::make_shared<dsp::SyntheticBand>(sampleRate);
    return std::make_unique<audio::PacedSource>(
        sampleRate,
        [this, band, tuned = tunedKilohertz](dsp::Sample* samples, std::size_t count) mutable {
            // Taken between blocks, so the band is not retuned in the middle of a Render.
            if (simulatedTuning_.TakeChanged(tuned)) {
                band->SetTunedKilohertz(tuned);
            }
            band->Render(samples, count);
        },
        // Short blocks: a panorama sweep's capture waits for whole blocks after each pass.
        static_cast<std::size_t>(std::max(sampleRate / kSimulatedBlocksPerSecond, 1)), pacing);
}

// The device is opened on a thread of its own, so the caller waits only for the previous output to
// close. On failure output_ stays empty and OutputFailed is emitted.
void ReceiverPipeline::OpenOutput(const std::string& deviceId) {
    CloseOutput();
    outputOpener_ = std::thread([this, deviceId] {
        // Stereo, so that a second channel can be heard in the other ear.
        auto output = std::make_shared<audio::AudioOutput>(2);
        output->SetErrorHandler([this](const std::string& message) {
            ReportFailure(&ReceiverPipeline::OutputFailed, message);
        });
        std::string error;
        if (!output->Start(deviceId, error)) {
            ReportFailure(&ReceiverPipeline::OutputFailed, error);
            return;
        }
        // Locked only to hand over an output that has already started; the worker, which takes
        // this lock for each demodulated block, does not wait for the device to open.
        const std::lock_guard lock(outputMutex_);
        output_ = std::move(output);
    });
}

void ReceiverPipeline::CloseOutput() {
    // An opener still at work would otherwise store its output after the swap below and leave it
    // open.
    if (outputOpener_.joinable()) {
        outputOpener_.join();
    }
    std::shared_ptr<audio::AudioOutput> output;
    {
        const std::lock_guard lock(outputMutex_);
        output.swap(output_);
    }
    // Stopped here, on the panel thread, outside the DSP thread's lock.
    if (output) {
        output->Stop();
    }
}

// The count belongs to the open output, so it reads 0 when none is open and does not carry over to
// the next one.
std::uint64_t ReceiverPipeline::OutputUnderruns() const {
    const std::lock_guard lock(outputMutex_);
    return output_ ? output_->Underruns() : 0;
}

std::uint64_t ReceiverPipeline::OutputOverruns() const {
    const std::lock_guard lock(outputMutex_);
    return output_ ? output_->Overruns() : 0;
}

bool ReceiverPipeline::StartRecording(const std::string& path, std::int64_t centreHz,
                                      std::string& error) {
    // Checked before the file is opened, so that a refused request leaves the path alone. The
    // overload checks again for callers that bring their own sink.
    if (Recording()) {
        error = "A recording is running.";
        return false;
    }
    auto writer = std::make_unique<dsp::WavIqWriter>();
    if (!writer->Open(path, sampleRate_, dsp::SampleFormat::Float32, error, centreHz)) {
        return false;
    }
    return StartRecording(std::make_unique<WavFileSink>(std::move(writer)), error);
}

bool ReceiverPipeline::StartRecording(std::unique_ptr<IqRecordingSink> sink, std::string& error) {
    if (Recording()) {
        error = "A recording is running.";
        return false;
    }
    // Shared by the sink's steps, which the writer thread runs.
    std::shared_ptr<IqRecordingSink> shared = std::move(sink);
    auto write = [this, shared](const dsp::Sample* samples, std::size_t count) -> std::size_t {
        std::string failure;
        if (shared->Write(samples, count, failure)) {
            return count;
        }
        ReportFailure(&ReceiverPipeline::RecordingFailed, "Recording stopped: " + failure);
        return 0;
    };
    // RecordingClosed is queued even when closing fails, and after the failure's own report, so it
    // arrives last.
    auto close = [this, shared] {
        std::string failure;
        if (!shared->Close(failure)) {
            ReportFailure(&ReceiverPipeline::RecordingFailed, failure);
        }
        QMetaObject::invokeMethod(this, &ReceiverPipeline::RecordingClosed, Qt::QueuedConnection);
    };
    droppedBlocks_ = 0;
    if (!iqRecording_.Start({write, {}, close})) {
        error = "The last recording is still being written to the disk; try again in a moment.";
        std::string ignored;
        // Nothing was recorded into this sink, so it is closed here. Its own error is dropped in
        // favour of the reason for the refusal.
        shared->Close(ignored);
        return false;
    }
    return true;
}

// Returns without waiting for the file; RecordingClosed tells when it has been closed.
void ReceiverPipeline::StopRecording() {
    iqRecording_.RequestStop();
}

void ReceiverPipeline::RecordBlock(const dsp::Sample* block, std::size_t count) {
    if (iqRecording_.Push(block, count) == 0) {
        return;
    }
    droppedBlocks_.fetch_add(1, std::memory_order_relaxed);
    // One report at a time: the panel thread says how many so far when it gets to it.
    if (!dropReportPending_.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the count is read, so a loss after that queues a new report. Five
                // losses before the panel thread gets here make one message that says 5.
                dropReportPending_ = false;
                emit RecordingDropped(
                    QStringLiteral("Recording: %1 blocks lost so far, the disk does not keep up.")
                        .arg(droppedBlocks_.load()));
            },
            Qt::QueuedConnection);
    }
}

// A decimation of 0 or 1 ends the zoom: an empty pointer is handed over and the worker returns to
// the full-band analyzer. A new zoom is built here, before the lock is taken, so the worker does
// not pay for it, and a refusal leaves the current zoom in place.
bool ReceiverPipeline::SetZoom(std::size_t decimation, double offsetHz, std::string& error) {
    std::unique_ptr<dsp::ZoomSpectrum> zoom;
    if (decimation > 1 && sampleRate_ <= 0) {
        error = "There is no band to zoom into: no source runs.";
        return false;
    }
    if (decimation > 1) {
        try {
            zoom = std::make_unique<dsp::ZoomSpectrum>(sampleRate_, decimation, offsetHz, kZoomBins,
                                                       kBlockSamples, kSpectraPerSecond);
            // Set here as well because TakeSettings reaches a zoom only when the settings change.
            zoom->SetAveraging(1.0F /
                               static_cast<float>(std::max(settings_.Latest().averaging, 1)));
        } catch (const std::exception& refused) {
            error = refused.what();
            return false;
        }
    }
    // Both freed here on leaving, outside the lock.
    std::unique_ptr<dsp::ZoomSpectrum> retired;
    std::unique_ptr<dsp::ZoomSpectrum> replaced;
    {
        const std::lock_guard lock(zoomMutex_);
        // The zoom the worker has finished with, and below it one that was set but perhaps not yet
        // taken.
        retired.swap(retiredZoom_);
        replaced.swap(pendingZoom_);
        pendingZoom_ = std::move(zoom);
        // Raised at once, so frames of the previous zoom are refused even before the worker has
        // changed over.
        zoomGeneration_ = NextZoomGeneration(zoomGeneration_);
        pendingZoomGeneration_ = zoomGeneration_;
        zoomChanged_ = true;
    }
    if (!Running()) {
        TakeZoom();  // no DSP thread to take it
    }
    return true;
}

// Null when there is no new frame or when the frame belongs to an earlier zoom, which would be
// drawn at the wrong frequencies.
const float* ReceiverPipeline::TakeZoomSpectrum() {
    const float* frame = zoomSpectra_.Take();
    const bool current =
        frame != nullptr && frame[kZoomBins] == static_cast<float>(zoomGeneration_);
    return current ? frame : nullptr;
}

void ReceiverPipeline::TakeZoom() {
    // Never waits for the panel thread: a zoom being set is taken at the next block.
    if (!zoomChanged_.load() || !zoomMutex_.try_lock()) {
        return;
    }
    // After the swap pendingZoom_ holds the zoom used until now, which is parked for SetZoom to
    // free. SetZoom emptied retiredZoom_ when it raised the flag, so nothing is freed on the DSP
    // thread here.
    zoom_.swap(pendingZoom_);
    retiredZoom_ = std::move(pendingZoom_);
    activeZoomGeneration_ = static_cast<float>(pendingZoomGeneration_);
    zoomChanged_ = false;
    zoomMutex_.unlock();
}

// Tells the frames apart by address: a zoom frame gets its generation, and a full-band spectrum is
// published a second time, so that two readers can each take their own copy.
void ReceiverPipeline::PublishSpectrum(LatestFrame<float>& frame, std::span<const float> spectrum) {
    std::copy(spectrum.begin(), spectrum.end(), frame.Frame());
    if (&frame == &zoomSpectra_) {
        frame.Frame()[kZoomBins] = activeZoomGeneration_;
    }
    frame.Publish();
    if (&frame == &spectra_) {
        std::copy(spectrum.begin(), spectrum.end(), listenerSpectra_.Frame());
        listenerSpectra_.Publish();
    }
    // One queued signal at a time: the panel takes the newest when it gets to it.
    if (!spectrumPending_.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the signal, so a spectrum published while its handlers run queues
                // another one.
                spectrumPending_ = false;
                emit SpectrumReady();
            },
            Qt::QueuedConnection);
    }
}

// What does not fit in the ring is lost. If 600 of 1000 samples fit, received_ grows by 600 and
// overruns_ by 1, so the first counts samples and the second counts calls.
void ReceiverPipeline::ReceiveIq(const dsp::Sample* samples, std::size_t count) {
    const std::size_t written = ring_.Write(samples, count);
    received_.fetch_add(written, std::memory_order_release);
    if (written < count) {
        overruns_.fetch_add(1, std::memory_order_relaxed);
    }
    Wake(false);
}

void ReceiverPipeline::Wake(bool stop) {
    if (stop) {
        stopping_ = true;
    }
    wake_.fetch_add(1, std::memory_order_release);
    // One is enough, as only Run waits on this counter.
    wake_.notify_one();
}

// The queued call carries its own copy of the text, so the caller's string need not outlive this
// call.
void ReceiverPipeline::ReportFailure(void (ReceiverPipeline::*signal)(const QString&),
                                     const std::string& message) {
    // From any thread: the panel thread shows it.
    QMetaObject::invokeMethod(
        this, [this, signal, text = QString::fromStdString(message)] { emit(this->*signal)(text); },
        Qt::QueuedConnection);
}

// active_ is the worker's own copy, renewed only between blocks, so one block is processed with
// one set of settings.
void ReceiverPipeline::TakeSettings() {
    if (!settings_.TakeChanged(active_)) {
        return;
    }
    corrector_->SetSwap(active_.swapIq);
    corrector_->SetDcRemoval(active_.removeDc);
    corrector_->SetManualBalance(ImbalanceOf(active_.gainBalanceDb, active_.phaseBalanceDegrees));
    corrector_->SetBalanceMode(active_.autoBalance ? dsp::BalanceMode::Automatic
                                                   : dsp::BalanceMode::Manual);
    // An averaging of 4 passes 0.25, and the lower limit of 1 keeps 0 from dividing.
    analyzer_->SetAveraging(1.0F / static_cast<float>(std::max(active_.averaging, 1)));
    if (zoom_) {
        zoom_->SetAveraging(1.0F / static_cast<float>(std::max(active_.averaging, 1)));
    }
    // Decoders and recordings take the audio at the AGC's level; only the loudspeaker's copy
    // follows the volume and mute.
    dsp::DemodSettings demod = active_.demod;
    demod.volume = 1.0F;
    demod.muted = false;
    channels_.ApplyFirst(demod, LoudspeakerGain(active_.demod), active_.outputSide);
}

void ReceiverPipeline::Run() {
    // Held up by other work past the audio output's buffer, it would be heard as a gap.
    audio::PreferRealTime(1);
    while (!stopping_.load()) {
        // Read before the ring: if samples arrive after an empty read, the counter no longer
        // equals `seen` and the wait returns at once instead of sleeping on them.
        const std::uint32_t seen = wake_.load(std::memory_order_acquire);
        const std::size_t count = ring_.Read(block_.data(), block_.size());
        if (count == 0) {
            wake_.wait(seen);
            continue;
        }
        channels_.TakeChanges();
        TakeSettings();
        ProcessBlock(block_.data(), count);
        blocks_.fetch_add(1, std::memory_order_relaxed);
    }
}

void ReceiverPipeline::FeedCapture(const dsp::Sample* block, std::size_t count) {
    const std::uint64_t blockStart = processed_;
    // Advances with no capture armed too, so that positions keep counting from the start of the
    // source.
    processed_ += count;
    if (!captureArmed_.load(std::memory_order_acquire)) {
        return;
    }
    bool done = false;
    {
        const std::lock_guard lock(captureMutex_);
        Capture& capture = capture_;
        const std::uint64_t wanted = capture.from + capture.filled;
        if (capture.out == nullptr || capture.cancelled || wanted >= processed_) {
            return;
        }
        // With from 5000, count 4000 and full blocks, the block at 4096 skips 904 samples and
        // gives 3192, and the one at 8192 skips none and gives the last 808. If `from` has already
        // gone by, the capture begins with the current block.
        const std::size_t skip = wanted > blockStart ? wanted - blockStart : 0;
        const std::size_t n = std::min(count - skip, capture.count - capture.filled);
        std::copy_n(block + skip, n, capture.out + capture.filled);
        capture.filled += n;
        done = capture.filled == capture.count;
    }
    // Notified after the lock is released, so the waiter does not wake only to wait for the mutex.
    if (done) {
        captureDone_.notify_all();
    }
}

void ReceiverPipeline::ProcessBlock(dsp::Sample* block, std::size_t count) {
    if (correctorProbe_) {
        correctorProbe_(*corrector_);
    }
    // Corrects in place and comes first, so the capture, the recording, the spectra and the
    // channels all get corrected samples.
    corrector_->Process(block, count);
    estimate_.store(corrector_->Estimate(), std::memory_order_relaxed);
    FeedCapture(block, count);
    RecordBlock(block, count);

    TakeZoom();
    // A zoom takes the place of the full-band analyzer, so spectra_ and its copy get no new frames
    // while one is set.
    if (zoom_) {
        zoom_->Feed(block, count, [this](std::span<const float> spectrum) {
            PublishSpectrum(zoomSpectra_, spectrum);
        });
    } else {
        analyzer_->Feed(block, count, [this](std::span<const float> spectrum) {
            PublishSpectrum(spectra_, spectrum);
        });
    }

    if (!active_.demodulate) {
        return;
    }
    channels_.Process({block, count});
    const dsp::Demodulator& first = channels_.FirstReadings();
    passbandDbfs_.store(first.PassbandPowerDbfs(), std::memory_order_relaxed);
    squelchOpen_.store(first.SquelchOpen(), std::memory_order_relaxed);
    const std::span<const float> heard = channels_.OutputAudio();
    if (outputProbe_) {
        outputProbe_(heard);
    }
    // Held during the write, so CloseOutput cannot take the output away in the middle of it.
    const std::lock_guard lock(outputMutex_);
    if (output_) {
        // The audio is interleaved stereo and the count is in frames: 8192 floats are 4096 frames.
        output_->Write(heard.data(), heard.size() / 2);
    }
}

}  // namespace quendal::receiver

#pragma once

#include <QObject>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/IqSource.hpp"
#include "dsp/Demodulator.hpp"
#include "dsp/IqImbalance.hpp"
#include "dsp/Sample.hpp"
#include "dsp/SpscRing.hpp"
#include "receiver/LatestFrame.hpp"

namespace quendal::audio {
class AudioOutput;
}
namespace quendal::dsp {
class IqCorrector;
class SpectrumAnalyzer;
class WavIqWriter;
}  // namespace quendal::dsp

namespace quendal::receiver {

// What the panel thread sets for the DSP thread; handed over as a whole.
struct PipelineSettings {
    bool swapIq = false;
    bool removeDc = true;
    double gainBalanceDb = 0.0;
    double phaseBalanceDegrees = 0.0;
    bool autoBalance = false;
    int averaging = 4;
    bool demodulate = true;
    dsp::DemodSettings demod;
};

// The receiver's threads. The source calls ReceiveIq on its own thread; the
// samples go through a lock-free ring to the DSP thread, which corrects them,
// makes a spectrum 30 times a second (handed to the panel thread through a
// lock-free frame and one coalesced queued signal), records them when asked and
// demodulates them into the audio output. Nothing here allocates per block;
// nothing from these threads touches a widget.
class ReceiverPipeline : public QObject, public audio::IqConsumer {
    Q_OBJECT
public:
    static constexpr std::size_t kSpectrumBins = 8192;
    static constexpr int kSpectraPerSecond = 30;

    explicit ReceiverPipeline(QObject* parent = nullptr);
    ~ReceiverPipeline() override;

    // Runs the source until Stop(); false with the reason when it cannot start.
    bool Start(std::unique_ptr<audio::IqSource> source, std::string& error);
    void Stop();
    bool Running() const { return source_ != nullptr; }
    int SampleRate() const { return sampleRate_; }

    void SetSettings(const PipelineSettings& settings);

    // Audio to the chosen device (empty: the default), opened on a thread of
    // its own since that may take a second or two; the audio plays once it is
    // open. Without it the band still runs and OutputFailed says why.
    void OpenOutput(const std::string& deviceId);
    // Waits for an opening under way.
    void CloseOutput();

    // Records the corrected I/Q into a WAV file at the source's rate, with the
    // radio frequency at its centre in the file's metadata.
    bool StartRecording(const std::string& path, std::int64_t centreHz, std::string& error);
    void StopRecording();
    bool Recording() const { return recording_.load(); }

    // Panel thread: the newest spectrum (kSpectrumBins dB values, bin 0 at
    // centre - rate/2), or nullptr if none arrived since the last call.
    const float* TakeSpectrum() { return spectra_.Take(); }

    std::uint64_t Overruns() const { return overruns_.load(); }
    std::uint64_t OutputUnderruns() const;
    std::uint64_t OutputOverruns() const;
    std::uint64_t BlocksProcessed() const { return blocks_.load(); }
    // The corrector's running estimate of the board's gain/phase imbalance.
    dsp::IqImbalance EstimatedBalance() const;

    // Source thread.
    void ReceiveIq(const dsp::Sample* samples, std::size_t count) override;
    std::size_t Room() const override { return ring_.Capacity() - ring_.Available(); }

signals:
    void SpectrumReady();
    // Failures while running, queued to the panel thread: the source has ended
    // its delivery (Stop, then Start may be tried again); the output has
    // stopped playing; recording has stopped.
    void SourceFailed(const QString& message);
    void OutputFailed(const QString& message);
    void RecordingFailed(const QString& message);

private:
    void Run();
    void TakeSettings();
    void ProcessBlock(dsp::Sample* block, std::size_t count);
    void ReportFailure(void (ReceiverPipeline::*signal)(const QString&),
                       const std::string& message);
    // Wakes the DSP thread: new samples, or time to end.
    void Wake(bool stop);

    std::unique_ptr<audio::IqSource> source_;
    int sampleRate_ = 0;
    dsp::SpscRing<dsp::Sample> ring_;
    LatestFrame<float> spectra_;
    std::atomic<bool> spectrumPending_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint32_t> wake_{0};
    std::thread worker_;

    std::mutex settingsMutex_;
    PipelineSettings settings_;
    std::atomic<bool> settingsChanged_{true};
    PipelineSettings active_;

    std::unique_ptr<dsp::IqCorrector> corrector_;
    std::unique_ptr<dsp::SpectrumAnalyzer> analyzer_;
    std::unique_ptr<dsp::Demodulator> demodulator_;
    std::vector<dsp::Sample> block_;
    std::vector<float> audio_;

    mutable std::mutex outputMutex_;
    std::shared_ptr<audio::AudioOutput> output_;
    std::thread outputOpener_;

    std::mutex recorderMutex_;
    std::unique_ptr<dsp::WavIqWriter> recorder_;
    std::atomic<bool> recording_{false};

    std::atomic<std::uint64_t> overruns_{0};
    std::atomic<std::uint64_t> blocks_{0};
};

}  // namespace quendal::receiver

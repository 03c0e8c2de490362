// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver pipeline's threads on their own: the simulated band and a
// sound card (a private PulseAudio server's null sink) at each rate, spectra
// with the carriers where they belong, the I/Q corrections, and recording.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "PulseAudioServer.hpp"
#include "audio/PacedSource.hpp"
#include "audio/SoundCardSource.hpp"
#include "dsp/IqCorrector.hpp"
#include "dsp/SpectrumAnalyzer.hpp"
#include "dsp/SyntheticBand.hpp"
#include "dsp/WavIq.hpp"
#include "receiver/ReceiverPipeline.hpp"

namespace quendal::receiver {
namespace {

using quendal::testing::PulseAudioServer;
using quendal::testing::RunProgram;

constexpr std::size_t kBins = ReceiverPipeline::kSpectrumBins;
constexpr double kTunedKHz = 6063.0;

// Collects the spectra the pipeline hands to the panel thread.
class SpectrumCollector {
public:
    explicit SpectrumCollector(ReceiverPipeline& pipeline) : pipeline_(pipeline) {
        QObject::connect(&pipeline, &ReceiverPipeline::SpectrumReady, [this] {
            if (const float* spectrum = pipeline_.TakeSpectrum()) {
                latest.assign(spectrum, spectrum + kBins);
                ++count;
            }
        });
    }

    bool WaitFor(int spectra, int timeoutMs = 8000) {
        const int target = count + spectra;
        QElapsedTimer clock;
        clock.start();
        while (count < target && clock.elapsed() < timeoutMs) {
            QTest::qWait(10);
        }
        return count >= target;
    }

    float LevelAt(double offsetHz, double rate) const {
        const std::size_t bin = dsp::BinOfFrequency(offsetHz, kBins, rate);
        return *std::max_element(latest.begin() + static_cast<std::ptrdiff_t>(bin) - 2,
                                 latest.begin() + static_cast<std::ptrdiff_t>(bin) + 3);
    }

    float Median() const {
        std::vector<float> sorted(latest);
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        return sorted[sorted.size() / 2];
    }

    std::vector<float> latest;
    int count = 0;

private:
    ReceiverPipeline& pipeline_;
};

std::unique_ptr<audio::IqSource> SimulatedBand(int rate, double tunedKHz) {
    auto band = std::make_shared<dsp::SyntheticBand>(rate);
    band->SetTunedKilohertz(tunedKHz);
    // As fast as the pipeline takes it: nothing here depends on the machine keeping up.
    return std::make_unique<audio::PacedSource>(
        rate, [band](dsp::Sample* samples, std::size_t count) { band->Render(samples, count); }, 0,
        audio::Pacing::AsTaken);
}

// Starts the pipeline's own simulated band, as fast as it takes it, with
// spectra only.
::testing::AssertionResult StartSimulatedBand(ReceiverPipeline& pipeline, int rate,
                                              int averaging = 4) {
    PipelineSettings settings;
    settings.demodulate = false;
    settings.averaging = averaging;
    pipeline.SetSettings(settings);
    std::string error;
    if (!pipeline.Start(pipeline.SimulatedBandSource(rate, kTunedKHz, audio::Pacing::AsTaken),
                        error)) {
        return ::testing::AssertionFailure() << error;
    }
    return ::testing::AssertionSuccess();
}

// Steady carriers (AM and plain) inside the span, away from edges and DC.
std::vector<double> Carriers(double rate) {
    std::vector<double> offsets;
    for (const dsp::Station& station : dsp::DefaultStations()) {
        const double offset = station.frequencyHz - kTunedKHz * 1000.0;
        if ((station.emission == dsp::Emission::Am || station.emission == dsp::Emission::Carrier) &&
            std::abs(offset) < rate / 2 - 2000 && std::abs(offset) > 1000) {
            offsets.push_back(offset);
        }
    }
    return offsets;
}

class SimulatedRates : public ::testing::TestWithParam<int> {};

TEST_P(SimulatedRates, SpectraShowTheCarriersAtTheirOffsetsAndNothingIsLost) {
    const int rate = GetParam();
    ReceiverPipeline pipeline;
    SpectrumCollector spectra(pipeline);
    PipelineSettings settings;
    settings.demodulate = false;
    pipeline.SetSettings(settings);
    std::string error;
    ASSERT_TRUE(pipeline.Start(SimulatedBand(rate, kTunedKHz), error)) << error;
    EXPECT_EQ(pipeline.SampleRate(), rate);
    ASSERT_TRUE(spectra.WaitFor(20));
    EXPECT_EQ(pipeline.Overruns(), 0U);

    const std::vector<double> carriers = Carriers(rate);
    ASSERT_FALSE(carriers.empty());
    const float median = spectra.Median();
    for (const double offset : carriers) {
        EXPECT_GT(spectra.LevelAt(offset, rate), median + 30.0F) << offset;
    }
    pipeline.Stop();
    EXPECT_FALSE(pipeline.Running());
}

INSTANTIATE_TEST_SUITE_P(Rates, SimulatedRates, ::testing::Values(48000, 96000, 192000));

// A change made on the panel's thread moves the Radio Quendal carrier (6075
// kHz, 12 kHz above the tuning) in the spectra from one offset to another.
struct SpectrumChange {
    std::string name;
    std::function<void(ReceiverPipeline&, PipelineSettings&)> change;
    double movedToHz;
};

class SpectrumChanges : public ::testing::TestWithParam<SpectrumChange> {};

TEST_P(SpectrumChanges, TheCarrierMoves) {
    constexpr int kRate = 96000;
    constexpr double kCarrierHz = 12000.0;
    ReceiverPipeline pipeline;
    SpectrumCollector spectra(pipeline);
    ASSERT_TRUE(StartSimulatedBand(pipeline, kRate, 1));
    ASSERT_TRUE(spectra.WaitFor(5));
    PipelineSettings settings;
    settings.demodulate = false;
    settings.averaging = 1;
    const double movedTo = GetParam().movedToHz;
    EXPECT_GT(spectra.LevelAt(kCarrierHz, kRate), spectra.LevelAt(movedTo, kRate) + 30.0F);
    GetParam().change(pipeline, settings);
    ASSERT_TRUE(spectra.WaitFor(10));
    EXPECT_GT(spectra.LevelAt(movedTo, kRate), spectra.LevelAt(kCarrierHz, kRate) + 30.0F);
}

INSTANTIATE_TEST_SUITE_P(
    PanelThread, SpectrumChanges,
    ::testing::Values(SpectrumChange{"SwappingIAndQMirrorsTheBand",
                                     [](ReceiverPipeline& pipeline, PipelineSettings& settings) {
                                         settings.swapIq = true;
                                         pipeline.SetSettings(settings);
                                     },
                                     -12000.0},
                      SpectrumChange{"RetuningTheSimulatedBandMovesItsStations",
                                     [](ReceiverPipeline& pipeline, PipelineSettings&) {
                                         pipeline.TuneSimulatedBand(kTunedKHz + 10.0);
                                     },
                                     2000.0}),
    [](const ::testing::TestParamInfo<SpectrumChange>& info) { return info.param.name; });

// The panel's thread sets balance pairs as fast as it can; on the DSP thread
// the corrector only ever holds a pair that was set together (the phase is
// always ten times the gain in dB).
TEST(Corrections, ABalanceReachesTheCorrectorWholeBetweenBlocks) {
    ReceiverPipeline pipeline;
    std::atomic<int> changes{0};
    std::atomic<int> torn{0};
    pipeline.SetCorrectorProbe(
        [&, last = dsp::IqImbalance{}](const dsp::IqCorrector& corrector) mutable {
            const dsp::IqImbalance seen = corrector.ManualBalance();
            if (seen == last) {
                return;
            }
            last = seen;
            const double gainDb = 20.0 * std::log10(static_cast<double>(seen.gain));
            if (std::abs(seen.phaseDegrees - 10.0 * gainDb) > 1e-3) {
                ++torn;
            }
            ++changes;
        });
    ASSERT_TRUE(StartSimulatedBand(pipeline, 48000));
    PipelineSettings settings;
    settings.demodulate = false;
    QElapsedTimer clock;
    clock.start();
    for (int k = 1; changes.load() < 50 && clock.elapsed() < 60000; ++k) {
        settings.gainBalanceDb = (k % 1000) * 0.001;
        settings.phaseBalanceDegrees = 10.0 * settings.gainBalanceDb;
        pipeline.SetSettings(settings);
    }
    pipeline.Stop();
    EXPECT_GE(changes.load(), 50);
    EXPECT_EQ(torn.load(), 0);
}

TEST(Zoom, TwoCarriersFiftyHertzApartShowAsTwoPeaksAtAOneKilohertzSpan) {
    constexpr int kRate = 96000;
    constexpr double kCarriersHz[] = {-20025.0, -19975.0};
    ReceiverPipeline pipeline;
    PipelineSettings settings;
    settings.demodulate = false;
    settings.averaging = 1;
    pipeline.SetSettings(settings);
    std::size_t sent = 0;
    auto source = std::make_unique<audio::PacedSource>(
        kRate,
        [&sent, &kCarriersHz](dsp::Sample* samples, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i, ++sent) {
                const double t = static_cast<double>(sent) / kRate;
                std::complex<double> sum;
                for (const double hz : kCarriersHz) {
                    sum += std::polar(0.05, 2 * std::numbers::pi * hz * t);
                }
                samples[i] = dsp::Sample(sum);
            }
        },
        0, audio::Pacing::AsTaken);  // a gap from a busy machine would smear the peaks
    std::string error;
    ASSERT_TRUE(pipeline.Start(std::move(source), error)) << error;
    ASSERT_TRUE(pipeline.SetZoom(96, -20000.0, error)) << error;

    // The zoom's window is about a second long: the spectra after it is full.
    std::vector<float> zoomed;
    int frames = 0;
    QObject::connect(&pipeline, &ReceiverPipeline::SpectrumReady, [&] {
        const float* whole = pipeline.TakeSpectrum();
        // One made just before the zoom took over may still be waiting when its first frame
        // is taken; after that, none.
        if (frames >= 2) {
            EXPECT_EQ(whole, nullptr) << "the whole band's spectra pause";
        }
        if (const float* frame = pipeline.TakeZoomSpectrum()) {
            zoomed.assign(frame, frame + ReceiverPipeline::kZoomBins);
            ++frames;
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 45; }, 20000));
    pipeline.Stop();

    // Bins about 1 Hz apart from -20500 Hz: a local maximum near the strongest bin at each
    // carrier, nowhere else. The window's sidelobes, some 90 dB down, stand well above a
    // noiseless floor, so the strongest bin is the reference, not the floor.
    const float strongest = *std::max_element(zoomed.begin(), zoomed.end());
    std::vector<double> peaksHz;
    for (std::size_t bin = 1; bin + 1 < zoomed.size(); ++bin) {
        if (zoomed[bin] > strongest - 30.0F && zoomed[bin] >= zoomed[bin - 1] &&
            zoomed[bin] > zoomed[bin + 1]) {
            peaksHz.push_back(-20500.0 + static_cast<double>(bin) * 1000.0 / 1024.0);
        }
    }
    ASSERT_EQ(peaksHz.size(), 2u);
    EXPECT_NEAR(peaksHz[0], kCarriersHz[0], 2.0);
    EXPECT_NEAR(peaksHz[1], kCarriersHz[1], 2.0);
}

// A source whose samples count: sample n carries n, split over I and Q so that a float holds
// it exactly however fast the source runs, and a capture shows which samples it got.
constexpr std::uint64_t kCountSplit = 4096;

std::unique_ptr<audio::IqSource> CountingSource(int rate, audio::Pacing pacing) {
    auto next = std::make_shared<std::uint64_t>(0);
    return std::make_unique<audio::PacedSource>(
        rate,
        [next](dsp::Sample* samples, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i, ++*next) {
                samples[i] = dsp::Sample(static_cast<float>(*next / kCountSplit),
                                         static_cast<float>(*next % kCountSplit));
            }
        },
        0, pacing);
}

std::uint64_t SampleNumber(const dsp::Sample& sample) {
    return static_cast<std::uint64_t>(sample.real()) * kCountSplit +
           static_cast<std::uint64_t>(sample.imag());
}

TEST(Capture, HandsOverTheSamplesThatFollowTheMomentInOrder) {
    ReceiverPipeline pipeline;
    PipelineSettings settings;
    settings.removeDc = false;  // the samples as they came
    settings.demodulate = false;
    pipeline.SetSettings(settings);
    std::string error;
    // As taken: a real-time source on a busy machine may overrun the ring, and the gap would
    // look like a capture out of order.
    ASSERT_TRUE(pipeline.Start(CountingSource(48000, audio::Pacing::AsTaken), error)) << error;
    // Several captures in a row, each longer than a block of the DSP thread.
    std::vector<dsp::Sample> captured(10000);
    for (int round = 0; round < 3; ++round) {
        const std::uint64_t moment = pipeline.SamplesReceived();
        ASSERT_TRUE(pipeline.CaptureAfter(moment, captured.data(), captured.size(),
                                          std::chrono::seconds(10)));
        const std::uint64_t first = SampleNumber(captured.front());
        EXPECT_GE(first, moment);
        for (std::size_t i = 1; i < captured.size(); ++i) {
            ASSERT_EQ(SampleNumber(captured[i]), first + i)
                << "round " << round << ", sample " << i;
        }
    }
    pipeline.Stop();
}

TEST(Capture, AStopEndsAWaitingCaptureAndNoneStartsAfterIt) {
    ReceiverPipeline pipeline;
    std::string error;
    ASSERT_TRUE(pipeline.Start(CountingSource(48000, audio::Pacing::RealTime), error)) << error;
    std::vector<dsp::Sample> captured(48000 * 60);  // a minute: it cannot fill before the stop
    bool filled = true;
    const std::uint64_t moment = pipeline.SamplesReceived();
    std::thread sweep([&] {
        filled = pipeline.CaptureAfter(moment, captured.data(), captured.size(),
                                       std::chrono::minutes(5));
    });
    // A fifth of a second later the capture waits (or, on a slow machine, has not begun).
    QElapsedTimer clock;
    clock.start();
    while (pipeline.SamplesReceived() < moment + 48000 / 5 && clock.elapsed() < 10000) {
        QTest::qWait(5);
    }
    pipeline.Stop();
    sweep.join();
    EXPECT_FALSE(filled);
    EXPECT_FALSE(pipeline.CaptureAfter(0, captured.data(), 1, std::chrono::minutes(5)));
}

TEST(Recording, TheCorrectedIqGoesIntoAnIqWavFileAtTheSourcesRate) {
    constexpr int kRate = 48000;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ReceiverPipeline pipeline;
    SpectrumCollector spectra(pipeline);
    std::string error;
    ASSERT_TRUE(pipeline.Start(SimulatedBand(kRate, kTunedKHz), error)) << error;
    const std::string path = folder.filePath(QStringLiteral("band.wav")).toStdString();
    ASSERT_TRUE(pipeline.StartRecording(path, kTunedKHz * 1000, error)) << error;
    EXPECT_TRUE(pipeline.Recording());
    ASSERT_TRUE(spectra.WaitFor(20));
    pipeline.StopRecording();
    EXPECT_FALSE(pipeline.Recording());
    pipeline.Stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pipeline.RecordingFileOpen(); }, 20000));

    dsp::WavIqReader reader;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    EXPECT_EQ(reader.SampleRate(), kRate);
    EXPECT_EQ(reader.Layout().centreHz, kTunedKHz * 1000);
    // Every sample behind those spectra was recorded before they were shown.
    EXPECT_GE(reader.Frames(),
              19 * dsp::SpectrumAnalyzer::HopFor(kRate, ReceiverPipeline::kSpectraPerSecond));
    // What was recorded shows the AM station at +12 kHz, as the band did.
    std::vector<dsp::Sample> samples(kBins);
    ASSERT_TRUE(reader.Read(samples.data(), samples.size(), error)) << error;
    dsp::SpectrumAnalyzer analyzer(kBins);
    const auto spectrum = analyzer.Transform(samples.data());
    const std::size_t station = dsp::BinOfFrequency(12000.0, kBins, kRate);
    const std::size_t image = dsp::BinOfFrequency(-12000.0, kBins, kRate);
    EXPECT_GT(spectrum[station], spectrum[image] + 30.0F);
}

// The WAV file's bytes, with the recording's start and stop times (the first
// 32 bytes of the 'auxi' chunk's body) blanked.
std::string BytesWithoutTimes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t auxi = bytes.find("auxi");
    if (auxi != std::string::npos && auxi + 8 + 32 <= bytes.size()) {
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(auxi + 8), 32, '\0');
    }
    return bytes;
}

// What goes through the writer thread is the file the WAV writer makes of
// the same samples at once: every sample, in order, nothing else.
TEST(Recording, TheFileIsTheOneTheWavWriterMakesOfTheSameSamples) {
    constexpr int kRate = 48000;
    constexpr std::int64_t kCentreHz = 6063000;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string recorded = folder.filePath(QStringLiteral("recorded.wav")).toStdString();
    const std::string reference = folder.filePath(QStringLiteral("reference.wav")).toStdString();
    ReceiverPipeline pipeline;
    SpectrumCollector spectra(pipeline);
    PipelineSettings settings;
    settings.removeDc = false;  // the samples as they came
    settings.demodulate = false;
    pipeline.SetSettings(settings);
    std::string error;
    // At its own pace, as a card's would come: the writer must keep up with that, not more.
    ASSERT_TRUE(pipeline.Start(CountingSource(kRate, audio::Pacing::RealTime), error)) << error;
    ASSERT_TRUE(pipeline.StartRecording(recorded, kCentreHz, error)) << error;
    ASSERT_TRUE(spectra.WaitFor(15));
    pipeline.StopRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pipeline.RecordingFileOpen(); }, 20000));
    pipeline.Stop();
    EXPECT_EQ(pipeline.RecordingBlocksDropped(), 0U);

    dsp::WavIqReader reader;
    ASSERT_TRUE(reader.Open(recorded, error)) << error;
    std::vector<dsp::Sample> samples(static_cast<std::size_t>(reader.Frames()));
    ASSERT_GT(samples.size(), 10'000U);
    ASSERT_TRUE(reader.Read(samples.data(), samples.size(), error)) << error;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        ASSERT_EQ(SampleNumber(samples[i]), SampleNumber(samples[0]) + i) << i;
    }
    dsp::WavIqWriter writer;
    ASSERT_TRUE(writer.Open(reference, kRate, dsp::SampleFormat::Float32, error, kCentreHz));
    ASSERT_TRUE(writer.Write(samples.data(), samples.size(), error)) << error;
    ASSERT_TRUE(writer.Close(error)) << error;
    EXPECT_TRUE(BytesWithoutTimes(recorded) == BytesWithoutTimes(reference));
}

// A sink that holds the writer thread in its first write until released, as
// a stalled disk would.
class StalledSink : public IqRecordingSink {
public:
    bool Write(const dsp::Sample*, std::size_t count, std::string&) override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        released_.wait(lock, [this] { return release_; });
        written += count;
        return true;
    }
    bool Close(std::string&) override {
        closed = true;
        return true;
    }
    bool Entered() {
        const std::lock_guard lock(mutex_);
        return entered_;
    }
    void Release() {
        {
            const std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }

    std::atomic<std::size_t> written{0};
    std::atomic<bool> closed{false};

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool entered_ = false;
    bool release_ = false;
};

TEST(Recording, AStalledDiskHoldsUpNeitherTheBandNorThePanel) {
    ReceiverPipeline pipeline;
    SpectrumCollector spectra(pipeline);
    QString dropReport;
    QObject::connect(&pipeline, &ReceiverPipeline::RecordingDropped,
                     [&](const QString& message) { dropReport = message; });
    ASSERT_TRUE(StartSimulatedBand(pipeline, 96000));
    auto owned = std::make_unique<StalledSink>();
    StalledSink& sink = *owned;
    // Released whatever happens, before the pipeline waits for its writer thread.
    const std::unique_ptr<StalledSink, void (*)(StalledSink*)> releaseOnExit(
        &sink, [](StalledSink* stalled) { stalled->Release(); });
    std::string error;
    ASSERT_TRUE(pipeline.StartRecording(std::move(owned), error)) << error;
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.Entered(); }, 20000));

    // The band goes on while the writer thread is stuck; once the queue is
    // full, blocks are lost and said to be.
    ASSERT_TRUE(spectra.WaitFor(30, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dropReport.isEmpty(); }, 20000));
    EXPECT_GT(pipeline.RecordingBlocksDropped(), 0U);
    EXPECT_TRUE(dropReport.contains(QStringLiteral("lost"))) << dropReport.toStdString();
    // Stopping does not wait for the disk either.
    pipeline.StopRecording();
    EXPECT_FALSE(pipeline.Recording());
    EXPECT_TRUE(pipeline.RecordingFileOpen());
    ASSERT_TRUE(spectra.WaitFor(5, 60000));

    sink.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pipeline.RecordingFileOpen(); }, 20000));
    EXPECT_TRUE(sink.closed.load());
    EXPECT_GT(sink.written.load(), 0U);
    pipeline.Stop();
}

// The sound-card path: a tone played as I/Q into a null sink at the card's
// rate, captured from its monitor, shows at its frequency and not at its image.
struct CardCase {
    int rate;
    dsp::SampleFormat format;
    const char* sinkFormat;
    double toneHz;
};

class SoundCard : public ::testing::TestWithParam<CardCase> {};

TEST_P(SoundCard, ATonePlayedIntoTheCardShowsAtItsFrequency) {
    if (!PulseAudioServer::Installed()) {
        GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed";
    }
    const CardCase c = GetParam();
    PulseAudioServer server;
    std::string error;
    ASSERT_TRUE(server.Start({{"iq", c.rate, c.sinkFormat}}, error)) << error;
    const std::string tone = server.Folder() + "/tone.raw";
    {
        std::vector<float> values(static_cast<std::size_t>(c.rate) * 3 * 2);
        for (std::size_t n = 0; n < values.size() / 2; ++n) {
            const double phase = 2 * std::numbers::pi * c.toneHz * static_cast<double>(n) / c.rate;
            values[2 * n] = static_cast<float>(0.5 * std::cos(phase));
            values[2 * n + 1] = static_cast<float>(0.5 * std::sin(phase));
        }
        std::ofstream(tone, std::ios::binary)
            .write(reinterpret_cast<const char*>(values.data()),
                   static_cast<std::streamsize>(values.size() * sizeof(float)));
    }

    ReceiverPipeline pipeline;
    SpectrumCollector spectra(pipeline);
    PipelineSettings settings;
    settings.demodulate = false;
    settings.averaging = 1;
    pipeline.SetSettings(settings);
    ASSERT_TRUE(pipeline.Start(std::make_unique<audio::SoundCardSource>(
                                   audio::CaptureSettings{"pulse:iq.monitor", c.rate, c.format}),
                               error))
        << error;
    std::thread player([&] {
        RunProgram({"pacat", "--playback", "--raw", "--format=float32le", "--channels=2",
                    "--rate=" + std::to_string(c.rate), "--device=iq", tone});
    });
    // Spectra while the tone plays (it takes the server a moment to start it).
    float best = -1000.0F;
    float imageAtBest = 0.0F;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2500) {
        if (spectra.WaitFor(1, 500) && spectra.LevelAt(c.toneHz, c.rate) > best) {
            best = spectra.LevelAt(c.toneHz, c.rate);
            imageAtBest = spectra.LevelAt(-c.toneHz, c.rate);
        }
    }
    player.join();
    pipeline.Stop();
    EXPECT_EQ(pipeline.SampleRate(), c.rate);
    EXPECT_GT(best, -20.0F);  // 0.5 full scale: about -6 dB
    EXPECT_GT(best - imageAtBest, 40.0F);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SoundCard,
    ::testing::Values(CardCase{96000, dsp::SampleFormat::Int16, "s16le", 12000},
                      CardCase{96000, dsp::SampleFormat::Float32, "float32le", 30000},
                      CardCase{192000, dsp::SampleFormat::Int24, "s24le", 37500},
                      CardCase{192000, dsp::SampleFormat::Float32, "float32le", -60000}),
    [](const auto& info) { return std::to_string(info.param.rate) + "_" + info.param.sinkFormat; });

TEST(SoundCardErrors, ADeviceThatIsNotThereIsRefusedWithAReason) {
    ReceiverPipeline pipeline;
    std::string error;
    EXPECT_FALSE(pipeline.Start(std::make_unique<audio::SoundCardSource>(audio::CaptureSettings{
                                    "no-such-capture-device", 96000, dsp::SampleFormat::Int16}),
                                error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(pipeline.Running());
}

}  // namespace
}  // namespace quendal::receiver

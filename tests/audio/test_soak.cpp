// SPDX-License-Identifier: GPL-3.0-or-later
// A minute of the whole receiver chain, started as the band view starts it: the simulated
// board's band at real-time pace, corrections, spectra, AM demodulation and playback into a
// private sound server's null sink. Nothing is lost on the way in or out.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTest>
#include <memory>

#include "PulseAudioServer.hpp"
#include "audio/PacedSource.hpp"
#include "dsp/SyntheticBand.hpp"
#include "receiver/ReceiverPipeline.hpp"

namespace quendal::receiver {
namespace {

constexpr int kRate = 96000;
constexpr double kTunedKHz = 6063.0;
constexpr int kSeconds = 60;

TEST(ReceiverSoak, AMinuteOfTheSimulatedBandPlaysWithoutUnderrunOrOverrun) {
    if (!quendal::testing::PulseAudioServer::Installed()) {
        GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed";
    }
    quendal::testing::PulseAudioServer server;
    std::string error;
    ASSERT_TRUE(server.Start({{"speaker", 48000}}, error)) << error;

    ReceiverPipeline pipeline;
    int spectra = 0;
    QObject::connect(&pipeline, &ReceiverPipeline::SpectrumReady, [&] {
        if (pipeline.TakeSpectrum() != nullptr) {
            ++spectra;
        }
    });
    QStringList failures;
    for (auto signal : {&ReceiverPipeline::SourceFailed, &ReceiverPipeline::OutputFailed,
                        &ReceiverPipeline::RecordingFailed}) {
        QObject::connect(&pipeline, signal,
                         [&failures](const QString& message) { failures << message; });
    }
    PipelineSettings settings;
    settings.demod.mode = dsp::DemodMode::AM;
    settings.demod.channelOffsetHz = 12000.0;  // the AM station above the tuning
    pipeline.SetSettings(settings);

    auto band = std::make_shared<dsp::SyntheticBand>(kRate);
    band->SetTunedKilohertz(kTunedKHz);
    pipeline.OpenOutput("pulse:speaker");
    ASSERT_TRUE(pipeline.Start(
        std::make_unique<audio::PacedSource>(
            kRate,
            [band](dsp::Sample* samples, std::size_t count) { band->Render(samples, count); }),
        error))
        << error;

    // A soak runs for its length; events are handled meanwhile, as on the panel's thread.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kSeconds * 1000) {
        QTest::qWait(100);
    }
    const std::uint64_t underruns = pipeline.OutputUnderruns();
    const std::uint64_t outputOverruns = pipeline.OutputOverruns();
    pipeline.Stop();
    pipeline.CloseOutput();

    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(pipeline.Overruns(), 0U);
    EXPECT_EQ(underruns, 0U);
    EXPECT_EQ(outputOverruns, 0U);
    // The band view was fed all along.
    EXPECT_GT(spectra, kSeconds * ReceiverPipeline::kSpectraPerSecond / 2);
}

}  // namespace
}  // namespace quendal::receiver

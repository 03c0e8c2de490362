// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings made by other programs replayed through the receiver: the centre
// from the file's metadata or name, a click and a client's `F` on each station
// move only the receiver's channel, never the board, and each station's tone
// comes out where it belongs.

#include <QComboBox>
#include <QMouseEvent>
#include <cmath>
#include <string>
#include <vector>

#include "DemodSignals.hpp"
#include "ForeignRecording.hpp"
#include "PresenterFixture.hpp"
#include "dsp/WavIq.hpp"
#include "remote/ReceiverRigBackend.hpp"
#include "rigctl/RigServer.hpp"

namespace quendal::band::testing {
namespace {

struct RecordingCase {
    const char* name;
    int rate;
    quendal::testing::ForeignFormat format;
    bool auxi;  // else the centre is only in the file's name
};

class ForeignRecordings : public PresenterTest,
                          public ::testing::WithParamInterface<RecordingCase> {};

// The tone of the station the receiver now listens to, demodulated from the file
// with the channel where the receiver put it.
double HeardToneHz(const std::string& path, const receiver::Receiver& radio, dsp::DemodMode mode) {
    dsp::WavIqReader reader;
    std::string error;
    if (!reader.Open(path, error)) {
        ADD_FAILURE() << error;
        return 0.0;
    }
    std::vector<dsp::Sample> iq(static_cast<std::size_t>(reader.SampleRate()) * 2);
    reader.Read(iq.data(), iq.size(), error);
    dsp::Demodulator demodulator(reader.SampleRate());
    demodulator.Apply({.mode = mode,
                       .agc = dsp::AgcMode::Off,
                       .volume = 1.0F,
                       .cwPitchHz = static_cast<double>(radio.Settings().CwPitchHz()),
                       .channelOffsetHz = radio.DialHz() - radio.CentreHz()});
    const std::vector<float> audio = quendal::testing::Demodulate(demodulator, iq);
    return quendal::testing::Spectrum(audio, 24000, 65536, 48000).PeakHz();
}

TEST_P(ForeignRecordings, EachStationIsHeardByClickAndByF) {
    constexpr std::int64_t kCentreHz = 7'100'000;
    const RecordingCase& recording = GetParam();
    const std::string path =
        folder
            .filePath(recording.auxi ? QStringLiteral("foreign.wav")
                                     : QStringLiteral("rec_20261215_101500Z_7100kHz_RF.wav"))
            .toStdString();
    const std::vector<quendal::testing::ForeignStation> stations =
        quendal::testing::WriteForeignRecording(
            path,
            {.sampleRate = recording.rate, .format = recording.format, .auxi = recording.auxi});

    MakePresenter();
    BandSettings settings = presenter->Window().Settings();
    settings.source.kind = receiver::SourceKind::WavFile;
    settings.source.wavFile = QString::fromStdString(path);
    presenter->Window().ApplySettings(settings);
    presenter->Window().resize(1000, 700);
    presenter->Show();
    ASSERT_TRUE(radio->Running()) << presenter->Window().Message().toStdString();
    ASSERT_TRUE(WaitForSpectra(5));
    EXPECT_TRUE(radio->PlaysRecording());
    EXPECT_DOUBLE_EQ(radio->CentreHz(), static_cast<double>(kCentreHz));
    const int passesBefore = driver.passes;
    const QString panelDial = DialLabel();

    remote::ReceiverRigBackend backend(*radio);
    rigctl::RigServer client(backend);
    auto& view = presenter->Window().View();
    for (const quendal::testing::ForeignStation& heard : stations) {
        SCOPED_TRACE(std::string(dsp::ModeName(heard.mode)));
        radio->SetMode(heard.mode);
        const double expectedTone =
            heard.mode == dsp::DemodMode::CW ? radio->Settings().CwPitchHz() : heard.toneHz;
        const double pixelHz = view.Span().sampleRateHz / view.width();

        // A click on the station (for USB on its suppressed carrier).
        const QPoint at(static_cast<int>(std::lround(view.WidgetXAtFrequency(heard.frequencyHz))),
                        view.WaterfallArea().center().y());
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_NEAR(radio->DialHz(), static_cast<double>(heard.frequencyHz), pixelHz);

        // A client's F to it, to the hertz.
        EXPECT_EQ(client.HandleLine("F " + std::to_string(heard.frequencyHz)), "RPRT 0\n");
        EXPECT_EQ(client.HandleLine("f"), std::to_string(heard.frequencyHz) + "\n");
        EXPECT_NEAR(HeardToneHz(path, *radio, heard.mode), expectedTone, 2.0);
    }
    // Outside what the recording holds: refused, the channel stays.
    const std::string before = client.HandleLine("f");
    EXPECT_EQ(client.HandleLine("F " + std::to_string(kCentreHz + recording.rate / 2 + 1000)),
              "RPRT -1\n");
    EXPECT_EQ(client.HandleLine("f"), before);
    EXPECT_FALSE(backend.TakeErrors().empty());
    // The board was never retuned, and the panel still shows its own dial.
    EXPECT_EQ(driver.passes, passesBefore);
    EXPECT_EQ(DialLabel(), panelDial);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ForeignRecordings,
    ::testing::Values(RecordingCase{"Int16At96kWithMetadata", 96000,
                                    quendal::testing::ForeignFormat::Int16, true},
                      RecordingCase{"FloatAt192kWithMetadata", 192000,
                                    quendal::testing::ForeignFormat::Float32, true},
                      RecordingCase{"Int16At192kNamedOnly", 192000,
                                    quendal::testing::ForeignFormat::Int16, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A recording that does not say its centre is refused until the operator enters it.
TEST_F(PresenterTest, ARecordingWithoutItsCentreAsksForIt) {
    const std::string path = folder.filePath(QStringLiteral("unnamed.wav")).toStdString();
    quendal::testing::WriteForeignRecording(path, {.auxi = false, .seconds = 0.5});
    MakePresenter();
    BandSettings settings = presenter->Window().Settings();
    settings.source.kind = receiver::SourceKind::WavFile;
    settings.source.wavFile = QString::fromStdString(path);
    presenter->Window().ApplySettings(settings);
    EXPECT_FALSE(presenter->StartSource());
    EXPECT_TRUE(presenter->Window().Message().contains(QStringLiteral("centre")))
        << presenter->Window().Message().toStdString();
    settings.source.recordingCentreHz = 7'100'000;
    presenter->Window().ApplySettings(settings);
    ASSERT_TRUE(presenter->StartSource()) << presenter->Window().Message().toStdString();
    EXPECT_DOUBLE_EQ(radio->CentreHz(), 7'100'000.0);
}

// While a recording plays, the greyed rate and format boxes show the file's
// own; the settings, untouched, come back when it stops.
TEST_F(PresenterTest, RateAndFormatShowTheRecordingWhileItPlays) {
    const std::string path = folder.filePath(QStringLiteral("float192.wav")).toStdString();
    quendal::testing::WriteForeignRecording(
        path,
        {.sampleRate = 192000, .format = quendal::testing::ForeignFormat::Float32, .seconds = 0.5});
    MakePresenter();
    BandSettings settings = presenter->Window().Settings();
    settings.source.kind = receiver::SourceKind::WavFile;
    settings.source.wavFile = QString::fromStdString(path);
    settings.source.sampleRate = 96000;
    settings.source.format = dsp::SampleFormat::Int16;
    presenter->Window().ApplySettings(settings);
    auto* rate = presenter->Window().findChild<QComboBox*>(QStringLiteral("sampleRate"));
    auto* format = presenter->Window().findChild<QComboBox*>(QStringLiteral("format"));
    ASSERT_NE(rate, nullptr);
    ASSERT_NE(format, nullptr);

    ASSERT_TRUE(presenter->StartSource()) << presenter->Window().Message().toStdString();
    EXPECT_EQ(radio->RunningFormat(), (receiver::SourceFormat{192000, dsp::SampleFormat::Float32}));
    EXPECT_EQ(rate->currentText(), QStringLiteral("192 kHz"));
    EXPECT_EQ(format->currentText(), QStringLiteral("float"));
    EXPECT_FALSE(rate->isEnabled());

    presenter->StopSource();
    EXPECT_EQ(radio->RunningFormat(), std::nullopt);
    EXPECT_EQ(rate->currentText(), QStringLiteral("96 kHz"));
    EXPECT_EQ(format->currentText(), QStringLiteral("16-bit"));
    EXPECT_EQ(presenter->Window().Settings().source.sampleRate, 96000);
    EXPECT_EQ(presenter->Window().Settings().source.format, dsp::SampleFormat::Int16);
}

}  // namespace
}  // namespace quendal::band::testing

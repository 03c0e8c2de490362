// SPDX-License-Identifier: GPL-3.0-or-later
// The band view on the simulated board, offscreen, end to end: the panel
// tunes, the band follows; clicks, drags and the wheel tune the panel; bad
// sources are reported in the view while the panel keeps tuning.

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

#include "PresenterFixture.hpp"
#include "PulseAudioServer.hpp"
#include "SmallDisk.hpp"
#include "ToneSpectrum.hpp"
#include "dsp/IqFileName.hpp"
#include "dsp/SpectrumAnalyzer.hpp"
#include "dsp/SyntheticBand.hpp"
#include "dsp/WavIq.hpp"

namespace quendal::band::testing {
namespace {

constexpr double kRate = 96000.0;

std::size_t BinOf(double offsetHz, std::size_t bins) {
    return static_cast<std::size_t>(std::lround((offsetHz + kRate / 2) / kRate * bins));
}

class BandOnTheSimulatedBoard : public PresenterTest {
protected:
    void SetUp() override {
        PresenterTest::SetUp();
        MakePresenter();
        presenter->Window().resize(1000, 700);
        presenter->Show();
        ASSERT_TRUE(WaitForSpectra(10)) << presenter->Window().Message().toStdString();
    }
};

TEST_F(BandOnTheSimulatedBoard, CarriersSitAtTheirFrequencyMinusTheTunedOne) {
    for (const std::int32_t dialKHz : {6075, 6100, 6050}) {
        SCOPED_TRACE(dialKHz);
        ASSERT_TRUE(panel->controller.TuneDial(dialKHz, ui::Origin::Remote).Succeeded());
        const double centre = driver.board.Board().Frequency()->Kilohertz() * 1000.0;
        EXPECT_DOUBLE_EQ(radio->CentreHz(), centre);
        EXPECT_DOUBLE_EQ(presenter->Window().View().Span().centreHz, centre);
        // Long enough for the averaging to forget the old tuning.
        ASSERT_TRUE(WaitForSpectra(25));
        const std::vector<float>& spectrum = presenter->LatestSpectrum();
        const std::vector<double> carriers = CarriersInSpan(centre, kRate);
        ASSERT_FALSE(carriers.empty());
        std::vector<float> sorted(spectrum);
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const float median = sorted[sorted.size() / 2];
        for (const double carrier : carriers) {
            const std::size_t bin = BinOf(carrier - centre, spectrum.size());
            const auto peak =
                std::max_element(spectrum.begin() + bin - 2, spectrum.begin() + bin + 3);
            EXPECT_GT(*peak, median + 20.0F) << "carrier at " << carrier << " Hz";
        }
    }
}

TEST_F(BandOnTheSimulatedBoard, AClickOnACarrierPutsTheDialOnIt) {
    const double centre = radio->CentreHz();
    for (const double carrier : CarriersInSpan(centre, kRate)) {
        SCOPED_TRACE(carrier);
        radio->SetMode(receiver::Mode::AM);
        auto& view = presenter->Window().View();
        const QPoint at(static_cast<int>(std::lround(view.WidgetXAtFrequency(carrier))),
                        view.WaterfallArea().center().y());
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
        // The board to the nearest position, the rest in the fine offset: the dial
        // lands on the carrier within a few hertz.
        EXPECT_NEAR(radio->DialHz(), carrier, 5.0);
        EXPECT_LE(std::abs(radio->FineOffsetHz()), receiver::kFineOffsetLimitHz);
        EXPECT_EQ(DialLabel(), QStringLiteral("%1 kHz").arg(panel->controller.DialKHz()));
        // Back where the carriers were found, for the next one.
        ASSERT_TRUE(panel->controller.TuneDial(6075, ui::Origin::Remote).Succeeded());
        ASSERT_TRUE(WaitForSpectra(3));
    }
}

TEST_F(BandOnTheSimulatedBoard, TheWheelStepsTheDialByOneKHz) {
    auto& view = presenter->Window().View();
    const QPointF at = view.WaterfallArea().center();
    const std::int64_t before = panel->controller.DialKHz();
    EXPECT_DOUBLE_EQ(radio->DialHz(), before * 1000.0);
    for (const int delta : {120, 120, -120 * 3}) {
        QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
    }
    EXPECT_NEAR(radio->DialHz(), (before - 1) * 1000.0, 1e-6);
    EXPECT_EQ(DialLabel(), QStringLiteral("%1 kHz").arg(before - 1));
}

TEST_F(BandOnTheSimulatedBoard, ADragDoesNotFloodTheBoard) {
    auto& view = presenter->Window().View();
    const int y = view.WaterfallArea().center().y();
    const int passesBefore = driver.passes;
    // The drag tunes by the picture it started on, though the view follows the tuning.
    const FrequencySpan grabbed = view.Span();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(200, y));
    QElapsedTimer clock;
    clock.start();
    int x = 200;
    int moves = 0;
    while (clock.elapsed() < 1000) {
        x = 200 + static_cast<int>(clock.elapsed() / 2);
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), view.mapToGlobal(QPointF(x, y)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        ++moves;
        QTest::qWait(5);
    }
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    // Bounded by the time the drag really took, however busy the machine was.
    const auto dragMs = static_cast<int>(clock.elapsed());
    const int passes = driver.passes - passesBefore;
    EXPECT_GE(passes, 1);
    EXPECT_LE(passes, dragMs / SpectrumWaterfallView::kDragIntervalMs + 2);
    // It ends where the drag ended (in AM on a carrier within a few pixels of it).
    EXPECT_NEAR(radio->DialHz(), FrequencyAtX(grabbed, x, view.width()),
                3.0 * grabbed.sampleRateHz / view.width() + 1.0);
}

// An I/Q recording that fills up its disk stops, says why in the status line and releases
// its button; what reached the disk stays readable.
TEST_F(BandOnTheSimulatedBoard, ARecordingThatFillsUpItsDiskStopsAndSaysWhy) {
    quendal::testing::SmallDisk disk(256 * 1024);
    QUENDAL_REQUIRE_SMALL_DISK(disk);
    BandSettings settings = presenter->Window().Settings();
    settings.source.recordFolder = QString::fromStdString(disk.Path().string());
    presenter->Window().ApplySettings(settings);
    auto* record = presenter->Window().findChild<QPushButton*>(QStringLiteral("record"));
    ASSERT_NE(record, nullptr);
    record->click();
    ASSERT_TRUE(radio->Pipeline().Recording()) << presenter->Window().Message().toStdString();
    EXPECT_TRUE(record->isChecked());
    // A second at 96 kHz is 768 kB.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !radio->Pipeline().RecordingFileOpen(); }, 60000));
    const QStringList files = QDir(settings.source.recordFolder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString path = QDir(settings.source.recordFolder).filePath(files.front());
    EXPECT_EQ(presenter->Window().Message(),
              QStringLiteral("Recording stopped: Writing \"%1\" failed: No space left on device")
                  .arg(path));
    EXPECT_FALSE(record->isChecked());
    EXPECT_FALSE(radio->Pipeline().Recording());
    dsp::WavIqReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path.toStdString(), error)) << error;
    EXPECT_GT(reader.Frames(), 0U);
}

TEST_F(BandOnTheSimulatedBoard, RecordsIntoAnIqWavFileNamedWithTheTunedFrequency) {
    BandSettings settings = presenter->Window().Settings();
    settings.source.recordFolder = folder.filePath(QStringLiteral("records"));
    presenter->Window().ApplySettings(settings);
    auto* record = presenter->Window().findChild<QPushButton*>(QStringLiteral("record"));
    ASSERT_NE(record, nullptr);
    record->click();
    EXPECT_TRUE(radio->Pipeline().Recording()) << presenter->Window().Message().toStdString();
    ASSERT_TRUE(WaitForSpectra(12));
    record->click();
    EXPECT_FALSE(radio->Pipeline().Recording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !radio->Pipeline().RecordingFileOpen(); }, 20000));
    const QStringList files = QDir(settings.source.recordFolder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(dsp::FrequencyFromIqFileName(files.front().toStdString()),
              std::llround(radio->CentreHz()));
    dsp::WavIqReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(
        QDir(settings.source.recordFolder).filePath(files.front()).toStdString(), error))
        << error;
    EXPECT_EQ(reader.SampleRate(), radio->Pipeline().SampleRate());
    // Every sample behind the spectra shown since the click (all but the first) was recorded.
    EXPECT_GE(reader.Frames(),
              10 * dsp::SpectrumAnalyzer::HopFor(reader.SampleRate(),
                                                 receiver::ReceiverPipeline::kSpectraPerSecond));
}

TEST_F(BandOnTheSimulatedBoard, AnotherOutputDeviceIsTakenAtOnceAndRemembered) {
    auto* outputs = presenter->Window().findChild<QComboBox*>(QStringLiteral("playbackDevice"));
    ASSERT_NE(outputs, nullptr);
    outputs->addItem(QStringLiteral("A card since unplugged"), QStringLiteral("pulse:gone"));
    outputs->setCurrentIndex(outputs->count() - 1);
    // The device is opened off the panel's thread; its failure comes back by an event.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return presenter->Window().Message().startsWith(QStringLiteral("No audio")); },
        60000))
        << presenter->Window().Message().toStdString();
    // Without audio the band goes on.
    EXPECT_TRUE(WaitForSpectra(5));
    programSettings->Flush();
    QSettings settings = receiver::ProgramSettings();
    EXPECT_EQ(receiver::LoadSourceSettings(settings).playbackDevice, QStringLiteral("pulse:gone"));
}

struct BadSource {
    const char* name;
    receiver::SourceKind kind;
    QByteArray fileContent;  // written to the WAV path when not empty
    QString device;
};

class BadSources : public PresenterTest, public ::testing::WithParamInterface<BadSource> {};

TEST_P(BadSources, AreReportedInTheViewAndThePanelKeepsTuning) {
    MakePresenter();
    BandSettings settings = presenter->Window().Settings();
    settings.source.kind = GetParam().kind;
    settings.source.captureDevice = GetParam().device;
    settings.source.wavFile = folder.filePath(QStringLiteral("band_6063000Hz.wav"));
    if (!GetParam().fileContent.isEmpty()) {
        QFile file(settings.source.wavFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().fileContent);
    }
    presenter->Window().ApplySettings(settings);
    // A sound card is tried off the panel's thread: its failure arrives as an event.
    EXPECT_EQ(presenter->StartSource(), GetParam().kind == receiver::SourceKind::SoundCard);
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return !presenter->Window().Message().isEmpty(); }, 20000));
    EXPECT_FALSE(radio->Running());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(errorBox.messages.empty());
    const int passes = driver.passes;
    EXPECT_TRUE(panel->controller.TuneDial(6095, ui::Origin::Operator).Succeeded());
    EXPECT_EQ(driver.passes, passes + 1);
    EXPECT_EQ(DialLabel(), QStringLiteral("6095 kHz"));
    // The source that did not start is not the one the next start begins with.
    MakePresenter();
    EXPECT_EQ(radio->Source().kind, receiver::SourceKind::SimulatedBoard);
    EXPECT_TRUE(presenter->StartSource()) << presenter->Window().Message().toStdString();
}

// The 44-byte header of a 16-bit file with 4 frames of silence.
QByteArray SilentWav(quint16 channels, quint32 rate) {
    QByteArray wav("RIFF");
    auto put32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(static_cast<char>(v >> (8 * i)));
    };
    auto put16 = [&wav](quint16 v) {
        for (int i = 0; i < 2; ++i)
            wav.append(static_cast<char>(v >> (8 * i)));
    };
    const quint32 frameBytes = 2U * channels;
    put32(36 + 4 * frameBytes);
    wav.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(channels);
    put32(rate);
    put32(rate * frameBytes);
    put16(static_cast<quint16>(frameBytes));
    put16(16);
    wav.append("data");
    put32(4 * frameBytes);
    wav.append(QByteArray(static_cast<int>(4 * frameBytes), '\0'));
    return wav;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSources,
    ::testing::Values(
        BadSource{
            "NotAWav", receiver::SourceKind::WavFile, QByteArray("not a wav file at all"), {}},
        BadSource{"MonoWav", receiver::SourceKind::WavFile, SilentWav(1, 48000), {}},
        BadSource{"MissingFile", receiver::SourceKind::WavFile, {}, {}},
        BadSource{"CdRate", receiver::SourceKind::WavFile, SilentWav(2, 22050), {}},
        BadSource{"TwentyKiloHertz", receiver::SourceKind::WavFile, SilentWav(2, 20000), {}},
        BadSource{"OddRate", receiver::SourceKind::WavFile, SilentWav(2, 48001), {}},
        BadSource{"NoSuchDevice",
                  receiver::SourceKind::SoundCard,
                  {},
                  QStringLiteral("no-such-capture-device")}),
    [](const auto& info) { return std::string(info.param.name); });

// On the simulated band, a click on a station in its mode plays it: what a
// private PulseAudio server's null sink receives carries the station's tone.
struct Listening {
    const char* name;
    double stationHz;
    receiver::Mode mode;
    double toneHz;       // what the demodulated audio must carry
    double toleranceHz;  // a click lands within a pixel, except on carriers it finds
};

class HearingStations : public PresenterTest, public ::testing::WithParamInterface<Listening> {};

TEST_P(HearingStations, AClickOnTheStationInItsModePlaysIt) {
    using quendal::testing::PulseAudioServer;
    if (!PulseAudioServer::Installed()) {
        GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed";
    }
    PulseAudioServer server;
    std::string error;
    ASSERT_TRUE(server.Start({{"speaker", 48000}}, error)) << error;
    MakePresenter();
    BandSettings settings = presenter->Window().Settings();
    settings.source.playbackDevice = QStringLiteral("pulse:speaker");
    presenter->Window().ApplySettings(settings);
    presenter->Window().resize(1000, 700);
    radio->SetMode(GetParam().mode);
    radio->SetVolumePercent(80);
    presenter->Show();
    ASSERT_TRUE(WaitForSpectra(10)) << presenter->Window().Message().toStdString();
    ASSERT_TRUE(presenter->Window().Message().isEmpty())
        << presenter->Window().Message().toStdString();

    auto& view = presenter->Window().View();
    const QPoint at(static_cast<int>(std::lround(view.WidgetXAtFrequency(GetParam().stationHz))),
                    view.WaterfallArea().center().y());
    const double pixelHz = view.Span().sampleRateHz / view.width();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_NEAR(radio->DialHz(), GetParam().stationHz, pixelHz);
    ASSERT_TRUE(WaitForSpectra(30));  // the AGC settles

    // A busy machine may leave gaps in what the sound server plays; the tone is
    // judged on the newest stretch that plays without one.
    const std::string recording = server.Folder() + "/heard.raw";
    quendal::testing::RunProgram({"timeout", "4", "parec", "--raw", "--format=float32le",
                                  "--channels=1", "--rate=48000", "--device=speaker.monitor",
                                  recording});
    // The output goes before its server does.
    presenter.reset();
    radio.reset();
    std::ifstream file(recording, std::ios::binary);
    std::vector<float> heard;
    float value = 0.0F;
    while (file.read(reinterpret_cast<char*>(&value), sizeof value)) {
        heard.push_back(value);
    }
    constexpr std::size_t kSize = 16384;
    constexpr std::size_t kBlock = 480;  // 10 ms: a tone has several periods in each
    const auto playing = [&](std::size_t block) {
        const auto start = heard.begin() + static_cast<std::ptrdiff_t>(block * kBlock);
        return *std::max_element(start, start + kBlock) > 0.05F;
    };
    constexpr std::size_t kStretchBlocks = (kSize + kBlock - 1) / kBlock;
    std::size_t run = 0;
    std::size_t end = 0;
    for (std::size_t block = heard.size() / kBlock; block-- > 0 && run < kStretchBlocks;) {
        run = playing(block) ? run + 1 : 0;
        if (run == 1) {
            end = (block + 1) * kBlock;
        }
    }
    ASSERT_EQ(run, kStretchBlocks)
        << "no " << kSize << " samples of sound without a gap in " << heard.size();
    std::vector<dsp::Sample> stretch;
    for (std::size_t n = end - kSize; n < end; ++n) {
        stretch.emplace_back(heard[n], 0.0F);
    }
    const quendal::testing::ToneSpectrum spectrum(stretch, 48000);
    EXPECT_NEAR(std::abs(spectrum.PeakFrequency()), GetParam().toneHz,
                GetParam().toleranceHz + spectrum.BinWidth());
}

INSTANTIATE_TEST_SUITE_P(
    Stations, HearingStations,
    ::testing::Values(
        Listening{"AmOneKiloHertzTone", 6075000.0, receiver::Mode::AM, 1000.0, 0.0},
        Listening{"UsbToneAboveTheCarrier", 6068000.0, receiver::Mode::USB, 1500.0, 60.0},
        Listening{"CwTestCarrierAtThePitch", 6050000.0, receiver::Mode::CW, 700.0, 5.0},
        Listening{"NarrowFmOneKiloHertzTone", 6043500.0, receiver::Mode::FM, 1000.0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// No output device, and a card that has gone: both are reported in the view,
// the panel keeps tuning, and the card starts again once it is back.
TEST_F(PresenterTest, MissingDevicesAreReportedAndACardThatIsBackStartsAgain) {
    using quendal::testing::PulseAudioServer;
    if (!PulseAudioServer::Installed()) {
        GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed";
    }
    PulseAudioServer server;
    std::string error;
    // The speaker first: the server's default, which device probes open at 48 kHz,
    // so that they leave the I/Q sink at its own rate.
    ASSERT_TRUE(server.Start({{"speaker", 48000}, {"iq", 96000, "float32le"}}, error)) << error;
    MakePresenter();
    BandSettings settings = presenter->Window().Settings();
    settings.source.kind = receiver::SourceKind::SoundCard;
    settings.source.captureDevice = QStringLiteral("pulse:iq.monitor");
    settings.source.sampleRate = 96000;
    settings.source.format = dsp::SampleFormat::Float32;
    settings.source.playbackDevice = QStringLiteral("pulse:nowhere");
    presenter->Window().ApplySettings(settings);
    presenter->Show();
    // No output device: said so, and the band runs all the same.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return presenter->Window().Message().startsWith(QStringLiteral("No audio")); },
        60000))
        << presenter->Window().Message().toStdString();
    ASSERT_TRUE(WaitForSpectra(5)) << presenter->Window().Message().toStdString();

    // The card goes: starting it again fails with a message, the panel tunes on.
    ASSERT_TRUE(server.UnloadModule(server.SinkModule("iq")));
    presenter->StopSource();
    presenter->Window().ClearMessage();
    presenter->StartSource();  // tried off the panel's thread: the failure arrives as an event
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return !presenter->Window().Message().isEmpty(); }, 60000));
    EXPECT_FALSE(radio->Pipeline().Running());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(panel->controller.TuneDial(6095, ui::Origin::Operator).Succeeded());
    EXPECT_EQ(DialLabel(), QStringLiteral("6095 kHz"));

    // Back again: Start works.
    ASSERT_GE(server.LoadSink({"iq", 96000, "float32le"}), 0);
    EXPECT_TRUE(presenter->StartSource()) << presenter->Window().Message().toStdString();
    EXPECT_TRUE(WaitForSpectra(5, 60000));
    presenter.reset();
    radio.reset();
}

TEST_F(PresenterTest, RemembersWhetherItWasOpenItsSizeAndItsSettings) {
    MakePresenter();
    EXPECT_FALSE(presenter->WasOpen());
    presenter->Window().resize(1311, 777);
    presenter->Show();
    radio->SetModeAndPassband(receiver::Mode::USB, 2400);
    presenter.reset();
    MakePresenter();
    EXPECT_TRUE(presenter->WasOpen());
    EXPECT_EQ(presenter->Window().size(), QSize(1311, 777));
    EXPECT_EQ(radio->Settings().CurrentMode(), receiver::Mode::USB);
    EXPECT_EQ(radio->Settings().PassbandHz(), 2400);
    // Nothing of it in the panel's setup file.
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("init.txt"))));
    presenter->Window().close();
    presenter.reset();
    MakePresenter();
    EXPECT_FALSE(presenter->WasOpen());
}

}  // namespace
}  // namespace quendal::band::testing

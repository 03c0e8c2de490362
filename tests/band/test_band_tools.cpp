// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver's tools and meter on the simulated board, from the band view
// and from rig control alike.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <string>

#include "PresenterFixture.hpp"
#include "dsp/SyntheticBand.hpp"
#include "dsp/WavIq.hpp"
#include "remote/ReceiverRigBackend.hpp"
#include "rigctl/RigServer.hpp"

namespace quendal::band::testing {
namespace {

constexpr double kStationHz = 6075000.0;  // Radio Quendal, AM, -30 dBFS
constexpr double kQuietHz = 6088500.0;    // only the band's noise in an AM passband

class ToolsTest : public PresenterTest {
protected:
    void StartBand() {
        MakePresenter();
        presenter->Show();
        ASSERT_TRUE(WaitForSpectra(5)) << presenter->Window().Message().toStdString();
        backend = std::make_unique<remote::ReceiverRigBackend>(*radio);
        server = std::make_unique<rigctl::RigServer>(*backend);
    }

    void TearDown() override {
        server.reset();
        backend.reset();
        PresenterTest::TearDown();
    }

    std::string Ask(const std::string& line) { return server->HandleLine(line); }
    int AskInteger(const std::string& line) { return std::stoi(Ask(line)); }

    // Waits for `done`, serving the event loop; false after `timeoutMs`.
    static bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < timeoutMs) {
            QTest::qWait(10);
        }
        return done();
    }

    void Tune(double hz) {
        ASSERT_TRUE(radio->TuneToHz(hz, ui::Origin::Operator).Succeeded());
        ASSERT_TRUE(WaitForSpectra(10));  // the meter's 100 ms average settles
    }

    std::unique_ptr<remote::ReceiverRigBackend> backend;
    std::unique_ptr<rigctl::RigServer> server;
};

// Before calibration the meter takes the nominal figure: the station's -30 dBFS
// carrier is -50 dBm at the antenna, S9+23, and the band view says that this
// is uncalibrated, with the dBFS measured.
TEST_F(ToolsTest, StrengthAgreesWithTheMeterAndStandsAboveTheNoise) {
    StartBand();
    Tune(kStationHz);
    EXPECT_FALSE(radio->MeterCalibrated());
    const int raw = AskInteger("l RAWSTR");
    EXPECT_NEAR(raw, -30, 3);  // the station's carrier, in dBFS
    const int strength = AskInteger("l STRENGTH");
    EXPECT_NEAR(strength, raw + receiver::kNominalMeterCalibrationDb - dsp::kS9DbmHf, 1);
    EXPECT_NEAR(strength, presenter->Window().Meter().DbOverS9(), 1);
    EXPECT_NEAR(presenter->Window().Meter().LevelDb(), radio->SignalDbm(), 1.0);
    const QString text = presenter->Window().Meter().Text();
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("S9+%1 (uncalibrated)  -").arg(presenter->Window().Meter().DbOverS9())))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" dBFS"))) << text.toStdString();

    // The meter averages power, so from a strong station it falls over a second or so.
    Tune(kQuietHz);
    EXPECT_TRUE(WaitFor([&] { return AskInteger("l STRENGTH") < strength - 40; }))
        << AskInteger("l STRENGTH");
    EXPECT_GE(presenter->Window().Meter().PeakDb(), presenter->Window().Meter().LevelDb());
}

// The squelch through rig control: at 0.5 the threshold (-80 dBFS) lies between
// the band's noise in an AM passband (about -87 dBFS) and the station.
TEST_F(ToolsTest, SquelchFromRigControlClosesOnNoiseAndOpensOnAStation) {
    StartBand();
    Tune(kQuietHz);
    EXPECT_EQ(Ask("l SQL"), "0.000000\n");
    EXPECT_TRUE(radio->Pipeline().SquelchOpen());

    EXPECT_EQ(Ask("L SQL 0.5"), "RPRT 0\n");
    EXPECT_EQ(Ask("l SQL"), "0.500000\n");
    EXPECT_TRUE(radio->Settings().SquelchOn());
    // Uncalibrated, the squelch stays in dBFS: the nominal dBm do not move it.
    EXPECT_DOUBLE_EQ(radio->Settings().SquelchLevelDb(), -80.0);
    EXPECT_DOUBLE_EQ(radio->SquelchThresholdDbfs(), -80.0);
    EXPECT_TRUE(WaitFor([this] { return !radio->Pipeline().SquelchOpen(); }));

    Tune(kStationHz);
    EXPECT_TRUE(WaitFor([this] { return radio->Pipeline().SquelchOpen(); }));

    Tune(kQuietHz);
    EXPECT_TRUE(WaitFor([this] { return !radio->Pipeline().SquelchOpen(); }));
    EXPECT_EQ(Ask("L SQL 0"), "RPRT 0\n");
    EXPECT_FALSE(radio->Settings().SquelchOn());
    EXPECT_TRUE(WaitFor([this] { return radio->Pipeline().SquelchOpen(); }));
}

// The tools set from rig control show in the window and come back with the
// next start; none of it reaches init.txt or programs the board.
TEST_F(ToolsTest, ToolsAreRememberedWithoutAPassOrInitTxt) {
    StartBand();
    const int passes = driver.passes;
    EXPECT_EQ(Ask("U NB 1 u NB U NR 1 L NR 0.3 U ANF 1 L SQL 0.25"),
              "RPRT 0\n1\nRPRT 0\nRPRT 0\nRPRT 0\nRPRT 0\n");
    auto* notch = presenter->Window().findChild<QCheckBox*>(QStringLiteral("autoNotch"));
    ASSERT_NE(notch, nullptr);
    EXPECT_TRUE(notch->isChecked());
    notch->click();  // the operator switches it off again
    EXPECT_EQ(Ask("u ANF"), "0\n");
    EXPECT_EQ(Ask("l ?"), "ATT SQL NR AGC RAWSTR STRENGTH\n");
    EXPECT_EQ(Ask("u ?"), "NB ANF NR\n");

    server.reset();
    backend.reset();
    StartBand();
    EXPECT_EQ(Ask("u NB u NR l NR u ANF l SQL"), "1\n1\n0.300000\n0\n0.250000\n");
    EXPECT_TRUE(
        presenter->Window().findChild<QCheckBox*>(QStringLiteral("noiseBlanker"))->isChecked());
    EXPECT_EQ(driver.passes, passes);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("init.txt"))));
}

TEST_F(ToolsTest, CalibrationIsRememberedPerInput) {
    StartBand();
    Tune(kStationHz);
    EXPECT_FALSE(radio->MeterCalibrated());
    radio->CalibrateMeter(-53.0);
    ASSERT_TRUE(radio->MeterCalibrated());
    EXPECT_NEAR(radio->SignalDbm(), -53.0, 1.0);
    EXPECT_NEAR(AskInteger("l STRENGTH"), 20, 1);  // S9+20
    ASSERT_TRUE(WaitForSpectra(2));
    const QString text = presenter->Window().Meter().Text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("S9+"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("uncalibrated"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" dBm"))) << text.toStdString();

    const double input1 = *radio->MeterCalibrationDb(0);
    EXPECT_EQ(Ask("Y 2"), "RPRT 0\n");
    EXPECT_FALSE(radio->MeterCalibrated());
    radio->CalibrateMeter(-93.0);

    server.reset();
    backend.reset();
    StartBand();
    ASSERT_TRUE(radio->MeterCalibrationDb(0).has_value());
    EXPECT_DOUBLE_EQ(*radio->MeterCalibrationDb(0), input1);
    EXPECT_NEAR(*radio->MeterCalibrationDb(1), input1 - 40.0, 1.0);
    EXPECT_FALSE(radio->MeterCalibrationDb(2).has_value());
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("init.txt"))));
}

// The simulated board's attenuator does not attenuate: recordings of one
// carrier at 0, -10 and -20 dB stand in for what the board would deliver with
// 0, 10 and 20 dB in, and the meter reads them alike.
TEST_F(ToolsTest, AStationReadsTheSameWithTheAttenuatorIn) {
    constexpr int kRate = 96000;
    constexpr qint64 kCentreHz = 7000000;
    constexpr double kCarrierHz = 7001000.0;
    MakePresenter();
    remote::ReceiverRigBackend rig(*radio);
    rigctl::RigServer rigServer(rig);
    auto AskStrength = [&] { return std::stoi(rigServer.HandleLine("l STRENGTH")); };
    std::vector<double> readings;
    std::vector<int> strengths;
    std::vector<double> squelchUnits;
    for (const int attenuation : {0, 10, 20}) {
        dsp::Station carrier;
        carrier.frequencyHz = kCarrierHz;
        carrier.levelDbfs = static_cast<float>(-30 - attenuation);
        dsp::SyntheticBand band(kRate, {carrier});
        band.SetTunedKilohertz(kCentreHz / 1000.0);
        band.SetNoiseDbfsPerHz(-150.0F);
        std::vector<dsp::Sample> samples(kRate);
        band.Render(samples.data(), samples.size());
        const QString path = folder.filePath(QStringLiteral("carrier_%1.wav").arg(attenuation));
        dsp::WavIqWriter writer;
        std::string error;
        ASSERT_TRUE(
            writer.Open(path.toStdString(), kRate, dsp::SampleFormat::Float32, error, kCentreHz))
            << error;
        ASSERT_TRUE(writer.Write(samples.data(), samples.size(), error)) << error;
        ASSERT_TRUE(writer.Close(error)) << error;

        BandSettings settings = presenter->Window().Settings();
        settings.source.kind = receiver::SourceKind::WavFile;
        settings.source.wavFile = path;
        presenter->Window().ApplySettings(settings);
        ASSERT_TRUE(presenter->StartSource()) << presenter->Window().Message().toStdString();
        ASSERT_TRUE(radio->SelectAttenuator(attenuation / 10, ui::Origin::Operator).Succeeded());
        EXPECT_EQ(radio->AttenuatorDb(), attenuation);
        Tune(kCarrierHz);
        readings.push_back(radio->SignalDbm());
        strengths.push_back(AskStrength());
        squelchUnits.push_back(radio->SquelchUnitsLevelDb());
    }
    // Uncalibrated: the nominal dBm, and the squelch's dBFS as with no attenuator.
    EXPECT_NEAR(readings[0], -30.0 + receiver::kNominalMeterCalibrationDb, 1.0);
    EXPECT_NEAR(readings[1], readings[0], 1.0);
    EXPECT_NEAR(readings[2], readings[0], 1.0);
    EXPECT_NEAR(strengths[1], strengths[0], 1);
    EXPECT_NEAR(strengths[2], strengths[0], 1);
    EXPECT_NEAR(squelchUnits[0], -30.0, 1.0);
    EXPECT_NEAR(squelchUnits[2], squelchUnits[0], 1.0);
}

// The AGC over rig control, in the protocol's values: those we have round
// trip and show in the view; superfast and auto we lack; others are invalid.
// What a client set is what the next start begins with.
TEST_F(ToolsTest, AgcLevelsFromRigControl) {
    StartBand();
    struct Exchange {
        const char* sent;
        const char* reply;
    };
    for (const Exchange& exchange : {
             Exchange{"l AGC", "5\n"},  // medium, the default
             Exchange{"L AGC 2 l AGC", "RPRT 0\n2\n"},
             Exchange{"L AGC 3 l AGC", "RPRT 0\n3\n"},
             Exchange{"L AGC 4 l AGC", "RPRT 0\n4\n"},
             Exchange{"L AGC 0 l AGC", "RPRT 0\n0\n"},
             Exchange{"L AGC 1 l AGC", "RPRT -11\n0\n"},
             Exchange{"L AGC 6 l AGC", "RPRT -11\n0\n"},
             Exchange{"L AGC 7", "RPRT -1\n"},
             Exchange{"L AGC 2.5", "RPRT -1\n"},
             Exchange{"L AGC fast", "RPRT -1\n"},
             Exchange{"+L AGC 5", "set_level: AGC 5\nRPRT 0\n"},
         }) {
        EXPECT_EQ(Ask(exchange.sent), exchange.reply) << exchange.sent;
    }
    EXPECT_EQ(radio->Settings().CurrentAgc(), receiver::Agc::Medium);
    EXPECT_EQ(Ask("L AGC 2"), "RPRT 0\n");
    auto* preset = presenter->Window().findChild<QComboBox*>(QStringLiteral("agc"));
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->currentText(), QStringLiteral("Fast"));

    server.reset();
    backend.reset();
    StartBand();
    EXPECT_EQ(Ask("l AGC"), "2\n");
}

}  // namespace
}  // namespace quendal::band::testing

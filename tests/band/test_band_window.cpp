// SPDX-License-Identifier: GPL-3.0-or-later
// The band window's controls, the receiver settings shared with the control
// server, and both kept in the program's settings file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "band/BandSettings.hpp"
#include "band/BandWindow.hpp"
#include "band/ReceiverSettings.hpp"

namespace quendal::band {
namespace {

// Every test gets a settings folder of its own.
class SettingsFolder : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings settings = ProgramSettings();
        settings.clear();
    }
    QTemporaryDir folder;
};

using BandSettingsFile = SettingsFolder;

TEST_F(BandSettingsFile, AbsentFileGivesTheDefaults) {
    QSettings settings = ProgramSettings();
    EXPECT_EQ(LoadBandSettings(settings), BandSettings{});
    ReceiverSettings receiver;
    receiver.Load(settings);
    EXPECT_EQ(receiver.CurrentMode(), Mode::AM);
    EXPECT_EQ(receiver.PassbandHz(), 6000);
    EXPECT_EQ(receiver.CwPitchHz(), 700);
}

TEST_F(BandSettingsFile, EverySettingComesBackFromTheProgramsOwnFile) {
    BandSettings band;
    band.open = true;
    band.size = QSize(1234, 567);
    band.source = SourceKind::SoundCard;
    band.captureDevice = QStringLiteral("alsa_input.usb-card.analog-stereo");
    band.sampleRate = 192000;
    band.format = CaptureFormat::S24;
    band.wavFile = QStringLiteral("/data/band ü.wav");
    band.recordFolder = QStringLiteral("/data/records");
    band.swapIq = true;
    band.removeDc = false;
    band.gainBalanceDb = -0.75;
    band.phaseBalanceDegrees = 2.5;
    band.autoBalance = true;
    band.averaging = 12;
    band.floorDb = -140;
    band.ceilingDb = -35;
    band.playbackDevice = QStringLiteral("alsa_output.pci.analog-stereo");
    ReceiverSettings receiver;
    receiver.SetModeAndPassband(Mode::LSB, 2400);
    receiver.SetModeAndPassband(Mode::CW, 300);
    receiver.SetAgc(Agc::Fast);
    receiver.SetCwPitchHz(600);
    receiver.SetVolumePercent(80);
    receiver.SetMuted(true);
    receiver.SetFineTuneHz(-123);
    {
        QSettings settings = ProgramSettings();
        SaveBandSettings(settings, band);
        receiver.Save(settings);
    }
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("Quendal/quendal-sdr.conf"))));

    QSettings settings = ProgramSettings();
    EXPECT_EQ(LoadBandSettings(settings), band);
    ReceiverSettings loaded;
    QSignalSpy changed(&loaded, &ReceiverSettings::Changed);
    loaded.Load(settings);
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(loaded.CurrentMode(), Mode::CW);
    EXPECT_EQ(loaded.PassbandHz(), 300);
    EXPECT_EQ(loaded.WidthOf(Mode::LSB), 2400);
    EXPECT_EQ(loaded.WidthOf(Mode::AM), 6000);
    EXPECT_EQ(loaded.CurrentAgc(), Agc::Fast);
    EXPECT_EQ(loaded.CwPitchHz(), 600);
    EXPECT_EQ(loaded.VolumePercent(), 80);
    EXPECT_TRUE(loaded.Muted());
    EXPECT_EQ(loaded.FineTuneHz(), -123);
}

struct DamagedValue {
    const char* key;
    QVariant value;
};

class DamagedBandSettings : public SettingsFolder,
                            public testing::WithParamInterface<DamagedValue> {};

// A hand-edited or older file: a value out of range falls back to the default.
TEST_P(DamagedBandSettings, FallBackToTheDefault) {
    {
        QSettings settings = ProgramSettings();
        settings.setValue(QString::fromLatin1(GetParam().key), GetParam().value);
    }
    QSettings settings = ProgramSettings();
    EXPECT_EQ(LoadBandSettings(settings), BandSettings{});
}

INSTANTIATE_TEST_SUITE_P(Values, DamagedBandSettings,
                         testing::Values(DamagedValue{"band/sample_rate", 44100},
                                         DamagedValue{"band/source", 7},
                                         DamagedValue{"band/source", QStringLiteral("card")},
                                         DamagedValue{"band/format", -1},
                                         DamagedValue{"band/size", QSize(0, 10)},
                                         DamagedValue{"band/floor_db", 0}));

struct ModeRequest {
    Mode mode;
    int requestedHz;
    int expectedHz;
};

class ModeAndPassband : public testing::TestWithParam<ModeRequest> {};

// As a client's "M mode passband": 0 the mode's default, others the nearest width offered.
TEST_P(ModeAndPassband, SetsTheModeAndAWidthItOffers) {
    ReceiverSettings receiver;
    QSignalSpy changed(&receiver, &ReceiverSettings::Changed);
    EXPECT_EQ(receiver.SetModeAndPassband(GetParam().mode, GetParam().requestedHz),
              GetParam().expectedHz);
    EXPECT_EQ(receiver.CurrentMode(), GetParam().mode);
    EXPECT_EQ(receiver.PassbandHz(), GetParam().expectedHz);
    EXPECT_EQ(changed.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ModeAndPassband,
    testing::Values(ModeRequest{Mode::USB, 0, 2700}, ModeRequest{Mode::LSB, -1, 2700},
                    ModeRequest{Mode::CW, 0, 500}, ModeRequest{Mode::FM, 0, 12000},
                    ModeRequest{Mode::AM, 7900, 8000}, ModeRequest{Mode::CW, 5, 100},
                    ModeRequest{Mode::USB, 100000, 3600}));

TEST(ReceiverModes, NamesAndPassbandEdges) {
    for (const Mode mode : kModes) {
        EXPECT_EQ(ModeFromName(ModeName(mode)), mode);
    }
    EXPECT_EQ(ModeName(Mode::FM), "FM");
    EXPECT_EQ(ModeFromName("WFM"), std::nullopt);
    EXPECT_EQ(ModeFromName("usb"), std::nullopt);
    const PassbandEdges usb = EdgesOf(Mode::USB, 2700);
    EXPECT_GT(usb.lowHz, 0.0);
    EXPECT_DOUBLE_EQ(usb.highHz - usb.lowHz, 2700.0);
    const PassbandEdges lsb = EdgesOf(Mode::LSB, 2700);
    EXPECT_DOUBLE_EQ(lsb.lowHz, -usb.highHz);
    EXPECT_DOUBLE_EQ(lsb.highHz, -usb.lowHz);
    for (const Mode mode : {Mode::AM, Mode::CW, Mode::FM}) {
        EXPECT_DOUBLE_EQ(EdgesOf(mode, 500).lowHz, -250.0);
        EXPECT_DOUBLE_EQ(EdgesOf(mode, 500).highHz, 250.0);
    }
}

TEST(ReceiverModes, FineTuningStaysWithinHalfAKHz) {
    ReceiverSettings receiver;
    for (const auto& [set, expected] :
         std::vector<std::pair<int, int>>{{499, 499}, {-500, -500}, {501, 500}, {-9000, -500}}) {
        receiver.SetFineTuneHz(set);
        EXPECT_EQ(receiver.FineTuneHz(), expected) << set;
    }
}

class Window : public SettingsFolder {
protected:
    ReceiverSettings receiver;
    BandWindow window{receiver};

    template <typename Widget>
    Widget* Find(const char* name) {
        auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
};

TEST_F(Window, ControlsChangeTheSettingsAndSayIt) {
    window.show();
    QSignalSpy changed(&window, &BandWindow::SettingsChanged);
    Find<QComboBox>("source")->setCurrentIndex(
        Find<QComboBox>("source")->findData(static_cast<int>(SourceKind::SoundCard)));
    Find<QComboBox>("sampleRate")->setCurrentIndex(Find<QComboBox>("sampleRate")->findData(192000));
    Find<QComboBox>("format")->setCurrentIndex(
        Find<QComboBox>("format")->findData(static_cast<int>(CaptureFormat::F32)));
    Find<QCheckBox>("swapIq")->click();
    Find<QSpinBox>("averaging")->setValue(9);
    Find<QSpinBox>("floorDb")->setValue(-100);
    EXPECT_EQ(changed.size(), 6);
    const BandSettings& settings = window.Settings();
    EXPECT_EQ(settings.source, SourceKind::SoundCard);
    EXPECT_EQ(settings.sampleRate, 192000);
    EXPECT_EQ(settings.format, CaptureFormat::F32);
    EXPECT_TRUE(settings.swapIq);
    EXPECT_EQ(settings.averaging, 9);
    EXPECT_EQ(settings.floorDb, -100);
    // The WAV file's field is for the file source only.
    EXPECT_FALSE(Find<QWidget>("wavFile")->isEnabled());
    EXPECT_TRUE(Find<QWidget>("captureDevice")->isEnabled());
    // A floor raised above the ceiling takes the ceiling with it.
    Find<QSpinBox>("floorDb")->setValue(0);
    EXPECT_GT(window.Settings().ceilingDb, window.Settings().floorDb);
}

TEST_F(Window, ReceiverControlsAndTheSharedSettingsFollowEachOther) {
    auto* mode = Find<QComboBox>("mode");
    auto* width = Find<QComboBox>("filterWidth");
    // As a network client would: the controls follow.
    receiver.SetModeAndPassband(Mode::USB, 2400);
    EXPECT_EQ(mode->currentData().toInt(), static_cast<int>(Mode::USB));
    EXPECT_EQ(width->currentData().toInt(), 2400);
    receiver.SetModeAndPassband(Mode::AM, 7900);  // the nearest offered width
    EXPECT_EQ(width->currentData().toInt(), 8000);
    // The operator's choice reaches the shared settings.
    window.show();
    mode->setCurrentIndex(mode->findData(static_cast<int>(Mode::CW)));
    emit mode->activated(mode->currentIndex());
    EXPECT_EQ(receiver.CurrentMode(), Mode::CW);
    EXPECT_EQ(receiver.PassbandHz(), 500);
    EXPECT_TRUE(Find<QWidget>("cwPitch")->isEnabled());
    Find<QSpinBox>("fineTune")->setValue(321);
    EXPECT_EQ(receiver.FineTuneHz(), 321);
    Find<QCheckBox>("mute")->click();
    EXPECT_TRUE(receiver.Muted());
}

TEST_F(Window, DialReadoutToTheHertzAndMessagesInTheStatusLine) {
    window.SetDialReadout(6075123.4);
    EXPECT_EQ(Find<QLabel>("readout")->text(), QStringLiteral("6075.123 kHz"));
    EXPECT_DOUBLE_EQ(window.View().Dial(), 6075123.4);
    window.SetDialReadout(6074999.6);
    EXPECT_EQ(Find<QLabel>("readout")->text(), QStringLiteral("6075.000 kHz"));
    window.ShowMessage(QStringLiteral("The sound card is gone."));
    EXPECT_EQ(Find<QLabel>("status")->text(), QStringLiteral("The sound card is gone."));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    window.SetCounters(3, 4);
    EXPECT_EQ(Find<QLabel>("counters")->text(), QStringLiteral("Underruns 3  Overruns 4"));
}

TEST_F(Window, AnAbsentRememberedDeviceStaysChosen) {
    BandSettings settings;
    settings.captureDevice = QStringLiteral("usb-card");
    window.ApplySettings(settings);
    window.SetCaptureDevices({{QStringLiteral("builtin"), QStringLiteral("Built-in")}});
    auto* devices = Find<QComboBox>("captureDevice");
    EXPECT_EQ(devices->currentData().toString(), QStringLiteral("usb-card"));
    EXPECT_EQ(devices->count(), 3);  // default, built-in, the absent one
    window.SetCaptureDevices({{QStringLiteral("builtin"), QStringLiteral("Built-in")},
                              {QStringLiteral("usb-card"), QStringLiteral("USB card")}});
    EXPECT_EQ(devices->currentText(), QStringLiteral("USB card"));
    EXPECT_EQ(devices->count(), 3);
}

}  // namespace
}  // namespace quendal::band

int main(int argc, char* argv[]) {
    // Off screen unless the caller chose a platform: ctest lists the cases
    // without the tests' environment, where there may be no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

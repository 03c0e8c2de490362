// SPDX-License-Identifier: GPL-3.0-or-later
// The band window's controls, the receiver settings shared with the control
// server, and both kept in the program's settings file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "band/BandSettings.hpp"
#include "band/BandWindow.hpp"
#include "band/PanelBandButton.hpp"
#include "panel/PanelExtensions.hpp"
#include "receiver/ReceiverSettings.hpp"
#include "receiver/SourceSettings.hpp"

namespace quendal::band {
namespace {

// Every test gets a settings folder of its own.
class SettingsFolder : public testing::Test {
protected:
    // The redirect has to come before the first ProgramSettings() call, because QSettings::setPath
    // does not affect QSettings objects that already exist. From then on the tests read and write
    // below the temporary folder, not in the user's own configuration. The clear() makes each test
    // start without stored keys.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings settings = receiver::ProgramSettings();
        settings.clear();
    }
    // Deleted with its contents when the fixture is destroyed. GoogleTest builds a new fixture for
    // each test, so no file is carried over from one test to the next.
    QTemporaryDir folder;
};

using BandSettingsFile = SettingsFolder;

// The window's settings with the receiver's source, as the presenter puts them together.
BandSettings LoadAll(QSettings& settings) {
    // Two loaders share the work: whatever this one leaves in source is replaced by the receiver's
    // loader on the next line. Tests that compare a whole BandSettings need both.
    BandSettings band = LoadBandSettings(settings);
    band.source = receiver::LoadSourceSettings(settings);
    return band;
}

TEST_F(BandSettingsFile, AbsentFileGivesTheDefaults) {
    QSettings settings = receiver::ProgramSettings();
    // The file was cleared in SetUp, so each loader finds no key and has to supply its own
    // default. Comparing the whole struct also covers fields that are not named here.
    EXPECT_EQ(LoadAll(settings), BandSettings{});
    receiver::ReceiverSettings rx;
    rx.Load(settings);
    EXPECT_EQ(rx.CurrentMode(), receiver::Mode::AM);
    EXPECT_EQ(rx.PassbandHz(), 6000);
    EXPECT_EQ(rx.CwPitchHz(), 700);
}

TEST_F(BandSettingsFile, EverySettingComesBackFromTheProgramsOwnFile) {
    BandSettings band;
    band.open = true;
    band.size = QSize(1234, 567);
    band.controlsShown = false;
    band.source.kind = receiver::SourceKind::SoundCard;
    band.source.captureDevice = QStringLiteral("alsa_input.usb-card.analog-stereo");
    band.source.sampleRate = 192000;
    band.source.format = dsp::SampleFormat::Int24;
    band.source.recordingCentreHz = 7100000;
    band.source.referencePpm = -1.25;
    // The space and the non-ASCII letter check that a path survives being written to the file and
    // parsed again.
    band.source.wavFile = QStringLiteral("/data/band ü.wav");
    band.source.recordFolder = QStringLiteral("/data/records");
    band.source.swapIq = true;
    band.source.removeDc = false;
    band.source.gainBalanceDb = -0.75;
    band.source.phaseBalanceDegrees = 2.5;
    band.source.autoBalance = true;
    band.averaging = 12;
    band.floorDb = -140;
    band.ceilingDb = -35;
    band.source.playbackDevice = QStringLiteral("alsa_output.pci.analog-stereo");
    receiver::ReceiverSettings rx;
    // Widths are kept per mode. CW is set last and so becomes the current mode at 300 Hz, while
    // LSB must still remember 2400 and AM, never touched, its 6000. The checks after loading rely
    // on this order.
    rx.SetModeAndPassband(receiver::Mode::LSB, 2400);
    rx.SetModeAndPassband(receiver::Mode::CW, 300);
    receiver::AgcSettings agc(receiver::Agc::Fast);
    // The order is attack, hang, decay, in milliseconds: 7, 400 and 1500.
    agc.own = {7.0, 400.0, 1500.0};
    agc.thresholdDbfs = -95.0;
    agc.manualGainDb = 30.0;
    rx.SetAgcSettings(agc);
    rx.SetCwPitchHz(600);
    rx.SetVolumePercent(80);
    rx.SetMuted(true);
    {
        // The inner block ends this object's life before anything is read. Its destructor writes
        // pending changes to disk, so the file check and the second QSettings below see a finished
        // file.
        QSettings settings = receiver::ProgramSettings();
        SaveBandSettings(settings, band);
        receiver::SaveSourceSettings(settings, band.source);
        rx.Save(settings);
    }
    // Shows that the redirect in SetUp took effect: the file lies in the temporary folder, under
    // the organisation and application names.
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("Quendal/quendal-sdr.conf"))));

    QSettings settings = receiver::ProgramSettings();
    EXPECT_EQ(LoadAll(settings), band);
    receiver::ReceiverSettings loaded;
    // The spy is connected before Load, or the signals sent during loading would be missed. Only
    // at least one signal is required, so Load may announce several values separately.
    QSignalSpy changed(&loaded, &receiver::ReceiverSettings::Changed);
    loaded.Load(settings);
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(loaded.CurrentMode(), receiver::Mode::CW);
    EXPECT_EQ(loaded.PassbandHz(), 300);
    EXPECT_EQ(loaded.WidthOf(receiver::Mode::LSB), 2400);
    EXPECT_EQ(loaded.WidthOf(receiver::Mode::AM), 6000);
    EXPECT_EQ(loaded.CurrentAgcSettings(), agc);
    EXPECT_EQ(loaded.CwPitchHz(), 600);
    EXPECT_EQ(loaded.VolumePercent(), 80);
    EXPECT_TRUE(loaded.Muted());
    // Worked out again from the tuning at each start, not remembered.
    EXPECT_EQ(loaded.FineOffsetHz(), 0.0);
}

// One stored entry to spoil. The key is complete with its group, and QVariant lets numbers, words
// and a QSize stand in the same list.
struct DamagedValue {
    const char* key;
    QVariant value;
};

// SettingsFolder already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class DamagedBandSettings : public SettingsFolder,
                            public testing::WithParamInterface<DamagedValue> {};

// A hand-edited or older file: a value out of range falls back to the default.
TEST_P(DamagedBandSettings, FallBackToTheDefault) {
    {
        // Just one key is written, and the block ends so that it is stored before the second
        // object reads. Since the whole struct is compared with the defaults, the test also fails
        // if one bad value disturbs another setting.
        QSettings settings = receiver::ProgramSettings();
        settings.setValue(QString::fromLatin1(GetParam().key), GetParam().value);
    }
    QSettings settings = receiver::ProgramSettings();
    EXPECT_EQ(LoadAll(settings), BandSettings{});
}

// The source is tried both as a number that matches no kind and as a word that is no number. The
// size is refused for its zero width even though its height of 10 is positive.
INSTANTIATE_TEST_SUITE_P(Values, DamagedBandSettings,
                         testing::Values(DamagedValue{"band/sample_rate", 44100},
                                         DamagedValue{"band/source", 7},
                                         DamagedValue{"band/source", QStringLiteral("card")},
                                         DamagedValue{"band/format", -1},
                                         DamagedValue{"band/size", QSize(0, 10)},
                                         DamagedValue{"band/floor_db", 0}));

// requestedHz is what the caller asks for. expectedHz is both what SetModeAndPassband must return
// and what PassbandHz must report afterwards.
struct ModeRequest {
    receiver::Mode mode;
    int requestedHz;
    int expectedHz;
};

class ModeAndPassband : public testing::TestWithParam<ModeRequest> {};

// As a client's "M mode passband": 0 the mode's default, others the nearest width offered.
TEST_P(ModeAndPassband, SetsTheModeAndAWidthItOffers) {
    receiver::ReceiverSettings rx;
    QSignalSpy changed(&rx, &receiver::ReceiverSettings::Changed);
    EXPECT_EQ(rx.SetModeAndPassband(GetParam().mode, GetParam().requestedHz),
              GetParam().expectedHz);
    EXPECT_EQ(rx.CurrentMode(), GetParam().mode);
    EXPECT_EQ(rx.PassbandHz(), GetParam().expectedHz);
    // Mode and width are set in one call and announced by one signal, so a listener never has to
    // handle a new mode still paired with the old width.
    EXPECT_EQ(changed.size(), 1);
}

// A negative width counts as no request, like 0: LSB with -1 gets 2700. Requests beyond the ends
// land on the end of the mode's own list, so CW asked for 5 gives 100 and USB asked for 100000
// gives 3600.
INSTANTIATE_TEST_SUITE_P(Requests, ModeAndPassband,
                         testing::Values(ModeRequest{receiver::Mode::USB, 0, 2700},
                                         ModeRequest{receiver::Mode::LSB, -1, 2700},
                                         ModeRequest{receiver::Mode::CW, 0, 500},
                                         ModeRequest{receiver::Mode::FM, 0, 12000},
                                         ModeRequest{receiver::Mode::AM, 7900, 8000},
                                         ModeRequest{receiver::Mode::CW, 5, 100},
                                         ModeRequest{receiver::Mode::USB, 100000, 3600}));

TEST(ReceiverModes, NamesAndPassbandEdges) {
    // Going through kModes makes a newly added mode take part at once: its name must lead back to
    // the same mode. Matching is exact, so the lower-case "usb" below is refused just as the
    // unknown "WFM" is.
    for (const receiver::Mode mode : receiver::kModes) {
        EXPECT_EQ(dsp::ModeFromName(dsp::ModeName(mode)), mode);
    }
    EXPECT_EQ(dsp::ModeName(receiver::Mode::FM), "FM");
    EXPECT_EQ(dsp::ModeFromName("WFM"), std::nullopt);
    EXPECT_EQ(dsp::ModeFromName("usb"), std::nullopt);
    const receiver::PassbandEdges usb = receiver::EdgesOf(receiver::Mode::USB, 2700);
    // Edges are offsets from the carrier. The upper sideband starts a little above zero, so 2700
    // is the distance between the edges and not the upper edge itself. With a low edge of L the
    // band runs from L to L + 2700, and LSB must be its mirror image, from -(L + 2700) to -L.
    EXPECT_GT(usb.lowHz, 0.0);
    EXPECT_DOUBLE_EQ(usb.highHz - usb.lowHz, 2700.0);
    const receiver::PassbandEdges lsb = receiver::EdgesOf(receiver::Mode::LSB, 2700);
    EXPECT_DOUBLE_EQ(lsb.lowHz, -usb.highHz);
    EXPECT_DOUBLE_EQ(lsb.highHz, -usb.lowHz);
    // These modes lie evenly around zero, half the width on each side: 500 Hz gives -250 to 250.
    // For CW this means that the pitch is not part of the edges.
    for (const receiver::Mode mode : {receiver::Mode::AM, receiver::Mode::CW, receiver::Mode::FM}) {
        EXPECT_DOUBLE_EQ(receiver::EdgesOf(mode, 500).lowHz, -250.0);
        EXPECT_DOUBLE_EQ(receiver::EdgesOf(mode, 500).highHz, 250.0);
    }
}

// name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. key is given without its group, which the test puts in front.
struct DamagedAgc {
    const char* name;
    const char* key;
    QVariant value;
    receiver::AgcSettings expected;
};

// Starts from the defaults and alters one field, so each expected value states only its
// difference. The parameter is a plain function pointer, which a lambda converts to only when it
// captures nothing.
receiver::AgcSettings AgcWith(void (*change)(receiver::AgcSettings&)) {
    receiver::AgcSettings settings;
    change(settings);
    return settings;
}

class DamagedAgcSettings : public SettingsFolder, public testing::WithParamInterface<DamagedAgc> {};

// A hand-edited AGC: what is not a number or not a preset is the default, a
// number out of range the nearest in range.
TEST_P(DamagedAgcSettings, AreClampedOrTheDefault) {
    {
        QSettings settings = receiver::ProgramSettings();
        settings.setValue(QStringLiteral("receiver/") + QString::fromLatin1(GetParam().key),
                          GetParam().value);
    }
    QSettings settings = receiver::ProgramSettings();
    receiver::ReceiverSettings rx;
    rx.Load(settings);
    EXPECT_EQ(rx.CurrentAgcSettings(), GetParam().expected);
}

// Preset 4 is a valid entry, User, and must be accepted, while 9 matches none. Numbers go to the
// nearer limit: an attack of 500 becomes 20, a hang of -3 becomes 0, a threshold of 12.5 becomes 0
// and a gain of 1000 becomes 100. The text "nan" needs its own row because it converts to a
// double, yet compares as neither below nor above a limit.
INSTANTIATE_TEST_SUITE_P(
    Values, DamagedAgcSettings,
    testing::Values(
        DamagedAgc{"preset_unknown", "agc", 9, receiver::AgcSettings()},
        DamagedAgc{"preset_word", "agc", QStringLiteral("slow"), receiver::AgcSettings()},
        DamagedAgc{"preset_user", "agc", 4, receiver::AgcSettings(receiver::Agc::User)},
        DamagedAgc{"attack_too_long", "agc_attack_ms", 500,
                   AgcWith([](receiver::AgcSettings& s) { s.own.attackMs = 20.0; })},
        DamagedAgc{"hang_negative", "agc_hang_ms", -3,
                   AgcWith([](receiver::AgcSettings& s) { s.own.hangMs = 0.0; })},
        DamagedAgc{"decay_word", "agc_decay_ms", QStringLiteral("long"), receiver::AgcSettings()},
        DamagedAgc{"threshold_too_high", "agc_threshold_dbfs", 12.5,
                   AgcWith([](receiver::AgcSettings& s) { s.thresholdDbfs = 0.0; })},
        DamagedAgc{"threshold_nan", "agc_threshold_dbfs", QStringLiteral("nan"),
                   receiver::AgcSettings()},
        DamagedAgc{"gain_too_high", "agc_manual_gain_db", 1000,
                   AgcWith([](receiver::AgcSettings& s) { s.manualGainDb = 100.0; })}),
    [](const auto& info) { return std::string(info.param.name); });

class Window : public SettingsFolder {
protected:
    // Declared before window, so it exists when the window's constructor receives it and is
    // destroyed only after the window.
    receiver::ReceiverSettings rx;
    BandWindow window{rx};

    template <typename Widget>
    Widget* Find(const char* name) {
        // Looks a control up by its object name, so these names are part of what the window must
        // keep: renaming one fails here at run time, not in the compiler. Subclasses match too,
        // which is why Find<QWidget> will do where only the enabled state matters. A miss is
        // reported with its name and gives null.
        auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
};

TEST_F(Window, ControlsChangeTheSettingsAndSayIt) {
    window.show();
    QSignalSpy changed(&window, &BandWindow::SettingsChanged);
    // Each entry carries its enum value as item data. Searching by data keeps the test independent
    // of the order of the entries.
    Find<QComboBox>("source")->setCurrentIndex(
        Find<QComboBox>("source")->findData(static_cast<int>(receiver::SourceKind::SoundCard)));
    Find<QComboBox>("sampleRate")->setCurrentIndex(Find<QComboBox>("sampleRate")->findData(192000));
    Find<QComboBox>("format")->setCurrentIndex(
        Find<QComboBox>("format")->findData(static_cast<int>(dsp::SampleFormat::Float32)));
    Find<QCheckBox>("swapIq")->click();
    Find<QSpinBox>("averaging")->setValue(9);
    Find<QSpinBox>("floorDb")->setValue(-100);
    // One signal for each of the six changes: source, rate, format, swapped I/Q, averaging and
    // floor.
    EXPECT_EQ(changed.size(), 6);
    const BandSettings& settings = window.Settings();
    EXPECT_EQ(settings.source.kind, receiver::SourceKind::SoundCard);
    EXPECT_EQ(settings.source.sampleRate, 192000);
    EXPECT_EQ(settings.source.format, dsp::SampleFormat::Float32);
    EXPECT_TRUE(settings.source.swapIq);
    EXPECT_EQ(settings.averaging, 9);
    EXPECT_EQ(settings.floorDb, -100);
    // The WAV file's field is for the file source only.
    EXPECT_FALSE(Find<QWidget>("wavFile")->isEnabled());
    EXPECT_TRUE(Find<QWidget>("captureDevice")->isEnabled());
    // A floor raised above the ceiling takes the ceiling with it.
    Find<QSpinBox>("floorDb")->setValue(0);
    // Only the order is fixed here, not the distance the window keeps between the two.
    EXPECT_GT(window.Settings().ceilingDb, window.Settings().floorDb);
}

TEST_F(Window, ReceiverControlsAndTheSharedSettingsFollowEachOther) {
    auto* mode = Find<QComboBox>("mode");
    auto* width = Find<QComboBox>("filterWidth");
    // As a network client would: the controls follow.
    rx.SetModeAndPassband(receiver::Mode::USB, 2400);
    EXPECT_EQ(mode->currentData().toInt(), static_cast<int>(receiver::Mode::USB));
    EXPECT_EQ(width->currentData().toInt(), 2400);
    rx.SetModeAndPassband(receiver::Mode::AM, 7900);  // the nearest offered width
    EXPECT_EQ(width->currentData().toInt(), 8000);
    // The operator's choice reaches the shared settings.
    window.show();
    mode->setCurrentIndex(mode->findData(static_cast<int>(receiver::Mode::CW)));
    // setCurrentIndex does not send activated, which Qt reserves for a choice made by the user.
    // Sending it by hand plays the operator's part.
    emit mode->activated(mode->currentIndex());
    EXPECT_EQ(rx.CurrentMode(), receiver::Mode::CW);
    // Choosing a mode in the box brings that mode's default width, as a request for 0 Hz does; no
    // width carries over from AM.
    EXPECT_EQ(rx.PassbandHz(), 500);
    EXPECT_TRUE(Find<QWidget>("cwPitch")->isEnabled());
    // The fine offset goes to the receiver, which keeps it in range.
    QSignalSpy fine(&window, &BandWindow::FineOffsetRequested);
    Find<QSpinBox>("fineOffset")->setValue(321);
    // Fatal, because the next line takes the first entry of the list, which must not be empty.
    ASSERT_EQ(fine.size(), 1);
    EXPECT_EQ(fine.front().front().toDouble(), 321.0);
    Find<QCheckBox>("mute")->click();
    EXPECT_TRUE(rx.Muted());
}

// The AGC's controls: the preset, then the operator's own times with User,
// the threshold while it is on and the manual gain while it is off; they
// follow a change from elsewhere (a rig-control client).
TEST_F(Window, AgcControlsChangeTheSettingsAndFollowThem) {
    window.show();
    auto* preset = Find<QComboBox>("agc");
    auto* attack = Find<QSpinBox>("agcAttack");
    auto* hang = Find<QSpinBox>("agcHang");
    auto* decay = Find<QSpinBox>("agcDecay");
    auto* threshold = Find<QDoubleSpinBox>("agcThreshold");
    auto* gain = Find<QDoubleSpinBox>("agcManualGain");
    EXPECT_EQ(preset->currentData().toInt(), static_cast<int>(receiver::Agc::Medium));
    // Off, Slow, Medium, Fast and User.
    EXPECT_EQ(preset->count(), 5);
    // The time boxes show the times in effect even while they are locked, so under Medium they
    // hold that preset's values and not the operator's own.
    const receiver::AgcTimes medium = dsp::AgcTimesOf(receiver::AgcSettings(receiver::Agc::Medium));
    EXPECT_EQ(decay->value(), static_cast<int>(medium.decayMs));
    EXPECT_FALSE(attack->isEnabled());
    EXPECT_TRUE(threshold->isEnabled());
    EXPECT_FALSE(gain->isEnabled());

    preset->setCurrentIndex(preset->findData(static_cast<int>(receiver::Agc::User)));
    emit preset->activated(preset->currentIndex());
    EXPECT_EQ(rx.CurrentAgc(), receiver::Agc::User);
    EXPECT_TRUE(attack->isEnabled());
    attack->setValue(7);
    hang->setValue(400);
    decay->setValue(1500);
    threshold->setValue(-95);
    // The boxes hold whole numbers and the settings doubles. Each box must reach its own field:
    // attack 7, hang 400, decay 1500.
    EXPECT_EQ(rx.CurrentAgcSettings().own, (receiver::AgcTimes{7.0, 400.0, 1500.0}));
    EXPECT_EQ(rx.CurrentAgcSettings().thresholdDbfs, -95.0);

    // Set on the shared object and not through the box, as a change from outside would be.
    rx.SetAgc(receiver::Agc::Off);
    EXPECT_EQ(preset->currentData().toInt(), static_cast<int>(receiver::Agc::Off));
    EXPECT_TRUE(gain->isEnabled());
    EXPECT_FALSE(threshold->isEnabled());
    gain->setValue(30);
    EXPECT_EQ(rx.CurrentAgcSettings().manualGainDb, 30.0);
    // A preset's own times stay as the operator left them.
    rx.SetAgc(receiver::Agc::Slow);
    // The box moves to Slow's decay while the stored own decay stays at 1500. Refreshing the box
    // must therefore not be taken for an edit by the operator, or the preset's time would
    // overwrite it.
    EXPECT_EQ(decay->value(), static_cast<int>(dsp::AgcTimesOf(rx.CurrentAgcSettings()).decayMs));
    EXPECT_EQ(rx.CurrentAgcSettings().own.decayMs, 1500.0);
}

TEST_F(Window, DialReadoutToTheHertzAndMessagesInTheStatusLine) {
    window.SetDialReadout(6075123.4);
    // 6075123.4 Hz is 6075.1234 kHz and is shown with three decimals. Only the text is rounded:
    // the view keeps the full value, as the next check shows.
    EXPECT_EQ(Find<QLabel>("readout")->text(), QStringLiteral("6075.123 kHz"));
    EXPECT_DOUBLE_EQ(window.View().Dial(), 6075123.4);
    window.SetDialReadout(6074999.6);
    // Rounding carries into the whole kilohertz: 6074.9996 becomes 6075.000, where cutting off the
    // digits would show 6074.999.
    EXPECT_EQ(Find<QLabel>("readout")->text(), QStringLiteral("6075.000 kHz"));
    window.ShowMessage(QStringLiteral("The sound card is gone."));
    EXPECT_EQ(Find<QLabel>("status")->text(), QStringLiteral("The sound card is gone."));
    // A message must not open a dialog that blocks the window until it is answered.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Underruns come first, then overruns. The different numbers make an exchange of the two
    // visible.
    window.SetCounters(3, 4);
    EXPECT_EQ(Find<QLabel>("counters")->text(), QStringLiteral("Underruns 3  Overruns 4"));
}

TEST_F(Window, AnAbsentRememberedDeviceStaysChosen) {
    BandSettings settings;
    settings.source.captureDevice = QStringLiteral("usb-card");
    // The choice is applied before any device list arrives, so the window has to hold on to an
    // identifier that it cannot yet find in a list.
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

// While a source runs, the boxes show what it runs at (here a rate they do
// not offer); the settings stay as chosen and come back when it stops.
TEST_F(Window, RateAndFormatShowTheRunningSourceUntilItStops) {
    BandSettings settings;
    settings.source.kind = receiver::SourceKind::SoundCard;
    settings.source.sampleRate = 96000;
    settings.source.format = dsp::SampleFormat::Int16;
    window.ApplySettings(settings);
    window.show();
    auto* rate = Find<QComboBox>("sampleRate");
    auto* format = Find<QComboBox>("format");
    // Remembered to show at the end that an entry added for the running rate has been removed
    // again.
    const int offered = rate->count();
    // Created after ApplySettings, so it counts only what follows. Showing the running format must
    // not count as a change of settings.
    QSignalSpy changed(&window, &BandWindow::SettingsChanged);

    window.ShowRunningFormat(receiver::SourceFormat{250000, dsp::SampleFormat::Float32});
    EXPECT_EQ(rate->currentText(), QStringLiteral("250 kHz"));
    EXPECT_EQ(format->currentText(), QStringLiteral("float"));
    EXPECT_FALSE(rate->isEnabled());
    EXPECT_FALSE(format->isEnabled());
    EXPECT_EQ(changed.size(), 0);
    // Another control changed meanwhile does not take the running rate into the settings.
    Find<QCheckBox>("swapIq")->click();
    EXPECT_EQ(window.Settings().source.sampleRate, 96000);
    EXPECT_EQ(window.Settings().source.format, dsp::SampleFormat::Int16);

    // No value means that no source is running: the boxes are unlocked and return to the chosen
    // 96000 and Int16.
    window.ShowRunningFormat(std::nullopt);
    EXPECT_EQ(rate->currentData().toInt(), 96000);
    EXPECT_EQ(format->currentData().toInt(), static_cast<int>(dsp::SampleFormat::Int16));
    EXPECT_EQ(rate->count(), offered);
    EXPECT_TRUE(rate->isEnabled());
    EXPECT_TRUE(format->isEnabled());
}

// Made as small as it goes (asked for 480 pixels wide; its controls keep it
// somewhat wider), the spectrum keeps its height and its dB labels stay apart
// and inside it.
TEST_F(Window, TheSpectrumStaysReadableInTheSmallestWindow) {
    window.resize(480, 200);
    window.show();
    // The areas and label positions read below depend on the final layout, so the test waits until
    // the window is really on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The rest says something about the smallest window only if the height really is the minimum.
    ASSERT_EQ(window.height(), window.minimumHeight());
    const SpectrumWaterfallView& view = window.View();
    EXPECT_GE(view.SpectrumArea().height(), view.MinimumSpectrumHeight());
    // Measured in lines of text and not in pixels, so the demand grows with the font in use.
    EXPECT_GE(view.MinimumSpectrumHeight(), 4 * view.fontMetrics().height());
    EXPECT_GT(view.WaterfallArea().height(), 1);
    const std::vector<QRect> labels = view.DbLabelRects();
    // With fewer than two labels the overlap loop would have nothing to compare and would pass
    // without testing anything.
    ASSERT_GE(labels.size(), 2U);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_TRUE(view.SpectrumArea().contains(labels[i])) << i;
        // Starting at i + 1 takes each pair once and never a label with itself: three labels give
        // 0-1, 0-2 and 1-2.
        for (std::size_t j = i + 1; j < labels.size(); ++j) {
            EXPECT_FALSE(labels[i].intersects(labels[j])) << i << " and " << j;
        }
    }
}

// The panel's way into the band view: its button in the free space and Ctrl+B.
TEST(PanelBandButton, TheButtonAndCtrlBAskForTheBandView) {
    // A plain widget stands in for the panel, since PanelBandButton is given nothing more than the
    // widget to sit on.
    QWidget panel;
    panel.resize(500, 320);
    PanelBandButton entry(panel);
    QSignalSpy requested(&entry, &PanelBandButton::Requested);
    panel.show();
    panel.activateWindow();
    // The shortcut is only delivered in an active window, so merely being visible is not enough
    // for the Ctrl+B step.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    ASSERT_EQ(entry.Button()->parentWidget(), &panel);
    EXPECT_EQ(entry.Button()->geometry(), ui::panel_extensions::kBandButton);
    EXPECT_EQ(entry.Button()->text(), QStringLiteral("Band"));
    QTest::mouseClick(entry.Button(), Qt::LeftButton);
    EXPECT_EQ(requested.size(), 1);
    // The key goes to the panel and not to the button, so the shortcut has to work without the
    // button having the focus. The count rising from 1 to 2 shows one request for each way in.
    QTest::keyClick(&panel, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(requested.size(), 2);
}

}  // namespace
}  // namespace quendal::band

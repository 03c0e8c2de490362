#pragma once

// The program's panel on a simulated board with the band presenter beside it,
// in a fresh folder with a fresh settings file: what the band tests drive.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Recorders.hpp"
#include "band/BandPresenter.hpp"
#include "device/sim/SimDriver.hpp"
#include "dsp/SyntheticBand.hpp"
#include "receiver/Receiver.hpp"
#include "receiver/ReceiverPipeline.hpp"
#include "ui/TuningPanel.hpp"

namespace quendal::band::testing {

// AM, a plain carrier and a steady CW carrier show one line each; keyed CW,
// FM (whose carrier the modulation spreads) and SSB (no carrier) do not.
inline bool HasSteadyCarrier(const dsp::Station& station) {
    return station.emission == dsp::Emission::Carrier || station.emission == dsp::Emission::Am ||
           (station.emission == dsp::Emission::Cw && station.morseText.empty());
}

// The simulated band's steady carriers within the span around `centreHz`,
// away from its edges and from the DC bin.
inline std::vector<double> CarriersInSpan(double centreHz, double rateHz) {
    std::vector<double> carriers;
    for (const dsp::Station& station : dsp::DefaultStations()) {
        const double offset = station.frequencyHz - centreHz;
        if (HasSteadyCarrier(station) && std::abs(offset) < rateHz / 2 - 2000 &&
            std::abs(offset) > 1000) {
            carriers.push_back(station.frequencyHz);
        }
    }
    return carriers;
}

// The simulated board behind a driver that counts the programming passes (one
// Open each), and fails the pass numbered `failOnPass` when asked to.
class CountingSimDriver : public device::Driver {
public:
    device::DriverStatus Open(std::int32_t index, device::DriverHandle* handle) override {
        if (++passes == failOnPass) {
            return device::status::kDeviceNotFound;
        }
        return board.Open(index, handle);
    }
    device::DriverStatus SetBitMode(device::DriverHandle handle, std::uint8_t mask,
                                    std::uint8_t mode) override {
        return board.SetBitMode(handle, mask, mode);
    }
    device::DriverStatus SetBaudRate(device::DriverHandle handle, std::uint32_t rate) override {
        return board.SetBaudRate(handle, rate);
    }
    device::DriverStatus Write(device::DriverHandle handle, const std::uint8_t* data,
                               std::uint32_t count, std::uint32_t* written) override {
        return board.Write(handle, data, count, written);
    }
    device::DriverStatus Close(device::DriverHandle handle) override { return board.Close(handle); }

    device::sim::SimDriver board;
    int passes = 0;
    int failOnPass = 0;  // 0: none fails
};

class NoFileDialog : public ui::OpenFileDialog {
public:
    void SetFileName(const std::string& name) override { fileName = name; }
    std::string FileName() const override { return fileName; }
    bool Execute() override { return false; }
    std::string fileName;
};

class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        previousFolder = QDir::currentPath();
        QDir::setCurrent(folder.path());  // init.txt, if any, lands here
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        // Memories and the user's band plan: this test's own data folder.
        qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toUtf8());
        panel = std::make_unique<ui::TuningPanel>(driver, errorBox, dialog, [](int) {});
        panel->Start();
    }

    void TearDown() override {
        presenter.reset();
        radio.reset();
        programSettings.reset();
        panel.reset();
        QDir::setCurrent(previousFolder);
    }

    // The receiver on the panel, the simulated band following what the board decoded,
    // and the band view on it; a second call starts over from the settings file.
    void MakePresenter() {
        presenter.reset();
        radio.reset();
        programSettings.reset();
        programSettings = std::make_unique<receiver::SettingsStore>();
        radio = std::make_unique<receiver::Receiver>(
            panel->controller, *programSettings, [this]() -> std::optional<double> {
                if (const auto frequency = driver.board.Board().Frequency()) {
                    return frequency->Kilohertz();
                }
                return std::nullopt;
            });
        presenter = std::make_unique<BandPresenter>(*radio);
    }

    // The band view made and shown at the size the operating tests lay out for,
    // once it shows the band.
    void ShowPresenterWithSpectra() {
        MakePresenter();
        presenter->Window().resize(1200, 760);
        presenter->Show();
        ASSERT_TRUE(WaitForSpectra(5)) << presenter->Window().Message().toStdString();
    }

    // Waits until `count` spectra have been shown; false after `timeoutMs`.
    bool WaitForSpectra(int count, int timeoutMs = 60000) {
        int seen = 0;
        const QMetaObject::Connection connection = QObject::connect(
            &radio->Pipeline(), &receiver::ReceiverPipeline::SpectrumReady, [&seen] { ++seen; });
        QElapsedTimer clock;
        clock.start();
        while (seen < count && clock.elapsed() < timeoutMs) {
            QTest::qWait(10);
        }
        QObject::disconnect(connection);
        return seen >= count;
    }

    QString DialLabel() const {
        return panel->window.findChild<QLabel*>(QStringLiteral("Freq"))->text();
    }

    QTemporaryDir folder;
    QString previousFolder;
    CountingSimDriver driver;
    quendal::testing::RecordingErrorBox errorBox;
    NoFileDialog dialog;
    std::unique_ptr<ui::TuningPanel> panel;
    std::unique_ptr<receiver::SettingsStore> programSettings;
    std::unique_ptr<receiver::Receiver> radio;
    std::unique_ptr<BandPresenter> presenter;
};

}  // namespace quendal::band::testing

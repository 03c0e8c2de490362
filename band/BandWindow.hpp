#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QWidget>
#include <optional>
#include <vector>

#include "band/BandSettings.hpp"
#include "band/SignalMeterBar.hpp"
#include "band/SpectrumWaterfallView.hpp"
#include "receiver/Receiver.hpp"
#include "receiver/ReceiverSettings.hpp"

namespace quendal::band {

// A device the operator may choose: its id for the audio layer and its name.
struct DeviceEntry {
    QString id;
    QString description;
};

// The band window: the spectrum and waterfall with the source, correction,
// display and receiver controls beneath, a readout of the dial to the hertz and
// a status line. It only shows and edits: what its controls change comes out
// as signals and through the shared ReceiverSettings; problems are shown in the
// status line, never in a box, and what the operator must not miss (a damaged
// file found at start) in a notice above it that stays until they dismiss it.
class BandWindow : public QWidget {
    Q_OBJECT
public:
    explicit BandWindow(receiver::ReceiverSettings& receiver, QWidget* parent = nullptr);

    SpectrumWaterfallView& View() { return *view_; }
    SignalMeterBar& Meter() { return *meter_; }
    // The squelch's level shows in the meter's units: dBm once calibrated.
    void SetMeterCalibrated(bool calibrated);
    // The panorama's page, shown instead of the band's view while the
    // "Panorama" button is down.
    void SetPanoramaPage(QWidget* page);
    void ShowPanorama(bool shown);
    bool ShowsPanorama() const { return views_->currentIndex() == 1; }
    const BandSettings& Settings() const { return settings_; }
    // Shows these settings in the controls (without announcing them back).
    void ApplySettings(const BandSettings& settings);

    void SetCaptureDevices(const std::vector<DeviceEntry>& devices);
    void SetPlaybackDevices(const std::vector<DeviceEntry>& devices);
    void SetRunning(bool running);
    // While a source runs, its rate and format replace the settings' in their
    // boxes, which wait greyed until it stops.
    void ShowRunningFormat(const std::optional<receiver::SourceFormat>& running);
    void SetRecording(bool recording);
    // The dial (tuned + offset + fine tuning) to the hertz.
    void SetDialReadout(double dialHz);
    // A balance found by the automatic estimate, shown in the manual controls.
    void ShowEstimatedBalance(double gainDb, double phaseDegrees);
    void ShowMessage(const QString& message);
    void ClearMessage() { ShowMessage(QString()); }
    QString Message() const;
    // Adds a paragraph to the notice, shown until the operator presses its
    // "OK"; the status line's messages leave it alone.
    void ShowNotice(const QString& notice);
    // The notice's paragraphs, one a line; empty when none is shown.
    QString Notice() const;
    void SetCounters(quint64 underruns, quint64 overruns);
    // How far the fine tuning reaches, either side.
    void SetFineTuneLimit(int limitHz);
    // Room for the operating tools: a column right of the view, a row under it.
    void AddBesideView(QWidget* widget);
    void AddUnderView(QWidget* widget);

signals:
    // A source, correction, display or output setting changed.
    void SettingsChanged();
    void StartRequested();
    void StopRequested();
    void RecordRequested(bool on);
    void DevicesRefreshRequested();
    void FineTuneRequested(double hz);
    // The operator's "Calibrate...": the signal heard now is `knownDbm`.
    void CalibrationRequested(double knownDbm);
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* MakeSourcePage();
    QWidget* MakeCorrectionPage();
    QWidget* MakeDisplayPage();
    QWidget* MakeReceiverPage();
    QLayout* MakeToolsRow(QWidget* page);
    void FollowTools();
    void AskForCalibration();
    void ReadControls();
    void ShowSourceControls();
    void ShowRateAndFormat();
    void FollowReceiver();
    void ChooseWavFile();
    static void FillDevices(QComboBox* box, const std::vector<DeviceEntry>& devices,
                            const QString& current);

    receiver::ReceiverSettings& receiver_;
    BandSettings settings_;
    bool applying_ = false;
    bool running_ = false;
    std::optional<receiver::SourceFormat> runningFormat_;

    SpectrumWaterfallView* view_;
    QHBoxLayout* viewRow_;
    QStackedWidget* views_;
    QPushButton* panoramaButton_;
    QLabel* readout_;
    QLabel* status_;
    QFrame* notice_;
    QLabel* noticeText_;
    QStringList notices_;
    QLabel* counters_;

    QComboBox* source_;
    QComboBox* captureDevice_;
    QComboBox* sampleRate_;
    QComboBox* format_;
    QLineEdit* wavFile_;
    QPushButton* browse_;
    QDoubleSpinBox* recordingCentre_;
    QPushButton* start_;
    QPushButton* record_;

    QCheckBox* swapIq_;
    QCheckBox* removeDc_;
    QDoubleSpinBox* gainBalance_;
    QDoubleSpinBox* phaseBalance_;
    QCheckBox* autoBalance_;
    QDoubleSpinBox* referencePpm_;

    QSpinBox* averaging_;
    QSpinBox* floorDb_;
    QSpinBox* ceilingDb_;

    QComboBox* mode_;
    QComboBox* filterWidth_;
    QSpinBox* cwPitch_;
    QSlider* volume_;
    QCheckBox* mute_;
    QSpinBox* fineTune_;
    QComboBox* playbackDevice_;

    SignalMeterBar* meter_;
    QCheckBox* squelch_;
    QDoubleSpinBox* squelchLevel_;
    QCheckBox* noiseBlanker_;
    QDoubleSpinBox* blankerThreshold_;
    QCheckBox* noiseReduction_;
    QSlider* reductionLevel_;
    QCheckBox* autoNotch_;
};

}  // namespace quendal::band

#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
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

// The band window: the spectrum and waterfall filling most of it; left of
// them a side panel, which the operator can narrow or hide, with the operating
// tools over tabs of the receiver, source, I/Q and display controls (and the
// memories); over both the "Controls" switch, a readout of the dial to the
// hertz and the meter; under them a status line. It only shows and edits: what
// its controls change comes out as signals and through the receiver's channel
// intents; problems are shown in the status line, never in a box, and
// what the operator must not miss (a damaged file found at start) in a notice
// above it that stays until they dismiss it.
class BandWindow : public QWidget {
    Q_OBJECT
public:
    explicit BandWindow(receiver::ChannelControl& channel, QWidget* parent = nullptr);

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
    // The dial (tuned + offset + fine offset) to the hertz.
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
    // How far the fine offset reaches, either side.
    void SetFineOffsetLimit(int limitHz);
    // Room for the operating tools in the side panel: above the tabs, and a
    // tab of their own that takes the panel's spare height (the memories).
    void AddAboveTabs(QWidget* widget);
    void AddTallPage(QWidget* page, const QString& title);
    // A page of controls of its own among the tabs.
    void AddPage(QWidget* page, const QString& title);
    // Room in the top row after the meter (the sub-receiver's readout and meter).
    void AddBesideMeter(QWidget* widget);
    // The side panel of controls beside the band, shown or hidden ("Controls"
    // in the top row). Until the operator chooses, it opens shown where the
    // band keeps at least kPlotShareOfWidth of the window's width beside it.
    void ShowControls(bool shown);
    bool ControlsShown() const { return !controls_->isHidden(); }
    QScrollArea& Controls() { return *controls_; }
    static constexpr double kPlotShareOfWidth = 0.6;

signals:
    // A source, correction, display or output setting changed.
    void SettingsChanged();
    void StartRequested();
    void StopRequested();
    void RecordRequested(bool on);
    void DevicesRefreshRequested();
    void FineOffsetRequested(double hz);
    // The operator's "Calibrate...": the signal heard now is `knownDbm`.
    void CalibrationRequested(double knownDbm);
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* MakeSourcePage();
    QWidget* MakeCorrectionPage();
    QWidget* MakeDisplayPage();
    QWidget* MakeReceiverPage();
    QLayout* MakeToolsRow(QWidget* page);
    QWidget* MakeControls();
    void FitTabsToPage();
    // The side panel's width with nothing cut or scrolled sideways.
    int ControlsWidth() const;
    void FollowTools();
    void AskForCalibration();
    void ReadControls();
    void ShowSourceControls();
    void ShowRateAndFormat();
    void FollowReceiver();
    void ChooseWavFile();
    static void FillDevices(QComboBox* box, const std::vector<DeviceEntry>& devices,
                            const QString& current);

    receiver::ChannelControl& channel_;
    const receiver::ReceiverSettings& receiver_;
    BandSettings settings_;
    bool applying_ = false;
    bool running_ = false;
    std::optional<receiver::SourceFormat> runningFormat_;

    SpectrumWaterfallView* view_;
    QStackedWidget* views_;
    QSplitter* splitter_;
    QScrollArea* controls_;
    QVBoxLayout* controlsColumn_;
    QTabWidget* tabs_;
    QToolButton* controlsToggle_;
    bool opened_ = false;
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
    QSpinBox* fineOffset_;
    QComboBox* playbackDevice_;

    SignalMeterBar* meter_;
    QHBoxLayout* besideMeter_;
    QCheckBox* squelch_;
    QDoubleSpinBox* squelchLevel_;
    QCheckBox* noiseBlanker_;
    QDoubleSpinBox* blankerThreshold_;
    QCheckBox* noiseReduction_;
    QSlider* reductionLevel_;
    QCheckBox* autoNotch_;
};

}  // namespace quendal::band

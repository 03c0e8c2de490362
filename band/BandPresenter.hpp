#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <vector>

#include "band/BandSettings.hpp"
#include "band/BandWindow.hpp"
#include "band/DeviceLister.hpp"
#include "band/OperatingPresenter.hpp"
#include "band/PanoramaPresenter.hpp"
#include "band/SubReceiverPresenter.hpp"
#include "receiver/Receiver.hpp"

class QPushButton;

namespace quendal::band {

// The band view on the receiver: the window shows the receiver's spectra and
// settings and hands what the operator does to the receiver, as the
// operator's own actions. Every change of the receiver, whoever made it,
// moves the view. The window's own settings live in the program's settings file.
class BandPresenter : public QObject {
    Q_OBJECT
public:
    explicit BandPresenter(receiver::Receiver& receiver, QObject* parent = nullptr);
    ~BandPresenter() override;
    BandPresenter(const BandPresenter&) = delete;
    BandPresenter& operator=(const BandPresenter&) = delete;

    // The panel's "Band" button and Ctrl+B (see PanelBandButton) open the view
    // beside `panelWindow`.
    QPushButton* AddPanelButton(QWidget& panelWindow);

    void Show();
    bool WasOpen() const { return wasOpen_; }
    BandWindow& Window() { return *window_; }
    PanoramaPresenter& Panorama() { return *panorama_; }
    receiver::Receiver& Receiver() { return receiver_; }
    // Memories, typed frequencies, the band plan, audio recording and UDP audio.
    OperatingPresenter& Operating() { return *operating_; }
    // The sub-receiver's marker, controls and meter.
    SubReceiverPresenter& SubReceiver() { return *subReceiver_; }
    DeviceLister& Devices() { return devices_; }

    // What a click at `hz` does: the receiver listens there, to the hertz
    // (in AM and CW on the carrier a click lands near: SnapClickToCarrier).
    void TuneTo(double hz);
    // The newest spectrum shown, empty before the first: dB, bin 0 at the view's low edge.
    const std::vector<float>& LatestSpectrum() const { return latest_; }
    // The wheel: the dial by whole kHz.
    void StepTuning(int deltaKHz);

    // Starts the source the window's settings name (a sound card opens in the
    // background); a failure is shown in the window.
    bool StartSource();
    void StopSource();

private:
    void FollowReceiver();
    void ShowSpectrum();
    void ShowMeter();
    void SaveSettings();
    void PutSettings(QSettings& settings) const;
    void ToggleRecording(bool on);
    void Tune(double hz);

    receiver::Receiver& receiver_;
    std::unique_ptr<BandWindow> window_;
    std::unique_ptr<OperatingPresenter> operating_;
    SubReceiverPresenter* subReceiver_ = nullptr;  // the window's
    std::unique_ptr<PanoramaPresenter> panorama_;
    bool wasOpen_ = false;
    std::vector<float> latest_;
    int spectraSinceEstimate_ = 0;
    QElapsedTimer meterClock_;
    DeviceLister devices_;
    const QWidget* panelWindow_ = nullptr;
    std::optional<QPoint> position_;
    bool placed_ = false;
};

}  // namespace quendal::band

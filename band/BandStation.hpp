#pragma once

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "band/BandSettings.hpp"
#include "band/BandWindow.hpp"
#include "band/ReceiverSettings.hpp"
#include "ui/panel/PanelController.hpp"

class QPushButton;

namespace quendal::dsp {
class SyntheticBand;
}

namespace quendal::band {

class ReceiverPipeline;

// The band view wired into the program: the window, the receiver pipeline and
// the panel's controller. Clicks and the wheel tune through the controller as
// the operator's own actions; every tuning change, whoever made it, moves the
// view, the demodulator's channel and the simulated board's band. Settings
// live in the program's settings file.
class BandStation : public QObject {
    Q_OBJECT
public:
    // The exact frequency the board is tuned to, in kHz, where it is known
    // (the simulated board decodes it); else the panel's own figure is used.
    using BoardFrequency = std::function<std::optional<double>()>;

    explicit BandStation(ui::PanelController& controller, BoardFrequency boardKHz = {},
                         QObject* parent = nullptr);
    ~BandStation() override;
    BandStation(const BandStation&) = delete;
    BandStation& operator=(const BandStation&) = delete;

    // A "Band" button in the panel's free space (beside "In4") and Ctrl+B on
    // the panel; the designed controls stay where they are.
    QPushButton* AddPanelButton(QWidget& panelWindow);

    void Show();
    bool WasOpen() const { return wasOpen_; }
    BandWindow& Window() { return *window_; }
    ReceiverSettings& Receiver() { return receiver_; }
    ReceiverPipeline& Pipeline() { return *pipeline_; }

    // The centre (tuned) frequency and the dial, fine tuning included, in Hz.
    double CentreHz() const;
    double DialHz() const;

    // What a click at `hz` does: the dial to the nearest kHz (one pass), the
    // rest into the fine tuning. Also the view's click.
    void TuneTo(double hz);
    // In AM and CW, where the dial sits on a carrier: the strongest carrier
    // within a few pixels of `hz`, interpolated between bins; else `hz`.
    double OnNearestCarrier(double hz) const;
    // The newest spectrum shown (dB, bin 0 at centre - rate/2); empty before the first.
    const std::vector<float>& LatestSpectrum() const { return latest_; }
    void StepTuning(int deltaKHz);

    // Starts the source the settings name; a failure is shown in the window.
    bool StartSource();
    void StopSource();

signals:
    void SourceStarted();

private:
    void FollowTuning();
    void FollowReceiver();
    void ApplyBandSettings();
    void ShowSpectrum();
    void SaveSettings();
    void RefreshDevices();
    void ToggleRecording(bool on);
    void OpenOutput();

    ui::PanelController& controller_;
    BoardFrequency boardKHz_;
    QSettings settings_;
    ReceiverSettings receiver_;
    std::unique_ptr<BandWindow> window_;
    std::unique_ptr<ReceiverPipeline> pipeline_;
    std::shared_ptr<dsp::SyntheticBand> band_;  // while the simulated board is the source
    ui::Subscription subscription_;
    bool wasOpen_ = false;
    QString outputDevice_;  // the one last opened
    std::vector<float> latest_;
    int spectraSinceEstimate_ = 0;
};

}  // namespace quendal::band

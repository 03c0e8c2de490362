// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QSettings>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "band/SpectrumZoom.hpp"
#include "operating/BandPlan.hpp"
#include "operating/DataFiles.hpp"
#include "operating/MemoryStore.hpp"
#include "receiver/Receiver.hpp"

namespace quendal::band {

class BandWindow;
class FrequencyLabelStrip;
class MemoryPanel;
class OperatingBar;

// The operator's tools on the band view, wired to the receiver: memories (a
// tab of the side panel, labels under the view's axis), typed frequencies and
// keyboard tuning, the band plan's strip, audio recording and audio for
// decoders over UDP. Everything tunes through Receiver::TuneToHz as the
// operator's own action, queued with WhenIdle; problems go to the window's
// status line, and damaged or unreadable files found at start to its notice,
// which the source's start leaves alone. Its settings live in the program's
// settings file.
class OperatingPresenter : public QObject {
    Q_OBJECT
public:
    // The memories in the user's data folder, the shipped band plan with the user's.
    OperatingPresenter(receiver::Receiver& receiver, BandWindow& window, QObject* parent = nullptr);
    ~OperatingPresenter() override;
    OperatingPresenter(const OperatingPresenter&) = delete;
    OperatingPresenter& operator=(const OperatingPresenter&) = delete;

    operating::MemoryStore& Memories() { return *memories_; }
    MemoryPanel& Panel() { return *panel_; }
    OperatingBar& Bar() { return *bar_; }
    FrequencyLabelStrip& MemoryStrip() { return *memoryStrip_; }
    FrequencyLabelStrip& BandPlanStrip() { return *planStrip_; }
    const operating::BandPlan& Plan() const { return plan_; }

    // Replaces the band plan with the shipped file and the user's; problems
    // go to the window's notice.
    void LoadBandPlan(const std::string& shippedPath, const std::string& userPath);

    // The receiver listens at exactly `hz` (queued).
    void TuneTo(double hz);
    // The frequency entry's Enter: tunes, or a message and nothing changes.
    void TuneTyped(const QString& text);
    // The dial moved by `steps` of the chosen step (queued).
    void Step(int steps);
    // The memory's channel: mode and width, input and attenuator when kept (queued).
    void TuneMemory(operating::MemoryId id);
    // Keeps the present channel.
    void AddPresentChannel();
    void ImportFile(const QString& path);
    void ExportFile(const QString& path);

    // The view's zoom (Ctrl+wheel over the view, a drag on the axis pans).
    const Zoom& CurrentZoom() const { return zoom_; }
    void SetZoom(const Zoom& zoom);
    // The whole band the I/Q holds.
    FrequencySpan Band() const;
    // The newest spectrum of the zoomed stretch; empty when there is none or
    // the view is not zoomed.
    std::span<const float> TakeZoomedSpectrum();

    // Where audio recordings go: the settings' folder, else the music folder.
    QString AudioFolder() const;
    void SetAudioFolder(const QString& folder);
    bool StartAudioRecording();
    void StopAudioRecording();
    bool OpenUdpAudio();
    void CloseUdpAudio();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowMemories();
    void ShowSaveState();
    void ShowLabels();
    void PlaceStrips();
    void EditCell(operating::MemoryId id, int column, const QString& text);
    void Report(const std::string& error);
    void SaveSettings();
    void PutSettings(QSettings& settings) const;
    void FollowReceiver();
    // A drag on the zoomed view's axis pans it.
    bool ViewMouse(QEvent* event);
    void DragPassband(double lowOffsetHz, double highOffsetHz);

    receiver::Receiver& receiver_;
    BandWindow& window_;
    // The folder chosen for audio recordings; nothing until one is (the user's music folder).
    std::optional<QString> audioFolder_;
    operating::DiskDataFiles files_;
    std::unique_ptr<operating::MemoryStore> memories_;
    operating::BandPlan plan_;
    MemoryPanel* panel_;
    OperatingBar* bar_;
    FrequencyLabelStrip* memoryStrip_;
    FrequencyLabelStrip* planStrip_;

    Zoom zoom_;
    // What the pipeline was last asked to zoom into: decimation, offset.
    std::pair<std::size_t, double> pipelineZoom_{1, 0.0};
    bool draggingAxis_ = false;
    double dragStartX_ = 0.0;
    Zoom dragStartZoom_;
    int wheelRemainder_ = 0;
};

}  // namespace quendal::band

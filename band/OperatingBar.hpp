// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <cstdint>

namespace quendal::band {

// The band view's operating tools: a frequency entry, the keyboard's tuning step,
// audio recording, audio for decoders over UDP and the band plan's ITU region.
// Only the view: what the operator does comes out as signals.
class OperatingBar : public QWidget {
    Q_OBJECT
public:
    explicit OperatingBar(QWidget* parent = nullptr);

    std::int64_t StepHz() const;
    void SetStepHz(std::int64_t stepHz);
    int Region() const { return region_->currentData().toInt(); }
    void SetRegion(int region);
    QString UdpHost() const { return udpHost_->text(); }
    int UdpPort() const { return udpPort_->value(); }
    void SetUdp(const QString& host, int port, bool on);
    void SetUdpOn(bool on);
    void SetRecordingAudio(bool on);

    QLineEdit& FrequencyEntry() { return *frequency_; }

signals:
    void FrequencyEntered(const QString& text);
    void StepChanged();
    void RegionChanged();
    void RecordAudioRequested(bool on);
    void AudioFolderRequested();
    // The box ticked or unticked, or the host or port edited while ticked.
    void UdpRequested(bool on);

private:
    QLineEdit* frequency_;
    QComboBox* step_;
    QPushButton* recordAudio_;
    QPushButton* audioFolder_;
    QCheckBox* udp_;
    QLineEdit* udpHost_;
    QSpinBox* udpPort_;
    QComboBox* region_;
};

}  // namespace quendal::band

// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/OperatingBar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "band/Named.hpp"
#include "operating/TypedFrequency.hpp"

namespace quendal::band {

// Lays out the operating tools in three rows and turns what the operator does with them into
// signals; it tunes, records and sends nothing itself. The lists are filled before the signals are
// connected, so building the bar announces nothing. The setters fall into two groups: SetStepHz
// and SetRegion emit their change signal when the selection moves, while SetUdp, SetUdpOn and
// SetRecordingAudio show a state silently. The owner relies on the silent ones to put a box or
// button back after a request failed.
OperatingBar::OperatingBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("operatingBar"));
    frequency_ = Named(new QLineEdit(this), "frequencyEntry");
    frequency_->setPlaceholderText(QStringLiteral("Frequency"));
    frequency_->setToolTip(
        QStringLiteral("7074.5 or 14074 (kHz), 7074500 (Hz), 7.0745M, +5k or -500 (a step); Enter "
                       "tunes"));
    frequency_->setMaximumWidth(160);
    step_ = Named(new QComboBox(this), "tuningStep");
    step_->setToolTip(QStringLiteral("The step of the arrow keys on the view (Page Up/Down: ten)"));
    for (const std::int64_t hz : operating::TuningStepsHz()) {
        step_->addItem(QString::fromStdString(operating::TuningStepLabel(hz)),
                       QVariant::fromValue<qlonglong>(hz));
    }
    recordAudio_ = Named(new QPushButton(QStringLiteral("Record audio"), this), "recordAudio");
    recordAudio_->setCheckable(true);
    audioFolder_ = Named(new QPushButton(QStringLiteral("Folder..."), this), "audioFolder");
    audioFolder_->setToolTip(QStringLiteral("Where audio recordings go"));
    udp_ = Named(new QCheckBox(QStringLiteral("UDP audio"), this), "udpAudio");
    udp_->setToolTip(QStringLiteral("The demodulated audio for decoders: 48 kHz, 16-bit, mono"));
    udpHost_ = Named(new QLineEdit(this), "udpHost");
    udpHost_->setMaximumWidth(130);
    udpPort_ = Named(new QSpinBox(this), "udpPort");
    udpPort_->setRange(1, 65535);
    region_ = Named(new QComboBox(this), "bandPlanRegion");
    region_->setToolTip(QStringLiteral("The amateur bands of this ITU region"));
    for (int region = 1; region <= 3; ++region) {
        region_->addItem(QStringLiteral("Region %1").arg(region), region);
    }

    // Three short rows, to stand in the side panel: tuning, recording, decoders.
    auto* tuning = new QHBoxLayout;
    tuning->addWidget(frequency_, 1);
    tuning->addWidget(new QLabel(QStringLiteral("Step"), this));
    tuning->addWidget(step_);
    auto* recording = new QHBoxLayout;
    recording->addWidget(recordAudio_);
    recording->addWidget(audioFolder_);
    recording->addStretch();
    recording->addWidget(region_);
    auto* decoders = new QHBoxLayout;
    decoders->addWidget(udp_);
    decoders->addWidget(udpHost_, 1);
    decoders->addWidget(udpPort_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(tuning);
    layout->addLayout(recording);
    layout->addLayout(decoders);

    connect(frequency_, &QLineEdit::returnPressed, this,
            [this] { emit FrequencyEntered(frequency_->text()); });
    connect(step_, &QComboBox::currentIndexChanged, this, [this] { emit StepChanged(); });
    connect(region_, &QComboBox::currentIndexChanged, this, [this] { emit RegionChanged(); });
    connect(recordAudio_, &QPushButton::toggled, this,
            [this](bool on) { emit RecordAudioRequested(on); });
    connect(audioFolder_, &QPushButton::clicked, this, [this] { emit AudioFolderRequested(); });
    connect(udp_, &QCheckBox::toggled, this, [this](bool on) { emit UdpRequested(on); });
    // A changed host or port matters only while audio is being sent, so an edit with the box
    // unticked emits nothing. With it ticked, the same request goes out again and the owner reads
    // the new values.
    const auto reopen = [this] {
        if (udp_->isChecked()) {
            emit UdpRequested(true);
        }
    };
    connect(udpHost_, &QLineEdit::editingFinished, this, reopen);
    connect(udpPort_, &QSpinBox::editingFinished, this, reopen);
}

std::int64_t OperatingBar::StepHz() const {
    return step_->currentData().toLongLong();
}

void OperatingBar::SetStepHz(std::int64_t stepHz) {
    // Looked up as qlonglong, the type the items were filled with. A step that isn't in the list,
    // such as one from edited settings, leaves the selection alone.
    const int index = step_->findData(QVariant::fromValue<qlonglong>(stepHz));
    if (index >= 0) {
        step_->setCurrentIndex(index);
    }
}

void OperatingBar::SetRegion(int region) {
    // Regions other than 1 to 3 are ignored, and the one chosen before stays.
    const int index = region_->findData(region);
    if (index >= 0) {
        region_->setCurrentIndex(index);
    }
}

void OperatingBar::SetUdp(const QString& host, int port, bool on) {
    // Without the blocker, setChecked would emit UdpRequested as if the operator had ticked the
    // box. Host and port need none: editingFinished comes from the operator's editing, not from
    // setText or setValue. The spin box clamps a port outside 1 to 65535.
    const QSignalBlocker blocker(udp_);
    udpHost_->setText(host);
    udpPort_->setValue(port);
    udp_->setChecked(on);
}

void OperatingBar::SetUdpOn(bool on) {
    const QSignalBlocker blocker(udp_);
    udp_->setChecked(on);
}

void OperatingBar::SetRecordingAudio(bool on) {
    // The button's toggled signal also fires for setChecked, so without the blocker showing a
    // started recording would ask for another one.
    const QSignalBlocker blocker(recordAudio_);
    recordAudio_->setChecked(on);
}

}  // namespace quendal::band

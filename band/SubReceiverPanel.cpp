// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/SubReceiverPanel.hpp"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>

#include "band/ModeChoices.hpp"
#include "band/Named.hpp"

namespace quendal::band {
namespace {

// Builds the sub-receiver's form and carries values between its widgets and the rest of the
// program. The constructor creates the widgets, wires the controls to the panel's signals and ends
// by showing a default view; after that, Show is how new state gets in. The choice boxes keep an
// enum or a number as item data beside the label, so signals carry that value and Select finds an
// entry by it, whatever the order of entries. Show silences the controls while it fills them, so
// that state being shown is not taken for the operator's action.
QComboBox* FeedChoice(QWidget* parent, const char* name) {
    auto* box = Named(new QComboBox(parent), name);
    box->addItem(QStringLiteral("Receiver (A)"), static_cast<int>(receiver::AudioFeed::Receiver));
    box->addItem(QStringLiteral("Sub-receiver (B)"),
                 static_cast<int>(receiver::AudioFeed::SubReceiver));
    return box;
}

// findData gives -1 for a value that no entry carries; the max turns that into 0, so the box falls
// back to its first entry instead of going blank.
void Select(QComboBox* box, int data) {
    box->setCurrentIndex(std::max(box->findData(data), 0));
}

}  // namespace

SubReceiverPanel::SubReceiverPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("subReceiverPanel"));
    on_ = Named(new QCheckBox(QStringLiteral("On"), this), "subReceiverOn");
    on_->setToolTip(QStringLiteral("Ctrl+click or middle-click in the band places it"));
    frequency_ = Named(new QLineEdit(this), "subReceiverFrequency");
    frequency_->setPlaceholderText(QStringLiteral("kHz, or 7.074M, 7074000"));
    mode_ = Named(new QComboBox(this), "subReceiverMode");
    FillModeChoices(*mode_);
    filter_ = Named(new QComboBox(this), "subReceiverFilter");
    volume_ = Named(new QSlider(Qt::Horizontal, this), "subReceiverVolume");
    volume_->setRange(0, 100);
    ear_ = Named(new QComboBox(this), "subReceiverEar");
    ear_->addItem(QStringLiteral("Mixed in"), static_cast<int>(receiver::SubReceiverEar::MixedIn));
    ear_->addItem(QStringLiteral("Right ear (A left)"),
                  static_cast<int>(receiver::SubReceiverEar::OtherEar));
    recorderFeed_ = FeedChoice(this, "recorderFeed");
    udpFeed_ = FeedChoice(this, "udpAudioFeed");

    // The readout and the meter are children of readings_, which stays out of the form below, so
    // that Readings() can hand both over as one widget and one setVisible hides both.
    readings_ = Named(new QWidget(this), "subReceiverReadings");
    readout_ = Named(new QLabel(readings_), "subReceiverReadout");
    meter_ = Named(new SignalMeterBar(readings_), "subReceiverMeter");
    auto* readingsRow = new QHBoxLayout(readings_);
    readingsRow->setContentsMargins(0, 0, 0, 0);
    readingsRow->addWidget(readout_);
    readingsRow->addWidget(meter_);

    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(mode_);
    modeRow->addWidget(filter_);
    modeRow->addStretch();
    auto* form = new QFormLayout(this);
    form->addRow(on_);
    form->addRow(QStringLiteral("Frequency"), frequency_);
    form->addRow(QStringLiteral("Mode"), modeRow);
    form->addRow(QStringLiteral("Volume"), volume_);
    form->addRow(QStringLiteral("Heard"), ear_);
    form->addRow(QStringLiteral("Audio recording"), recorderFeed_);
    form->addRow(QStringLiteral("UDP audio"), udpFeed_);

    // toggled also fires when code changes the box, unlike the combo boxes' activated, which comes
    // from the operator alone; Show therefore has to block it.
    connect(on_, &QCheckBox::toggled, this, &SubReceiverPanel::SwitchRequested);
    // Sent on Enter, so a half-typed number is not acted on. The text goes out as typed; parsing
    // it is left to the listener.
    connect(frequency_, &QLineEdit::returnPressed, this,
            [this] { emit FrequencyEntered(frequency_->text()); });
    connect(mode_, &QComboBox::activated, this,
            [this] { emit ModeChosen(static_cast<receiver::Mode>(mode_->currentData().toInt())); });
    connect(filter_, &QComboBox::activated, this,
            [this] { emit FilterChosen(filter_->currentData().toInt()); });
    connect(volume_, &QSlider::valueChanged, this, &SubReceiverPanel::VolumeChosen);
    connect(ear_, &QComboBox::activated, this, [this] {
        emit EarChosen(static_cast<receiver::SubReceiverEar>(ear_->currentData().toInt()));
    });
    connect(recorderFeed_, &QComboBox::activated, this, [this] {
        emit RecorderFeedChosen(
            static_cast<receiver::AudioFeed>(recorderFeed_->currentData().toInt()));
    });
    connect(udpFeed_, &QComboBox::activated, this, [this] {
        emit UdpFeedChosen(static_cast<receiver::AudioFeed>(udpFeed_->currentData().toInt()));
    });
    // Gives the controls a defined start: switched off, volume 50, no frequency text and the
    // readings hidden.
    Show({});
}

void SubReceiverPanel::Show(const SubReceiverView& view) {
    // The blockers last until Show returns. Without them setChecked and setValue would send the
    // shown state back out as SwitchRequested and VolumeChosen. The frequency entry needs none,
    // since setText does not emit returnPressed.
    const QSignalBlocker blockers[] = {QSignalBlocker(on_),     QSignalBlocker(mode_),
                                       QSignalBlocker(filter_), QSignalBlocker(volume_),
                                       QSignalBlocker(ear_),    QSignalBlocker(recorderFeed_),
                                       QSignalBlocker(udpFeed_)};
    on_->setChecked(view.on);
    ShowModeAndFilter(*mode_, *filter_, view.mode, view.passbandHz);
    volume_->setValue(view.volumePercent);
    Select(ear_, static_cast<int>(view.ear));
    Select(recorderFeed_, static_cast<int>(view.recorderFeed));
    Select(udpFeed_, static_cast<int>(view.udpFeed));
    // Three decimals of a kHz resolve 1 Hz: 7074000 Hz becomes 7074.000.
    const QString kHz = QString::number(view.hz / 1000.0, 'f', 3);
    // Text being typed must survive a Show that some other change caused. Enter leaves the focus
    // in the entry, so the typed text stays until a Show finds the focus elsewhere. While off, the
    // empty text lets the placeholder appear.
    if (!frequency_->hasFocus()) {
        frequency_->setText(view.on ? kHz : QString());
    }
    readout_->setText(view.outsideBand
                          ? QStringLiteral("B  %1 kHz (outside the band: muted)").arg(kHz)
                          : QStringLiteral("B  %1 kHz").arg(kHz));
    readings_->setVisible(view.on);
}

}  // namespace quendal::band

// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/AgcControls.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <cmath>

#include "band/Named.hpp"

namespace quendal::band {
namespace {

using receiver::Agc;
using receiver::AgcSettings;

QSpinBox* MillisecondsBox(QWidget* parent, const char* name, double lowest, double highest,
                          const char* tip) {
    auto* box = Named(new QSpinBox(parent), name);
    box->setRange(static_cast<int>(lowest), static_cast<int>(highest));
    box->setSuffix(QStringLiteral(" ms"));
    box->setToolTip(QString::fromUtf8(tip));
    // A value typed digit by digit is taken once, not at every digit.
    box->setKeyboardTracking(false);
    return box;
}

// With no decimals the box rounds what it is given: a threshold of -72.4 shows as -72. Follow
// therefore has to keep the shown figure from going back to the receiver as if the operator had
// entered it.
QDoubleSpinBox* DecibelBox(QWidget* parent, const char* name, double lowest, double highest,
                           const char* suffix, const char* tip) {
    auto* box = Named(new QDoubleSpinBox(parent), name);
    box->setRange(lowest, highest);
    box->setDecimals(0);
    box->setSuffix(QString::fromUtf8(suffix));
    box->setToolTip(QString::fromUtf8(tip));
    box->setKeyboardTracking(false);
    return box;
}

}  // namespace

// Keeps references to the channel and its settings, so both must outlive the widget. Edits go out
// through the channel's setters, while Follow fills the boxes from the settings.
AgcControls::AgcControls(receiver::ChannelControl& channel, QWidget* parent)
    : QWidget(parent), channel_(channel), settings_(channel.Settings()) {
    setObjectName(QStringLiteral("agcControls"));
    preset_ = Named(new QComboBox(this), "agc");
    for (const Agc preset : dsp::kAgcModes) {
        const std::string_view name = dsp::AgcModeName(preset);
        // The mode travels as item data and not as the row number, so the order of kAgcModes does
        // not matter to the slots. A string_view need not end in a null, hence the explicit
        // length.
        preset_->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())),
                         static_cast<int>(preset));
    }
    preset_->setToolTip(
        QStringLiteral("Off: the manual gain. Fast, Medium, Slow: presets, their times shown "
                       "beside. User: your own attack, hang and decay"));
    threshold_ = DecibelBox(this, "agcThreshold", AgcSettings::kMinThresholdDbfs,
                            AgcSettings::kMaxThresholdDbfs, " dBFS",
                            "The knee: nothing weaker gets more gain than a signal at it, so the "
                            "noise in a pause stays down. For quiet pauses, 15 dB or more above "
                            "the noise the meter reads in dBFS");
    manualGain_ = DecibelBox(this, "agcManualGain", AgcSettings::kMinManualGainDb,
                             AgcSettings::kMaxManualGainDb, " dB", "The gain with the AGC off");
    attack_ =
        MillisecondsBox(this, "agcAttack", AgcSettings::kMinAttackMs, AgcSettings::kMaxAttackMs,
                        "How long before a louder signal the gain comes down (the audio is "
                        "delayed by it)");
    hang_ = MillisecondsBox(this, "agcHang", 0, AgcSettings::kMaxHangMs,
                            "How long the gain holds after the signal falls");
    decay_ = MillisecondsBox(this, "agcDecay", AgcSettings::kMinDecayMs, AgcSettings::kMaxDecayMs,
                             "How long the gain then takes to rise by 40 dB");

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // Two label-and-box pairs a row, so that the side panel stays narrow.
    grid->addWidget(preset_, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Threshold"), this), 0, 2, Qt::AlignRight);
    grid->addWidget(threshold_, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Gain"), this), 1, 0, Qt::AlignRight);
    grid->addWidget(manualGain_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Attack"), this), 1, 2, Qt::AlignRight);
    grid->addWidget(attack_, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Hang"), this), 2, 0, Qt::AlignRight);
    grid->addWidget(hang_, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Decay"), this), 2, 2, Qt::AlignRight);
    grid->addWidget(decay_, 2, 3);
    grid->setColumnStretch(4, 1);

    // QComboBox emits activated for the operator's choice only, not for setCurrentIndex.
    connect(preset_, &QComboBox::activated, this,
            [this] { channel_.SetAgc(static_cast<Agc>(preset_->currentData().toInt())); });
    connect(threshold_, &QDoubleSpinBox::valueChanged, this,
            [this](double thresholdDbfs) { channel_.SetAgcThresholdDbfs(thresholdDbfs); });
    connect(manualGain_, &QDoubleSpinBox::valueChanged, this,
            [this](double gainDb) { channel_.SetAgcManualGainDb(gainDb); });
    // One slot serves all three boxes, because the times are handed over as a set.
    for (QSpinBox* box : {attack_, hang_, decay_}) {
        connect(box, &QSpinBox::valueChanged, this, [this] { ReadTimes(); });
    }
    connect(&settings_, &receiver::ReceiverSettings::Changed, this, [this] { Follow(); });
    // Changed tells of later changes only; this call fills the boxes and enables the right ones at
    // the start.
    Follow();
}

void AgcControls::ReadTimes() {
    // Only User's times are the operator's; the boxes are disabled otherwise.
    if (settings_.CurrentAgc() == Agc::User) {
        // Sends all three times although one was edited. The other two go as shown: a hang of
        // 250.4 ms, displayed as 250, is sent as 250 once the attack is edited. The list goes by
        // position: attack, hang, decay.
        channel_.SetAgcOwnTimes({static_cast<double>(attack_->value()),
                                 static_cast<double>(hang_->value()),
                                 static_cast<double>(decay_->value())});
    }
}

void AgcControls::Follow() {
    // Holds until the function returns. Without it each setValue would write back to the channel:
    // rounded levels would replace the exact ones, and with User a new attack would go out through
    // ReadTimes together with the old hang and decay.
    const QSignalBlocker blockers[] = {QSignalBlocker(preset_),     QSignalBlocker(threshold_),
                                       QSignalBlocker(manualGain_), QSignalBlocker(attack_),
                                       QSignalBlocker(hang_),       QSignalBlocker(decay_)};
    const AgcSettings& agc = settings_.CurrentAgcSettings();
    // A mode that is not in the list gives -1, which leaves the box with nothing selected.
    preset_->setCurrentIndex(preset_->findData(static_cast<int>(agc.mode)));
    threshold_->setValue(agc.thresholdDbfs);
    manualGain_->setValue(agc.manualGainDb);
    const receiver::AgcTimes times = dsp::AgcTimesOf(agc);
    // Rounds to the nearest, where a bare cast would show 9.7 as 9 instead of 10. The box then
    // holds the result to its own range.
    attack_->setValue(static_cast<int>(std::lround(times.attackMs)));
    hang_->setValue(static_cast<int>(std::lround(times.hangMs)));
    decay_->setValue(static_cast<int>(std::lround(times.decayMs)));
    const bool on = agc.mode != Agc::Off;
    const bool own = agc.mode == Agc::User;
    // Off leaves only the manual gain editable, a preset only the threshold, and User the
    // threshold and the three times.
    threshold_->setEnabled(on);
    manualGain_->setEnabled(!on);
    for (QSpinBox* box : {attack_, hang_, decay_}) {
        box->setEnabled(own);
    }
}

}  // namespace quendal::band

/*
 * Builds the band window and keeps its controls, its BandSettings and the receiver's settings in
 * step. Edits of source, correction, display and output device pass through ReadControls into
 * settings_ and leave as SettingsChanged; edits of mode, filter, volume and tools go straight to
 * the channel, and changes of the receiver come back through FollowReceiver. Values the program
 * itself puts into these controls go in behind a QSignalBlocker or the applying_ flag, so that
 * they are not taken for the operator's. Starting, recording, calibrating and fine tuning are only
 * requested by signal, and the owner reports the outcome through calls such as SetRunning and
 * SetRecording.
 */
#include "band/BandWindow.hpp"
#include "band/AgcControls.hpp"
#include "band/ModeChoices.hpp"
#include "band/Named.hpp"

#include <algorithm>
#include <cmath>

#include <QCloseEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quendal::band {
namespace {

// Data the box does not hold leaves its choice as it was. A change does emit currentIndexChanged,
// so callers block the box or set applying_ first.
void SelectData(QComboBox* box, const QVariant& data) {
    const int index = box->findData(data);
    if (index >= 0) {
        box->setCurrentIndex(index);
    }
}

// Divides as a floating-point number, so 44100 reads "44.1 kHz" and 48000 reads "48 kHz".
QString RateText(int hz) {
    return QStringLiteral("%1 kHz").arg(hz / 1000.0);
}

// A page with this property set takes the side panel's spare height.
constexpr char kTakesHeight[] = "takesHeight";
// A device's name shows this many characters in its box; the list shows them whole.
constexpr int kDeviceNameLength = 12;

// Tabs as tall as the page shown, not as the tallest: a short page leaves no empty frame.
class FittingTabs : public QTabWidget {
public:
    QSize sizeHint() const override { return Fitted(QTabWidget::sizeHint(), &QWidget::sizeHint); }
    QSize minimumSizeHint() const override {
        return Fitted(QTabWidget::minimumSizeHint(), &QWidget::minimumSizeHint);
    }

private:
    // QTabWidget sizes itself for its tallest page, so that height is taken out and the current
    // page's put in: a hint of 430 with pages of 400 and 150 becomes 180 while the short one
    // shows. The width stays that of the whole, so the panel does not change width from tab to
    // tab.
    QSize Fitted(QSize whole, QSize (QWidget::*hint)() const) const {
        int tallest = 0;
        for (int i = 0; i < count(); ++i) {
            tallest = std::max(tallest, (widget(i)->*hint)().height());
        }
        const int shown = currentWidget() != nullptr ? (currentWidget()->*hint)().height() : 0;
        return {whole.width(), whole.height() - tallest + shown};
    }
};

}  // namespace

// Keeps references to the channel and its settings, so both must outlive the window. The controls
// are all made before Changed is connected and the first values are put in, because those steps
// write to controls on every page.
BandWindow::BandWindow(receiver::ChannelControl& channel, QWidget* parent)
    : QWidget(parent, Qt::Window), channel_(channel), receiver_(channel.Settings()) {
    setObjectName(QStringLiteral("BandWindow"));
    setWindowTitle(QStringLiteral("Quendal SDR Band"));

    view_ = Named(new SpectrumWaterfallView(this), "view");
    views_ = new QStackedWidget(this);
    views_->addWidget(view_);
    panoramaButton_ = Named(new QPushButton(QStringLiteral("Panorama"), this), "panoramaMode");
    panoramaButton_->setCheckable(true);
    // Stays disabled until SetPanoramaPage gives the stack a second page to switch to.
    panoramaButton_->setEnabled(false);
    connect(panoramaButton_, &QPushButton::toggled, this, [this](bool on) { ShowPanorama(on); });
    readout_ = Named(new QLabel(this), "readout");
    QFont readoutFont = readout_->font();
    readoutFont.setPointSizeF(readoutFont.pointSizeF() * 1.6);
    readoutFont.setBold(true);
    readout_->setFont(readoutFont);
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_ = Named(new QLabel(this), "status");
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice_ = Named(new QFrame(this), "notice");
    notice_->setFrameShape(QFrame::StyledPanel);
    noticeText_ = Named(new QLabel(notice_), "noticeText");
    noticeText_->setWordWrap(true);
    // Plain text, so that a notice holding characters such as < is shown as written and not read
    // as markup.
    noticeText_->setTextFormat(Qt::PlainText);
    noticeText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* dismiss = Named(new QPushButton(QStringLiteral("OK"), notice_), "noticeDismiss");
    dismiss->setToolTip(QStringLiteral("Put this notice away"));
    auto* noticeRow = new QHBoxLayout(notice_);
    noticeRow->addWidget(noticeText_, 1);
    noticeRow->addWidget(dismiss, 0, Qt::AlignTop);
    notice_->hide();
    // Puts away all the notices gathered so far, not just the newest.
    connect(dismiss, &QPushButton::clicked, this, [this] {
        notices_.clear();
        noticeText_->clear();
        notice_->hide();
    });
    counters_ = Named(new QLabel(this), "counters");
    meter_ = new SignalMeterBar(this);

    controlsToggle_ = Named(new QToolButton(this), "controlsToggle");
    controlsToggle_->setText(QStringLiteral("Controls"));
    controlsToggle_->setCheckable(true);
    // Checked before the signal is connected; otherwise this would already count as the operator's
    // choice and controlsShown would no longer be unset.
    controlsToggle_->setChecked(true);
    controlsToggle_->setShortcut(Qt::Key_F9);
    controlsToggle_->setToolTip(QStringLiteral("Show or hide the controls beside the band (F9)"));
    // ShowControls blocks this signal when it sets the button, so what is stored here is a click
    // or F9, not a state chosen from the window's width.
    connect(controlsToggle_, &QToolButton::toggled, this, [this](bool shown) {
        settings_.controlsShown = shown;
        ShowControls(shown);
    });
    controls_ = Named(new QScrollArea(this), "controls");
    controls_->setWidgetResizable(true);
    controls_->setFrameShape(QFrame::NoFrame);
    controls_->setWidget(MakeControls());
    // The band takes what the window gains; the controls keep their width.
    splitter_ = Named(new QSplitter(Qt::Horizontal, this), "bandSplitter");
    // Without this, dragging the handle could close the panel while the Controls button still
    // showed it as open.
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(controls_);
    splitter_->addWidget(views_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);

    auto* topRow = new QHBoxLayout;
    topRow->addWidget(controlsToggle_);
    topRow->addSpacing(8);
    topRow->addWidget(readout_);
    topRow->addSpacing(16);
    topRow->addWidget(meter_);
    // Empty for now; AddBesideMeter fills it later, between the meter and the stretch.
    besideMeter_ = new QHBoxLayout;
    topRow->addLayout(besideMeter_);
    topRow->addStretch();
    topRow->addWidget(panoramaButton_);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(status_, 1);
    statusRow->addWidget(counters_, 0, Qt::AlignRight | Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addLayout(topRow);
    layout->addWidget(splitter_, 1);
    layout->addWidget(notice_);
    layout->addLayout(statusRow);

    // Changed tells only of later changes, so the present state is fetched once by the calls that
    // follow.
    connect(&receiver_, &receiver::ReceiverSettings::Changed, this, [this] { FollowReceiver(); });
    ApplySettings(settings_);
    FollowReceiver();
    SetCounters(0, 0);
    SetDialReadout(0.0);
    resize(settings_.size);
}

QWidget* BandWindow::MakeControls() {
    tabs_ = new FittingTabs;
    tabs_->addTab(MakeReceiverPage(), QStringLiteral("Receiver"));
    tabs_->addTab(MakeSourcePage(), QStringLiteral("Source"));
    tabs_->addTab(MakeCorrectionPage(), QStringLiteral("I/Q"));
    tabs_->addTab(MakeDisplayPage(), QStringLiteral("Display"));
    // Connected after the tabs are added: the first addTab already changes the current page, and
    // FitTabsToPage needs controlsColumn_, which does not exist at that point.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { FitTabsToPage(); });
    auto* column = new QWidget;
    controlsColumn_ = new QVBoxLayout(column);
    controlsColumn_->setContentsMargins(0, 0, 0, 0);
    controlsColumn_->addWidget(tabs_);
    controlsColumn_->addStretch();
    FitTabsToPage();
    return column;
}

// A page that wants the height (the memories) takes the column's; the others
// keep to their own and leave the rest below the tabs.
void BandWindow::FitTabsToPage() {
    // A page that never had the property set returns an invalid QVariant, which reads as false.
    const bool tall = tabs_->currentWidget() != nullptr &&
                      tabs_->currentWidget()->property(kTakesHeight).toBool();
    controlsColumn_->setStretchFactor(tabs_, tall ? 1 : 0);
    // Maximum makes the size hint the upper limit, and FittingTabs bases that hint on the page
    // shown. Together they keep a short page short.
    tabs_->setSizePolicy(QSizePolicy::Preferred,
                         tall ? QSizePolicy::Expanding : QSizePolicy::Maximum);
    // The hints change with the page, and the layout does not ask for them again unless it is
    // told.
    tabs_->updateGeometry();
}

// Taken from size hints instead of present widths, so it can be asked while the panel is hidden or
// not laid out yet.
int BandWindow::ControlsWidth() const {
    // Room for a vertical scroll bar too, so that a short window does not cut the controls.
    return controls_->widget()->sizeHint().width() +
           controls_->verticalScrollBar()->sizeHint().width();
}

void BandWindow::ShowControls(bool shown) {
    // Keeps the toggled handler from storing this call as the operator's choice and from calling
    // back into this method.
    const QSignalBlocker blocker(controlsToggle_);
    controlsToggle_->setChecked(shown);
    controls_->setVisible(shown);
    if (shown) {
        // The splitter takes the panel back now, so that what follows is not undone later.
        splitter_->refresh();
        const int side = ControlsWidth();
        // With 1200 pixels, a handle of 5 and controls of 300, the band gets 895. In a splitter
        // narrower than the controls the band's share stops at 0 instead of going negative.
        const int room = splitter_->width() - splitter_->handleWidth();
        splitter_->setSizes({side, std::max(room - side, 0)});
    }
}

QWidget* BandWindow::MakeSourcePage() {
    auto* page = new QWidget;
    // The items carry the enumeration's number as their data, which ReadControls casts back, so
    // their order in the list can change freely.
    source_ = Named(new QComboBox(page), "source");
    source_->addItem(QStringLiteral("Simulated board"),
                     static_cast<int>(receiver::SourceKind::SimulatedBoard));
    source_->addItem(QStringLiteral("Sound card"),
                     static_cast<int>(receiver::SourceKind::SoundCard));
    source_->addItem(QStringLiteral("I/Q WAV file"),
                     static_cast<int>(receiver::SourceKind::WavFile));
    captureDevice_ = Named(new QComboBox(page), "captureDevice");
    captureDevice_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    captureDevice_->setMinimumContentsLength(kDeviceNameLength);
    auto* refresh = Named(new QPushButton(QStringLiteral("Refresh"), page), "refreshDevices");
    sampleRate_ = Named(new QComboBox(page), "sampleRate");
    // These must stay the first items in the box: ShowRateAndFormat treats whatever follows them
    // as extra and removes it.
    for (const int rate : receiver::kCaptureRates) {
        sampleRate_->addItem(RateText(rate), rate);
    }
    format_ = Named(new QComboBox(page), "format");
    format_->addItem(QStringLiteral("16-bit"), static_cast<int>(dsp::SampleFormat::Int16));
    format_->addItem(QStringLiteral("24-bit"), static_cast<int>(dsp::SampleFormat::Int24));
    format_->addItem(QStringLiteral("32-bit"), static_cast<int>(dsp::SampleFormat::Int32));
    format_->addItem(QStringLiteral("float"), static_cast<int>(dsp::SampleFormat::Float32));
    wavFile_ = Named(new QLineEdit(page), "wavFile");
    browse_ = Named(new QPushButton(QStringLiteral("Browse..."), page), "browse");
    recordingCentre_ = Named(new QDoubleSpinBox(page), "recordingCentre");
    recordingCentre_->setRange(0.0, 30000.0);
    recordingCentre_->setDecimals(3);
    recordingCentre_->setSuffix(QStringLiteral(" kHz"));
    // Qt shows this text in place of the lowest value, so a centre of 0 stands for one that has
    // not been given.
    recordingCentre_->setSpecialValueText(QStringLiteral("from the file"));
    recordingCentre_->setToolTip(
        QStringLiteral("The frequency at the recording's centre, where the file does not say"));
    referencePpm_ = Named(new QDoubleSpinBox(page), "referencePpm");
    referencePpm_->setRange(-receiver::kMaximumReferencePpm, receiver::kMaximumReferencePpm);
    referencePpm_->setDecimals(2);
    referencePpm_->setSingleStep(0.1);
    referencePpm_->setSuffix(QStringLiteral(" ppm"));
    referencePpm_->setToolTip(
        QStringLiteral("How fast the board's reference crystal runs: set it once so that a "
                       "known carrier (a time-signal station) sits on its frequency"));
    start_ = Named(new QPushButton(QStringLiteral("Start"), page), "start");
    record_ = Named(new QPushButton(QStringLiteral("Record"), page), "record");
    record_->setCheckable(true);

    auto* deviceRow = new QHBoxLayout;
    deviceRow->addWidget(captureDevice_, 1);
    deviceRow->addWidget(refresh);
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(sampleRate_);
    formatRow->addWidget(format_);
    formatRow->addStretch();
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(wavFile_, 1);
    fileRow->addWidget(browse_);
    auto* actionRow = new QHBoxLayout;
    actionRow->addWidget(start_);
    actionRow->addWidget(record_);
    actionRow->addStretch();

    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("Source"), source_);
    form->addRow(QStringLiteral("Sound card"), deviceRow);
    form->addRow(QStringLiteral("Rate, format"), formatRow);
    form->addRow(QStringLiteral("WAV file"), fileRow);
    form->addRow(QStringLiteral("Centre"), recordingCentre_);
    form->addRow(QStringLiteral("Reference"), referencePpm_);
    form->addRow(actionRow);

    // Connected after the boxes are filled. The first item added to an empty box changes its
    // index, which would run ReadControls before the other pages have their controls.
    for (QComboBox* box : {source_, captureDevice_, sampleRate_, format_}) {
        connect(box, &QComboBox::currentIndexChanged, this, [this] { ReadControls(); });
    }
    // Fires on Enter or when the field loses focus, so a path half typed is not taken as a
    // setting.
    connect(wavFile_, &QLineEdit::editingFinished, this, [this] { ReadControls(); });
    for (QDoubleSpinBox* box : {recordingCentre_, referencePpm_}) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { ReadControls(); });
    }
    connect(browse_, &QPushButton::clicked, this, [this] { ChooseWavFile(); });
    connect(refresh, &QPushButton::clicked, this, [this] { emit DevicesRefreshRequested(); });
    // The click only asks. The caption and running_ change in SetRunning, so a start that fails
    // leaves the button saying Start.
    connect(start_, &QPushButton::clicked, this, [this] {
        if (running_) {
            emit StopRequested();
        } else {
            emit StartRequested();
        }
    });
    // The button has flipped by the time this fires; the owner calls SetRecording to show whether
    // the recording really began or ended.
    connect(record_, &QPushButton::clicked, this, [this](bool on) { emit RecordRequested(on); });
    return page;
}

// The gain and phase boxes have two uses: they take manual values, and they display the estimate
// while the automatic balance is on.
QWidget* BandWindow::MakeCorrectionPage() {
    auto* page = new QWidget;
    swapIq_ = Named(new QCheckBox(QStringLiteral("Swap I and Q"), page), "swapIq");
    removeDc_ = Named(new QCheckBox(QStringLiteral("Remove the DC spike"), page), "removeDc");
    gainBalance_ = Named(new QDoubleSpinBox(page), "gainBalance");
    gainBalance_->setRange(-6.0, 6.0);
    gainBalance_->setDecimals(2);
    gainBalance_->setSingleStep(0.05);
    gainBalance_->setSuffix(QStringLiteral(" dB"));
    phaseBalance_ = Named(new QDoubleSpinBox(page), "phaseBalance");
    phaseBalance_->setRange(-30.0, 30.0);
    phaseBalance_->setDecimals(2);
    phaseBalance_->setSingleStep(0.1);
    phaseBalance_->setSuffix(QStringLiteral(" °"));
    autoBalance_ =
        Named(new QCheckBox(QStringLiteral("Estimate automatically"), page), "autoBalance");
    auto* form = new QFormLayout(page);
    form->addRow(swapIq_);
    form->addRow(removeDc_);
    form->addRow(QStringLiteral("Q gain"), gainBalance_);
    form->addRow(QStringLiteral("Q phase"), phaseBalance_);
    form->addRow(autoBalance_);
    // A change made by ApplySettings fires toggled as well; ReadControls ignores it through
    // applying_.
    for (QCheckBox* box : {swapIq_, removeDc_, autoBalance_}) {
        connect(box, &QCheckBox::toggled, this, [this] { ReadControls(); });
    }
    for (QDoubleSpinBox* box : {gainBalance_, phaseBalance_}) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { ReadControls(); });
    }
    return page;
}

QWidget* BandWindow::MakeDisplayPage() {
    auto* page = new QWidget;
    averaging_ = Named(new QSpinBox(page), "averaging");
    // Keep this range equal to the one LoadBandSettings clamps to, or a stored value would be
    // changed on its way into the box.
    averaging_->setRange(1, 50);
    averaging_->setSuffix(QStringLiteral(" spectra"));
    floorDb_ = Named(new QSpinBox(page), "floorDb");
    ceilingDb_ = Named(new QSpinBox(page), "ceilingDb");
    for (QSpinBox* box : {floorDb_, ceilingDb_}) {
        box->setRange(-200, 40);
        box->setSingleStep(5);
        box->setSuffix(QStringLiteral(" dB"));
    }
    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("Averaging"), averaging_);
    form->addRow(QStringLiteral("Floor"), floorDb_);
    form->addRow(QStringLiteral("Ceiling"), ceilingDb_);
    for (QSpinBox* box : {averaging_, floorDb_, ceilingDb_}) {
        connect(box, &QSpinBox::valueChanged, this, [this] { ReadControls(); });
    }
    return page;
}

// Apart from the output device, what is set here belongs to the receiver and not to settings_, so
// it bypasses ReadControls and the SettingsChanged signal.
QWidget* BandWindow::MakeReceiverPage() {
    auto* page = new QWidget;
    mode_ = Named(new QComboBox(page), "mode");
    FillModeChoices(*mode_);
    filterWidth_ = Named(new QComboBox(page), "filterWidth");
    cwPitch_ = Named(new QSpinBox(page), "cwPitch");
    cwPitch_->setRange(receiver::ReceiverSettings::kMinimumCwPitchHz,
                       receiver::ReceiverSettings::kMaximumCwPitchHz);
    cwPitch_->setSingleStep(10);
    cwPitch_->setSuffix(QStringLiteral(" Hz"));
    volume_ = Named(new QSlider(Qt::Horizontal, page), "volume");
    volume_->setRange(0, 100);
    mute_ = Named(new QCheckBox(QStringLiteral("Mute"), page), "mute");
    fineOffset_ = Named(new QSpinBox(page), "fineOffset");
    // A new spin box ends at 99 and has no negative values, so it needs a range from the start; a
    // later call can set another limit.
    SetFineOffsetLimit(8000);
    fineOffset_->setSuffix(QStringLiteral(" Hz"));
    playbackDevice_ = Named(new QComboBox(page), "playbackDevice");
    playbackDevice_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    playbackDevice_->setMinimumContentsLength(kDeviceNameLength);

    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(mode_);
    modeRow->addWidget(filterWidth_);
    modeRow->addStretch();
    auto* audioRow = new QHBoxLayout;
    audioRow->addWidget(volume_, 1);
    audioRow->addWidget(mute_);

    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("Mode"), modeRow);
    form->addRow(QStringLiteral("AGC"), new AgcControls(channel_, page));
    form->addRow(QStringLiteral("CW pitch"), cwPitch_);
    form->addRow(QStringLiteral("Volume"), audioRow);
    form->addRow(QStringLiteral("Fine offset"), fineOffset_);
    form->addRow(QStringLiteral("Output"), playbackDevice_);
    form->addRow(MakeToolsRow(page));

    // The lambdas capture this reference and so refer to the channel itself, not to the local name
    // that ends with the method.
    receiver::ChannelControl& channel = channel_;
    // activated fires when the operator picks an item, not when FollowReceiver sets the box.
    connect(mode_, &QComboBox::activated, this, [this, &channel] {
        channel.SetMode(static_cast<receiver::Mode>(mode_->currentData().toInt()));
    });
    connect(filterWidth_, &QComboBox::activated, this,
            [this, &channel] { channel.SetPassbandHz(filterWidth_->currentData().toInt()); });
    // valueChanged fires for values set in code too, which is why FollowReceiver and FollowTools
    // block these controls.
    connect(cwPitch_, &QSpinBox::valueChanged, this,
            [&channel](int hz) { channel.SetCwPitchHz(hz); });
    connect(volume_, &QSlider::valueChanged, this,
            [&channel](int percent) { channel.SetVolumePercent(percent); });
    connect(mute_, &QCheckBox::toggled, this, [&channel](bool muted) { channel.SetMuted(muted); });
    // Asked for by signal instead of set on the channel, so the owner decides how the offset is
    // carried out.
    connect(fineOffset_, &QSpinBox::valueChanged, this,
            [this](int hz) { emit FineOffsetRequested(hz); });
    // The output device is a setting of the window and so takes the ReadControls path, unlike the
    // rest of this page.
    connect(playbackDevice_, &QComboBox::currentIndexChanged, this, [this] { ReadControls(); });
    return page;
}

QLayout* BandWindow::MakeToolsRow(QWidget* page) {
    squelch_ = Named(new QCheckBox(QStringLiteral("Squelch"), page), "squelch");
    squelchLevel_ = Named(new QDoubleSpinBox(page), "squelchLevel");
    squelchLevel_->setRange(receiver::ReceiverSettings::kLowestSquelchLevelDb,
                            receiver::ReceiverSettings::kHighestSquelchLevelDb);
    squelchLevel_->setDecimals(1);
    squelchLevel_->setToolTip(QStringLiteral("Silent while the meter reads below this"));
    // Gives the level its unit from the start: dBFS until a calibration is reported.
    SetMeterCalibrated(false);
    noiseBlanker_ = Named(new QCheckBox(QStringLiteral("NB"), page), "noiseBlanker");
    noiseBlanker_->setToolTip(QStringLiteral("Noise blanker, for impulses"));
    blankerThreshold_ = Named(new QDoubleSpinBox(page), "blankerThreshold");
    blankerThreshold_->setRange(dsp::NoiseBlanker::kMinThreshold, dsp::NoiseBlanker::kMaxThreshold);
    blankerThreshold_->setDecimals(0);
    blankerThreshold_->setSuffix(QStringLiteral(" ×"));
    blankerThreshold_->setToolTip(
        QStringLiteral("An impulse stands this many times above the average"));
    noiseReduction_ = Named(new QCheckBox(QStringLiteral("NR"), page), "noiseReduction");
    noiseReduction_->setToolTip(QStringLiteral("Noise reduction"));
    reductionLevel_ = Named(new QSlider(Qt::Horizontal, page), "reductionLevel");
    reductionLevel_->setRange(0, 100);
    reductionLevel_->setToolTip(QStringLiteral("How far the noise is lowered"));
    autoNotch_ = Named(new QCheckBox(QStringLiteral("ANF"), page), "autoNotch");
    autoNotch_->setToolTip(QStringLiteral("Automatic notch of steady tones (AM and SSB)"));
    auto* calibrate = Named(new QPushButton(QStringLiteral("Calibrate…"), page), "calibrate");
    calibrate->setToolTip(QStringLiteral("Tell the meter the level of the signal heard now"));

    // Each tool with its level beside it, two to a row.
    auto* row = new QGridLayout;
    const std::pair<QWidget*, QWidget*> tools[] = {{squelch_, squelchLevel_},
                                                   {noiseBlanker_, blankerThreshold_},
                                                   {noiseReduction_, reductionLevel_},
                                                   {autoNotch_, calibrate}};
    // Each tool takes a pair of columns. The third, at index 2, goes to row 1 in columns 0 and 1;
    // the fourth goes to row 1 in columns 2 and 3.
    for (int i = 0; i < static_cast<int>(std::size(tools)); ++i) {
        row->addWidget(tools[i].first, i / 2, 2 * (i % 2));
        row->addWidget(tools[i].second, i / 2, 2 * (i % 2) + 1);
    }
    // Columns 1 and 3 hold the levels and share the spare width, so the check boxes stay as narrow
    // as their text.
    row->setColumnStretch(1, 1);
    row->setColumnStretch(3, 1);

    receiver::ChannelControl& channel = channel_;
    connect(squelch_, &QCheckBox::toggled, this, [&channel](bool on) { channel.SetSquelchOn(on); });
    connect(squelchLevel_, &QDoubleSpinBox::valueChanged, this,
            [&channel](double levelDb) { channel.SetSquelchLevelDb(levelDb); });
    connect(noiseBlanker_, &QCheckBox::toggled, this,
            [&channel](bool on) { channel.SetNoiseBlankerOn(on); });
    connect(blankerThreshold_, &QDoubleSpinBox::valueChanged, this,
            [&channel](double times) { channel.SetNoiseBlankerThreshold(times); });
    connect(noiseReduction_, &QCheckBox::toggled, this,
            [&channel](bool on) { channel.SetNoiseReductionOn(on); });
    // The slider counts in percent and the channel in fractions: 35 is sent as 0.35, and
    // FollowTools turns it back.
    connect(reductionLevel_, &QSlider::valueChanged, this,
            [&channel](int percent) { channel.SetNoiseReductionLevel(percent / 100.0); });
    connect(autoNotch_, &QCheckBox::toggled, this,
            [&channel](bool on) { channel.SetAutoNotchOn(on); });
    connect(calibrate, &QPushButton::clicked, this, [this] { AskForCalibration(); });
    return row;
}

// Without the blockers each value would be sent back to the channel as the box rounds it: a level
// of -73.46 is shown with one decimal as -73.5, and that would replace the real one.
void BandWindow::FollowTools() {
    const QSignalBlocker blockers[] = {
        QSignalBlocker(squelch_),        QSignalBlocker(squelchLevel_),
        QSignalBlocker(noiseBlanker_),   QSignalBlocker(blankerThreshold_),
        QSignalBlocker(noiseReduction_), QSignalBlocker(reductionLevel_),
        QSignalBlocker(autoNotch_)};
    squelch_->setChecked(receiver_.SquelchOn());
    squelchLevel_->setValue(receiver_.SquelchLevelDb());
    noiseBlanker_->setChecked(receiver_.NoiseBlankerOn());
    blankerThreshold_->setValue(receiver_.NoiseBlankerThreshold());
    noiseReduction_->setChecked(receiver_.NoiseReductionOn());
    // Rounded, not cut: 0.29 times 100 comes out just under 29 in floating point, and a plain cast
    // would move the slider to 28.
    reductionLevel_->setValue(static_cast<int>(std::lround(receiver_.NoiseReductionLevel() * 100)));
    autoNotch_->setChecked(receiver_.AutoNotchOn());
}

// Changes the unit only. The number in the box stays, so a new level for the new scale has to come
// from the receiver's settings.
void BandWindow::SetMeterCalibrated(bool calibrated) {
    squelchLevel_->setSuffix(calibrated ? QStringLiteral(" dBm") : QStringLiteral(" dBFS"));
}

void BandWindow::AskForCalibration() {
    // Not a blocking exec(): the panel keeps running while the operator types.
    auto* dialog = new QInputDialog(this);
    // The dialog deletes itself when it closes; as a child it also goes with the window if that is
    // destroyed first.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("calibrationDialog"));
    dialog->setWindowTitle(QStringLiteral("Calibrate the meter"));
    dialog->setLabelText(
        QStringLiteral("Tune to a signal of known level; it is received at (dBm):"));
    dialog->setInputMode(QInputDialog::DoubleInput);
    dialog->setDoubleRange(-160.0, 20.0);
    dialog->setDoubleDecimals(1);
    dialog->setDoubleValue(dsp::kS9DbmHf);
    // Emitted when the operator accepts the value; a cancelled dialog requests nothing.
    connect(dialog, &QInputDialog::doubleValueSelected, this,
            [this](double knownDbm) { emit CalibrationRequested(knownDbm); });
    dialog->open();
}

// Shows the receiver's present state, whoever changed it. The controls are blocked throughout, so
// showing a value does not set it again.
void BandWindow::FollowReceiver() {
    const QSignalBlocker blockers[] = {QSignalBlocker(mode_),    QSignalBlocker(filterWidth_),
                                       QSignalBlocker(cwPitch_), QSignalBlocker(volume_),
                                       QSignalBlocker(mute_),    QSignalBlocker(fineOffset_)};
    const receiver::Mode mode = receiver_.CurrentMode();
    ShowModeAndFilter(*mode_, *filterWidth_, mode, receiver_.PassbandHz());
    cwPitch_->setValue(receiver_.CwPitchHz());
    // The pitch keeps its value in the other modes but can be edited in CW alone.
    cwPitch_->setEnabled(mode == receiver::Mode::CW);
    volume_->setValue(receiver_.VolumePercent());
    mute_->setChecked(receiver_.Muted());
    // The box holds whole hertz, so an offset of 120.6 shows as 121; the receiver keeps its exact
    // value.
    fineOffset_->setValue(static_cast<int>(std::lround(receiver_.FineOffsetHz())));
    const receiver::PassbandEdges edges = receiver_.Edges();
    // Mode and filter width both move the edges, so they are drawn again after any change of the
    // receiver.
    view_->SetPassband(edges.lowHz, edges.highHz);
    FollowTools();
}

// A narrower range pulls the shown value in with it: 8000 becomes 5000 under a limit of 5000. The
// blocker keeps that from going out as the operator's request.
void BandWindow::SetFineOffsetLimit(int limitHz) {
    const QSignalBlocker blocker(fineOffset_);
    fineOffset_->setRange(-limitHz, limitHz);
}

void BandWindow::ApplySettings(const BandSettings& settings) {
    // The setters below fire their signals one by one, and ReadControls would otherwise store a
    // mixture of new values and controls not yet filled.
    applying_ = true;
    settings_ = settings;
    SelectData(source_, static_cast<int>(settings.source.kind));
    // A device that is not in the list leaves the box as it is. Its id is still held in settings_,
    // from where FillDevices selects it when the list arrives.
    SelectData(captureDevice_, settings.source.captureDevice);
    wavFile_->setText(settings.source.wavFile);
    recordingCentre_->setValue(static_cast<double>(settings.source.recordingCentreHz) / 1000.0);
    referencePpm_->setValue(settings.source.referencePpm);
    swapIq_->setChecked(settings.source.swapIq);
    removeDc_->setChecked(settings.source.removeDc);
    gainBalance_->setValue(settings.source.gainBalanceDb);
    phaseBalance_->setValue(settings.source.phaseBalanceDegrees);
    autoBalance_->setChecked(settings.source.autoBalance);
    averaging_->setValue(settings.averaging);
    floorDb_->setValue(settings.floorDb);
    ceilingDb_->setValue(settings.ceilingDb);
    SelectData(playbackDevice_, settings.source.playbackDevice);
    applying_ = false;
    settings_ = settings;
    // Rate and format are left to this call, because a running source's own format takes
    // precedence over the settings in those boxes.
    ShowRateAndFormat();
    ShowSourceControls();
    view_->SetDbRange(static_cast<float>(settings_.floorDb),
                      static_cast<float>(settings_.ceilingDb));
}

// Reads every control whichever one changed, so a new setting needs a line here and one in
// ApplySettings.
void BandWindow::ReadControls() {
    if (applying_) {
        return;
    }
    settings_.source.kind = static_cast<receiver::SourceKind>(source_->currentData().toInt());
    // The index is -1 while the list is still empty. Reading it then would replace the remembered
    // device with an empty id.
    if (captureDevice_->currentIndex() >= 0) {
        settings_.source.captureDevice = captureDevice_->currentData().toString();
    }
    // While a source runs, these boxes show its format, not the settings.
    if (!runningFormat_) {
        settings_.source.sampleRate = sampleRate_->currentData().toInt();
        settings_.source.format = static_cast<dsp::SampleFormat>(format_->currentData().toInt());
    }
    settings_.source.wavFile = wavFile_->text();
    // Rounded to whole hertz: 7050.125 kHz is stored as 7050125.
    settings_.source.recordingCentreHz = std::llround(recordingCentre_->value() * 1000.0);
    settings_.source.referencePpm = referencePpm_->value();
    settings_.source.swapIq = swapIq_->isChecked();
    settings_.source.removeDc = removeDc_->isChecked();
    settings_.source.gainBalanceDb = gainBalance_->value();
    settings_.source.phaseBalanceDegrees = phaseBalance_->value();
    settings_.source.autoBalance = autoBalance_->isChecked();
    settings_.averaging = averaging_->value();
    // The ceiling stays above the floor, whichever of them moved.
    if (ceilingDb_->value() <= floorDb_->value()) {
        // Blocked, because the correction would otherwise start a second ReadControls inside this
        // one and emit SettingsChanged twice.
        const QSignalBlocker blocker(ceilingDb_);
        // With the floor at -20 and the ceiling at -40, the ceiling moves to -10; the floor is
        // left where the operator put it.
        ceilingDb_->setValue(floorDb_->value() + 10);
    }
    settings_.floorDb = floorDb_->value();
    settings_.ceilingDb = ceilingDb_->value();
    if (playbackDevice_->currentIndex() >= 0) {
        settings_.source.playbackDevice = playbackDevice_->currentData().toString();
    }
    ShowSourceControls();
    view_->SetDbRange(static_cast<float>(settings_.floorDb),
                      static_cast<float>(settings_.ceilingDb));
    // Comes last, when settings_ is complete, since listeners read it through Settings().
    emit SettingsChanged();
}

void BandWindow::ShowSourceControls() {
    const bool soundCard = settings_.source.kind == receiver::SourceKind::SoundCard;
    const bool file = settings_.source.kind == receiver::SourceKind::WavFile;
    captureDevice_->setEnabled(soundCard);
    // Locked while a source runs, because the box then shows that source's rate and an edit would
    // not be stored.
    sampleRate_->setEnabled(soundCard && !runningFormat_);
    format_->setEnabled(soundCard && !runningFormat_);
    wavFile_->setEnabled(file);
    browse_->setEnabled(file);
    recordingCentre_->setEnabled(file);
    // With the automatic balance on, the boxes only display the estimate.
    gainBalance_->setEnabled(!settings_.source.autoBalance);
    phaseBalance_->setEnabled(!settings_.source.autoBalance);
}

// An empty value means that no format is in force, and the boxes go back to the settings. Those
// were not altered meanwhile, as ReadControls leaves rate and format alone while runningFormat_ is
// set.
void BandWindow::ShowRunningFormat(const std::optional<receiver::SourceFormat>& running) {
    runningFormat_ = running;
    ShowRateAndFormat();
    ShowSourceControls();
}

void BandWindow::ShowRateAndFormat() {
    // Adding, removing and selecting items all change the current index, and each change would run
    // ReadControls in the middle of this.
    const QSignalBlocker rateBlocker(sampleRate_);
    const QSignalBlocker formatBlocker(format_);
    const int rate = runningFormat_ ? runningFormat_->sampleRate : settings_.source.sampleRate;
    // A recording's rate the box does not offer is shown as an extra item while it plays.
    const auto offered = static_cast<int>(std::size(receiver::kCaptureRates));
    // Drops extras left by an earlier recording, so that they do not gather in the list.
    while (sampleRate_->count() > offered) {
        sampleRate_->removeItem(sampleRate_->count() - 1);
    }
    // Covers a stored rate that is not offered as well, so the box does not show a different one.
    if (sampleRate_->findData(rate) < 0) {
        sampleRate_->addItem(RateText(rate), rate);
    }
    SelectData(sampleRate_, rate);
    SelectData(format_,
               static_cast<int>(runningFormat_ ? runningFormat_->format : settings_.source.format));
}

void BandWindow::ChooseWavFile() {
    // Not a blocking exec(): the panel keeps running while the operator looks.
    auto* dialog = new QFileDialog(this, QStringLiteral("I/Q WAV file"), wavFile_->text(),
                                   QStringLiteral("WAV files (*.wav);;All files (*)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        wavFile_->setText(file);
        // Called by hand, because setText does not fire editingFinished.
        ReadControls();
    });
    dialog->open();
}

void BandWindow::FillDevices(QComboBox* box, const std::vector<DeviceEntry>& devices,
                             const QString& current) {
    // Clearing the box changes its index. Unblocked, that would reach ReadControls and overwrite
    // the device that is about to be looked up.
    const QSignalBlocker blocker(box);
    box->clear();
    // Carries an empty id, so settings that name no device select this entry.
    box->addItem(QStringLiteral("Default device"), QString());
    for (const DeviceEntry& device : devices) {
        box->addItem(device.description, device.id);
    }
    // A remembered device that is absent now stays chosen, so that it is used once it is back.
    if (box->findData(current) < 0) {
        // The entry keeps the id as its data and goes at the next refill; if the device is back by
        // then, its ordinary entry is selected instead.
        box->addItem(QStringLiteral("%1 (absent)").arg(current), current);
    }
    SelectData(box, current);
}

void BandWindow::SetCaptureDevices(const std::vector<DeviceEntry>& devices) {
    FillDevices(captureDevice_, devices, settings_.source.captureDevice);
}

void BandWindow::SetPlaybackDevices(const std::vector<DeviceEntry>& devices) {
    FillDevices(playbackDevice_, devices, settings_.source.playbackDevice);
}

// Only shows the state and emits nothing. The next click on the button follows running_, so the
// owner must call this after every start and stop.
void BandWindow::SetRunning(bool running) {
    running_ = running;
    start_->setText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
}

void BandWindow::SetRecording(bool recording) {
    const QSignalBlocker blocker(record_);
    record_->setChecked(recording);
}

// Widgets line up from left to right in the order of the calls, each with 16 pixels before it.
void BandWindow::AddBesideMeter(QWidget* widget) {
    besideMeter_->addSpacing(16);
    besideMeter_->addWidget(widget);
}

// Works in whole hertz: 7051005.4 gives 7051 and 5, and the padding to three digits makes it
// "7051.005 kHz". The remainder of a negative value is negative too, so its sign is dropped. The
// view gets the value unrounded.
void BandWindow::SetDialReadout(double dialHz) {
    const auto hz = static_cast<qint64>(std::llround(dialHz));
    const qint64 kHz = hz / 1000;
    const qint64 rest = std::abs(hz % 1000);
    readout_->setText(QStringLiteral("%1.%2 kHz").arg(kHz).arg(rest, 3, 10, QLatin1Char('0')));
    view_->SetDial(dialHz);
}

void BandWindow::SetPanoramaPage(QWidget* page) {
    // Lands at index 1, behind the band's view, which is the index ShowPanorama switches to.
    views_->addWidget(page);
    panoramaButton_->setEnabled(true);
    // Does not switch pages by itself; it is called again so that the new page gets its size
    // policy.
    ShowPanorama(ShowsPanorama());
}

void BandWindow::ShowPanorama(bool shown) {
    // A request for the panorama before it has a page falls back to the band's view instead of
    // naming an index that does not exist.
    views_->setCurrentIndex(shown && views_->count() > 1 ? 1 : 0);
    // Only the page shown claims room, so that the band's view is as narrow as it may be.
    for (int i = 0; i < views_->count(); ++i) {
        const auto policy =
            i == views_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        // A stack normally asks for room for its largest page, but it passes over pages whose
        // policy is Ignored.
        views_->widget(i)->setSizePolicy(policy, policy);
    }
    const QSignalBlocker blocker(panoramaButton_);
    // Set from what is really shown, so the button comes back up when the request could not be
    // met.
    panoramaButton_->setChecked(ShowsPanorama());
}

// The blockers keep the estimate out of settings_ for now, but the next ReadControls stores what
// the boxes show. Switching the automatic balance off therefore keeps the last estimate as the
// manual values, within the boxes' ranges and two decimals.
void BandWindow::ShowEstimatedBalance(double gainDb, double phaseDegrees) {
    const QSignalBlocker gainBlocker(gainBalance_);
    const QSignalBlocker phaseBlocker(phaseBalance_);
    gainBalance_->setValue(gainDb);
    phaseBalance_->setValue(phaseDegrees);
}

// Goes to the top of the column, so of several widgets the one added last stands highest.
void BandWindow::AddAboveTabs(QWidget* widget) {
    controlsColumn_->insertWidget(0, widget);
}

void BandWindow::AddTallPage(QWidget* page, const QString& title) {
    // Set before the page goes in, as FitTabsToPage reads it to share out the height.
    page->setProperty(kTakesHeight, true);
    // Next to the receiver's: the pages used most come first.
    tabs_->insertTab(1, page, title);
    // Adding a tab need not change the current page, so the fit is done again by hand.
    FitTabsToPage();
}

// Each page goes in at index 2 and pushes earlier ones to the right: after adding A and then B, B
// stands before A. The minimum covers a row with fewer than two tabs.
void BandWindow::AddPage(QWidget* page, const QString& title) {
    // After the receiver's and the memories.
    tabs_->insertTab(std::min(2, tabs_->count()), page, title);
    FitTabsToPage();
}

// Replaces the message before it, unlike ShowNotice, whose texts add up until the operator puts
// them away.
void BandWindow::ShowMessage(const QString& message) {
    status_->setText(message);
}

QString BandWindow::Message() const {
    return status_->text();
}

// Each notice becomes a further line, and the same text given twice appears twice.
void BandWindow::ShowNotice(const QString& notice) {
    notices_ << notice;
    noticeText_->setText(notices_.join(QLatin1Char('\n')));
    notice_->show();
}

QString BandWindow::Notice() const {
    return notices_.join(QLatin1Char('\n'));
}

void BandWindow::SetCounters(quint64 underruns, quint64 overruns) {
    counters_->setText(QStringLiteral("Underruns %1  Overruns %2").arg(underruns).arg(overruns));
}

void BandWindow::closeEvent(QCloseEvent* event) {
    // Goes out before the base class handles the event, so listeners still find the window visible
    // and its controls usable.
    emit Closed();
    QWidget::closeEvent(event);
}

void BandWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Noted without SettingsChanged, so dragging the border does not cause a save at each step;
    // the size goes out with whatever save comes next.
    settings_.size = size();
}

void BandWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The choice below is made at the first showing only; a window shown again keeps the panel as
    // it was.
    if (opened_) {
        return;
    }
    opened_ = true;
    // At the size it opens at: a window too narrow for both shows the band, the controls a
    // click away.
    const bool fits = width() - ControlsWidth() >= kPlotShareOfWidth * width();
    // A stored choice of the operator comes before the fit. The fit's own answer is not stored, so
    // a window that once opened narrow can still open with its controls when it is wide enough.
    ShowControls(settings_.controlsShown.value_or(fits));
}

}  // namespace quendal::band

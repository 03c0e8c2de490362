// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/OperatingPresenter.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStandardPaths>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "band/BandWindow.hpp"
#include "band/FrequencyLabelStrip.hpp"
#include "band/ImportReportDialog.hpp"
#include "band/MemoryPanel.hpp"
#include "band/OperatingBar.hpp"
#include "operating/TypedFrequency.hpp"
#include "operating/UdpAudioSender.hpp"
#include "receiver/ReceiverPipeline.hpp"
#include "tuning/Synth.hpp"

namespace quendal::band {
namespace {

// Connects the memories panel, the operating bar and the spectrum view to the receiver, the memory
// store and the band plan. Requests arrive as signals or as events filtered from the view; tuning
// waits for the receiver to be idle, and errors end up as window messages. The store's changes
// come back through a listener that redraws the table and labels. Receiver changes and zooming
// meet in FollowReceiver, which sets the pipeline's zoom, then the view's span, then the labels
// that depend on that span. Settings are read once at construction and written when the settings
// store calls back.
constexpr int kPageSteps = 10;
const QColor kMemoryColour(255, 200, 80);
const QColor kAmateurColour(90, 200, 110);
const QColor kBroadcastColour(100, 150, 255);
const QColor kTimeSignalColour(255, 130, 60);

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// The switch has no default, so a compiler can point out a kind added later. The return after it
// gives any other value the amateur colour.
QColor ColourOf(operating::SegmentKind kind) {
    switch (kind) {
        case operating::SegmentKind::Amateur:
            return kAmateurColour;
        case operating::SegmentKind::Broadcast:
            return kBroadcastColour;
        case operating::SegmentKind::TimeSignal:
            return kTimeSignalColour;
    }
    return kAmateurColour;
}

// "line 3: unknown mode; line 7: no name", the first few of them.
QString LinesText(const std::vector<operating::LineProblem>& problems) {
    // Keeps a badly damaged file from flooding the message: with 7 problems, five are listed and
    // "and 2 more" follows.
    constexpr std::size_t kShown = 5;
    QStringList parts;
    // The message is filled in last, so a percent sign followed by a digit in it is not taken for
    // a placeholder.
    for (std::size_t i = 0; i < problems.size() && i < kShown; ++i) {
        parts << QStringLiteral("line %1: %2")
                     .arg(problems[i].line)
                     .arg(FromStd(problems[i].message));
    }
    if (problems.size() > kShown) {
        parts << QStringLiteral("and %1 more").arg(problems.size() - kShown);
    }
    return parts.join(QStringLiteral("; "));
}

// "1 line", "3 lines".
QString LineCount(std::size_t count) {
    return count == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(count);
}

QString Quoted(const std::string& path) {
    return QLatin1Char('"') + FromStd(path) + QLatin1Char('"');
}

// What a repair of the memories' file at start did, for the notice.
QString RepairText(const std::string& path, const operating::MemoryRepair& repair) {
    // An empty repair.error means the file was readable apart from some lines; otherwise the whole
    // file was refused. The four texts go into one arg() call, which fills them in a single pass,
    // so a path containing "%1" stays as it is.
    QString text =
        repair.error.empty()
            ? QStringLiteral("Memories: %1 of %2 could not be read and %3 left out (%4).")
                  .arg(LineCount(repair.problems.size()), Quoted(path),
                       repair.problems.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                       LinesText(repair.problems))
            : QStringLiteral("Memories: %1 is no memory file (%2).")
                  .arg(Quoted(path), FromStd(repair.error));
    // An empty backupPath means that no copy exists, and backupError then tells why.
    if (!repair.backupPath.empty()) {
        text += QStringLiteral(" The file as it was is kept in %1.").arg(Quoted(repair.backupPath));
    } else {
        text += QStringLiteral(
                    " No copy of the file as it was could be kept (%1): it is not saved over "
                    "until one can be.")
                    .arg(FromStd(repair.backupError));
    }
    return text;
}

// The band plan's problems, a paragraph a file: those that refused a file
// whole, and the lines skipped with their numbers.
QStringList BandPlanTexts(const std::vector<operating::BandPlanProblem>& problems) {
    QStringList texts;
    // The file names in the order they first appear. Problems of one file need not be adjacent, so
    // the second loop goes through all of them for each name.
    std::vector<std::string> files;
    for (const operating::BandPlanProblem& problem : problems) {
        if (std::find(files.begin(), files.end(), problem.file) == files.end()) {
            files.push_back(problem.file);
        }
    }
    for (const std::string& file : files) {
        std::vector<operating::LineProblem> lines;
        for (const operating::BandPlanProblem& problem : problems) {
            if (problem.file != file) {
                continue;
            }
            if (problem.line == 0) {
                texts << QStringLiteral("Band plan: %1.").arg(FromStd(problem.message));
            } else {
                lines.push_back({problem.line, problem.message});
            }
        }
        if (!lines.empty()) {
            texts << QStringLiteral("Band plan %1: %2 skipped (%3).")
                         .arg(Quoted(file), LineCount(lines.size()), LinesText(lines));
        }
    }
    return texts;
}

const QString kAudioFolderKey = QStringLiteral("operating/audioFolder");

}  // namespace

OperatingPresenter::OperatingPresenter(receiver::Receiver& receiver, BandWindow& window,
                                       QObject* parent)
    : QObject(parent),
      receiver_(receiver),
      window_(window),
      memories_(
          std::make_unique<operating::MemoryStore>(files_, operating::DefaultMemoryFilePath())) {
    // The panel and bar are children of the window, and the strips below are children of the view,
    // so Qt's parents delete them. The strips' positions are in the view's coordinates.
    panel_ = new MemoryPanel(&window_);
    bar_ = new OperatingBar(&window_);
    window_.AddAboveTabs(bar_);
    window_.AddTallPage(panel_, QStringLiteral("Memories"));
    SpectrumWaterfallView& view = window_.View();
    memoryStrip_ = new FrequencyLabelStrip(&view);
    memoryStrip_->setObjectName(QStringLiteral("memoryLabels"));
    planStrip_ = new FrequencyLabelStrip(&view);
    planStrip_->setObjectName(QStringLiteral("bandPlanLabels"));
    // The filter sees the view's resize, wheel, mouse and key events before the view does. Strong
    // focus lets a click or Tab give the view the keyboard, without which the arrow keys would not
    // reach it.
    view.installEventFilter(this);
    view.setFocusPolicy(Qt::StrongFocus);
    connect(&view, &SpectrumWaterfallView::PassbandDragged, this,
            [this](double low, double high) { DragPassband(low, high); });

    // The saved values go into the bar before its signals are connected further down; the other
    // way round, restoring the step or region would count as a change and ask for a save.
    const QSettings& settings = receiver_.Store().Values();
    bar_->SetStepHz(settings.value(QStringLiteral("operating/stepHz"), 1000).toLongLong());
    bar_->SetRegion(settings.value(QStringLiteral("operating/region"), 1).toInt());
    // The UDP box starts unticked whatever was saved. It is ticked at the end of the constructor,
    // and only if the sender opens.
    bar_->SetUdp(
        settings
            .value(QStringLiteral("operating/udpHost"),
                   QString::fromLatin1(operating::UdpAudioSender::kDefaultHost))
            .toString(),
        settings.value(QStringLiteral("operating/udpPort"), operating::UdpAudioSender::kDefaultPort)
            .toInt(),
        false);
    // Left unset when nothing was saved, so AudioFolder() falls back to the music folder and
    // PutSettings writes no folder.
    if (settings.contains(kAudioFolderKey)) {
        audioFolder_ = settings.value(kAudioFolderKey).toString();
    }

    connect(panel_, &MemoryPanel::ViewChanged, this, [this] { ShowMemories(); });
    connect(panel_, &MemoryPanel::AddRequested, this, [this] { AddPresentChannel(); });
    connect(panel_, &MemoryPanel::TuneRequested, this,
            [this](operating::MemoryId id) { TuneMemory(id); });
    connect(panel_, &MemoryPanel::EditRequested, this,
            [this](operating::MemoryId id, int column, const QString& text) {
                EditCell(id, column, text);
            });
    connect(panel_, &MemoryPanel::RemoveRequested, this,
            [this](operating::MemoryId id) { Report(memories_->Remove(id).error); });
    connect(panel_, &MemoryPanel::SaveRequested, this, [this] {
        // The line under the table is refreshed after both outcomes: it goes away when the save
        // went through and shows the present error when it did not.
        const std::string error = memories_->Save();
        window_.ShowMessage(
            error.empty() ? QStringLiteral("Memories saved in %1").arg(Quoted(memories_->Path()))
                          : FromStd(error));
        ShowSaveState();
    });
    connect(panel_, &MemoryPanel::ImportRequested, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            &window_, QStringLiteral("Import memories"), QString(),
            QStringLiteral("Memories and gqrx bookmarks (*.csv);;All files (*)"));
        if (!path.isEmpty()) {
            ImportFile(path);
        }
    });
    connect(panel_, &MemoryPanel::ExportRequested, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            &window_, QStringLiteral("Export memories"), QStringLiteral("memories.csv"),
            QStringLiteral("CSV (*.csv)"));
        if (!path.isEmpty()) {
            ExportFile(path);
        }
    });
    // A memory's label carries its id as key, so the click goes through TuneMemory and brings back
    // mode and width too. A band plan label has just a frequency to tune.
    connect(memoryStrip_, &FrequencyLabelStrip::LabelClicked, this,
            [this](std::size_t index) { TuneMemory(memoryStrip_->Labels().at(index).key); });
    connect(planStrip_, &FrequencyLabelStrip::LabelClicked, this,
            [this](std::size_t index) { TuneTo(planStrip_->Labels().at(index).tuneHz); });

    connect(bar_, &OperatingBar::FrequencyEntered, this,
            [this](const QString& text) { TuneTyped(text); });
    connect(bar_, &OperatingBar::StepChanged, this, [this] { SaveSettings(); });
    // The labels are drawn for one region, so a new one needs them built again.
    connect(bar_, &OperatingBar::RegionChanged, this, [this] {
        SaveSettings();
        ShowLabels();
    });
    connect(bar_, &OperatingBar::RecordAudioRequested, this, [this](bool on) {
        if (on) {
            StartAudioRecording();
        } else {
            StopAudioRecording();
        }
    });
    connect(bar_, &OperatingBar::AudioFolderRequested, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(
            &window_, QStringLiteral("Folder for audio recordings"), AudioFolder());
        if (!folder.isEmpty()) {
            SetAudioFolder(folder);
        }
    });
    connect(bar_, &OperatingBar::UdpRequested, this, [this](bool on) {
        if (on) {
            OpenUdpAudio();
        } else {
            CloseUdpAudio();
        }
    });
    connect(&receiver_.Pipeline(), &receiver::ReceiverPipeline::AudioRecordingFailed, this, [this] {
        // Only the recording that failed: not one started since.
        const operating::AudioRecorder& recorder = receiver_.Pipeline().AudioRecording();
        if (recorder.IsRecording() && !recorder.Error().empty()) {
            StopAudioRecording();
        }
    });
    connect(&receiver_, &receiver::Receiver::Changed, this, [this] { FollowReceiver(); });
    connect(&receiver_, &receiver::Receiver::RunningChanged, this, [this](bool running) {
        if (!running) {
            StopAudioRecording();
        }
        // A source starts unzoomed: the zoom is asked for again.
        pipelineZoom_ = {1, 0.0};
        FollowReceiver();
    });

    // Added before Load(), so a change the store reports while loading is shown as well.
    memories_->AddListener([this](const operating::MemoryChange& change) {
        if (change.kind == operating::MemoryChange::Kind::BackupKept) {
            window_.ShowNotice(QStringLiteral("Memories: the damaged file as it was is now kept "
                                              "in %1.")
                                   .arg(Quoted(memories_->Repair()->backupPath)));
        }
        ShowMemories();
    });
    // Found at start, when the status line is soon the source's: a notice that stays.
    const operating::ImportReport loaded = memories_->Load();
    if (const std::optional<operating::MemoryRepair>& repair = memories_->Repair()) {
        window_.ShowNotice(RepairText(memories_->Path(), *repair));
    } else if (!loaded.error.empty()) {
        window_.ShowNotice(
            QStringLiteral("Memories: %1. Changes to them are not saved until it can be read.")
                .arg(FromStd(loaded.error)));
    }
    ShowMemories();
    LoadBandPlan(
        operating::FindShippedBandPlan(QCoreApplication::applicationDirPath().toStdString()),
        operating::UserBandPlanPath());
    // Read before the settings callback is registered: PutSettings records whether the sender is
    // open, and until OpenUdpAudio has run that would replace a saved "on" with "off".
    const bool udpOn = settings.value(QStringLiteral("operating/udpOn"), false).toBool();
    receiver_.Store().Keep(this, [this](QSettings& into) { PutSettings(into); });
    if (udpOn) {
        bar_->SetUdpOn(OpenUdpAudio());
    }
    PlaceStrips();
}

OperatingPresenter::~OperatingPresenter() {
    // Released first, so that the settings store no longer calls into an object being destroyed.
    // It also comes before the sender is closed, because PutSettings would record that close as
    // the operator switching UDP audio off.
    receiver_.Store().Release(this);
    // A last try for changes whose save failed.
    if (memories_->Unsaved()) {
        memories_->Save();
    }
    // The sender and the recorder belong to the receiver's pipeline, which outlives this
    // presenter, so they have to be ended here.
    receiver_.Pipeline().UdpAudio().Close();
    std::string error;
    receiver_.Pipeline().AudioRecording().Stop(error);
}

void OperatingPresenter::LoadBandPlan(const std::string& shippedPath, const std::string& userPath) {
    // The plan that was loaded replaces the old one even when there are problems; each problem
    // text becomes a notice of its own. The labels follow, as they are built from plan_.
    operating::LoadedBandPlan loaded = operating::LoadBandPlan(files_, shippedPath, userPath);
    plan_ = std::move(loaded.plan);
    for (const QString& text : BandPlanTexts(loaded.problems)) {
        window_.ShowNotice(text);
    }
    ShowLabels();
}

void OperatingPresenter::TuneTo(double hz) {
    // Queued work may outlive a presenter closed in the meantime.
    receiver_.WhenIdle([this, self = QPointer<OperatingPresenter>(this), hz] {
        if (self) {
            Report(receiver_.TuneToHz(hz, ui::Origin::Operator).message);
        }
    });
}

void OperatingPresenter::TuneTyped(const QString& text) {
    // The present dial is passed along for typed steps: "+5k" at 7,074,000 Hz means 7,079,000 Hz.
    // The result has no dialHz when the text could not be read, and nothing is tuned then.
    const operating::TypedFrequency typed =
        operating::ParseTypedFrequency(text.toStdString(), std::llround(receiver_.DialHz()));
    if (!typed.dialHz) {
        window_.ShowMessage(FromStd(typed.message));
        return;
    }
    window_.ClearMessage();
    TuneTo(static_cast<double>(*typed.dialHz));
}

void OperatingPresenter::Step(int steps) {
    // A difference is queued, not a target frequency, so several key presses made while the
    // receiver is busy add up instead of all starting from the same dial. With a step of 1000 Hz,
    // Page Down queues -10,000 Hz.
    const double deltaHz = static_cast<double>(bar_->StepHz()) * steps;
    receiver_.WhenIdle([this, self = QPointer<OperatingPresenter>(this), deltaHz] {
        if (self) {
            Report(receiver_.StepDial(deltaHz, ui::Origin::Operator).message);
        }
    });
}

void OperatingPresenter::TuneMemory(operating::MemoryId id) {
    receiver_.WhenIdle([this, self = QPointer<OperatingPresenter>(this), id] {
        if (!self) {
            return;
        }
        // Looked up when the work runs and not when it was queued, since the memory may have been
        // edited or removed in between.
        const operating::Memory* memory = memories_->Find(id);
        if (memory == nullptr) {
            return;
        }
        // A mode name the receiver doesn't know leaves the present mode and width as they are; the
        // frequency is still tuned.
        if (const auto mode = receiver::ModeFromName(memory->mode)) {
            receiver_.SetModeAndPassband(*mode, memory->filterWidthHz);
        }
        // Memories count inputs from 1 and the receiver from 0, so a stored 2 selects index 1.
        // AddPresentChannel makes the opposite shift, and the two must stay in step.
        if (memory->input) {
            receiver_.SelectInput(*memory->input - 1, ui::Origin::Operator);
        }
        // Stored in dB, while the receiver takes the number of the step, hence the division. A
        // memory without an attenuator leaves the present one in place.
        if (memory->attenuatorDb) {
            receiver_.SelectAttenuator(*memory->attenuatorDb / ui::kAttenuatorStepDb,
                                       ui::Origin::Operator);
        }
        Report(
            receiver_.TuneToHz(static_cast<double>(memory->dialHz), ui::Origin::Operator).message);
    });
}

void OperatingPresenter::AddPresentChannel() {
    operating::Memory memory;
    memory.dialHz = std::llround(receiver_.DialHz());
    memory.mode = std::string(receiver::ModeName(receiver_.Settings().CurrentMode()));
    memory.filterWidthHz = receiver_.Settings().PassbandHz();
    // A first name made of frequency and mode, starting for instance "7074.000 kHz"; it can be
    // edited in the table.
    memory.name = (MemoryKHzText(memory.dialHz) + QStringLiteral(" kHz ") + FromStd(memory.mode))
                      .toStdString();
    // Both stay empty when the box is unticked, and TuneMemory then doesn't touch the board's
    // input or attenuator.
    if (panel_->KeepsInputAndAttenuator()) {
        memory.input = receiver_.Input() + 1;
        memory.attenuatorDb = receiver_.AttenuatorDb();
    }
    // No redraw is needed here, since the store's listener shows the list again after a change.
    Report(memories_->Add(memory).error);
}

void OperatingPresenter::EditCell(operating::MemoryId id, int column, const QString& text) {
    const operating::Memory* found = memories_->Find(id);
    if (found == nullptr) {
        return;
    }
    // The edit is made on a copy and handed to the store, so a refused value leaves the stored
    // memory untouched.
    operating::Memory memory = *found;
    std::string error;
    switch (column) {
        case MemoryPanel::kName:
            memory.name = text.toStdString();
            break;
        case MemoryPanel::kFrequency: {
            // A typed step counts from this memory's own frequency, not from the receiver's dial
            // as in TuneTyped.
            const operating::TypedFrequency typed =
                operating::ParseTypedFrequency(text.toStdString(), memory.dialHz);
            // The 0 is a filler for text that could not be read: Edit is skipped below as soon as
            // error holds the parser's message.
            memory.dialHz = typed.dialHz.value_or(0);
            error = typed.message;
            break;
        }
        case MemoryPanel::kMode:
            // Mode names are matched in capitals, so " usb" is passed on as "USB".
            memory.mode = text.trimmed().toUpper().toStdString();
            break;
        case MemoryPanel::kWidth:
            // toInt() gives 0 for anything but a whole number, so "2.7 kHz" reaches the store as 0
            // and not as 2.
            memory.filterWidthHz = text.trimmed().toInt();
            break;
        // The input and attenuator columns are not edited through here.
        default:
            return;
    }
    if (error.empty()) {
        error = memories_->Edit(id, memory).error;
    }
    Report(error);
    // A refused edit puts the cell back as the store has it.
    ShowMemories();
}

void OperatingPresenter::ImportFile(const QString& path) {
    // What the board tunes, on the dial the panel's offset shifts.
    const std::int32_t offsetKHz = receiver_.Controller().OffsetKHz();
    // The positions and the offset are in kHz and the limits in Hz. Position 7074 with an offset
    // of 116,000 gives 123,074,000 Hz. The sum is widened to 64 bits before the multiplication, as
    // 32 bits would overflow above about 2,147,483 kHz.
    const operating::ImportLimits limits{
        (std::int64_t{tuning::kLowestPosition} + offsetKHz) * 1000,
        (std::int64_t{tuning::kHighestPosition} + offsetKHz) * 1000, offsetKHz};
    const operating::ImportReport report = memories_->ImportFile(path.toStdString(), limits);
    // This error concerns the file as a whole; lines that could not be used are in problems, and
    // the rest of the file is still taken in.
    if (!report.error.empty()) {
        window_.ShowMessage(FromStd(report.error));
        return;
    }
    QString message = QStringLiteral("Imported %1 memories").arg(report.added);
    if (report.duplicates > 0) {
        message += QStringLiteral(", %1 already there").arg(report.duplicates);
    }
    if (!report.problems.empty()) {
        message += QStringLiteral("; skipped %1").arg(LinesText(report.problems));
    }
    // Built once, since both the status line and the report's summary use it.
    const QString changed =
        QStringLiteral("%1 taken in with the width changed").arg(LineCount(report.adjusted.size()));
    if (!report.adjusted.empty()) {
        message += QStringLiteral("; ") + changed;
    }
    // A failed save does not undo the import: the memories are in the list but not yet in the
    // file, so the counts before it still hold.
    if (!report.saveError.empty()) {
        message += QStringLiteral("; not saved: ") + FromStd(report.saveError);
    }
    window_.ShowMessage(message);
    // Duplicates alone don't open the report, as there is no line to look up for them.
    if (!report.problems.empty() || !report.adjusted.empty()) {
        // The status line names a few; the report lists every one.
        QStringList parts;
        if (!report.problems.empty()) {
            parts << QStringLiteral("%1 skipped").arg(LineCount(report.problems.size()));
        }
        if (!report.adjusted.empty()) {
            parts << changed;
        }
        const QString summary =
            QStringLiteral("Imported %1 memories from %2: %3.")
                .arg(report.added)
                .arg(Quoted(path.toStdString()), parts.join(QStringLiteral(", ")));
        // Not a blocking exec(): the panel keeps running while it is read.
        auto* dialog = new ImportReportDialog(summary, report, &window_);
        // open() returns at once, so the dialog has to outlive this method and deletes itself when
        // closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    }
}

void OperatingPresenter::ExportFile(const QString& path) {
    std::string error;
    if (memories_->ExportFile(path.toStdString(), error)) {
        window_.ShowMessage(
            QStringLiteral("Exported %1 memories to %2").arg(memories_->Size()).arg(path));
    } else {
        window_.ShowMessage(FromStd(error));
    }
}

QString OperatingPresenter::AudioFolder() const {
    return audioFolder_.value_or(QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
}

void OperatingPresenter::SetAudioFolder(const QString& folder) {
    audioFolder_ = folder;
    SaveSettings();
}

bool OperatingPresenter::StartAudioRecording() {
    // The folder in use is created if it is missing. If that fails, Start() is not called and
    // error stays empty, which is why the message then names the folder instead.
    const QString folder = AudioFolder();
    std::string error;
    operating::AudioRecorder& recorder = receiver_.Pipeline().AudioRecording();
    // Named after the channel it records.
    const bool sub = receiver_.RecorderFeed() == receiver::AudioFeed::SubReceiver;
    const double hz = sub ? receiver_.SubReceiverHz() : receiver_.DialHz();
    const receiver::Mode mode =
        sub ? receiver_.SubReceiverMode() : receiver_.Settings().CurrentMode();
    const bool started =
        QDir().mkpath(folder) &&
        recorder.Start(folder.toStdString(), std::llround(hz), receiver::ModeName(mode),
                       std::chrono::system_clock::now(), error);
    window_.ShowMessage(started ? QStringLiteral("Recording audio to %1")
                                      .arg(QString::fromStdString(recorder.Path().string()))
                                : QStringLiteral("Audio recording not started: %1")
                                      .arg(error.empty() ? folder : FromStd(error)));
    // The operator's click has already pressed the button, so this releases it again when the
    // start failed. The bar blocks the signal, and no stop request follows.
    bar_->SetRecordingAudio(started);
    return started;
}

void OperatingPresenter::StopAudioRecording() {
    operating::AudioRecorder& recorder = receiver_.Pipeline().AudioRecording();
    // Also called when the source stops, whether or not a recording runs. Returning here keeps a
    // message about no recording off the status line.
    if (!recorder.IsRecording()) {
        return;
    }
    std::string error;
    const bool stopped = recorder.Stop(error);
    bar_->SetRecordingAudio(false);
    window_.ShowMessage(stopped
                            ? QStringLiteral("Audio recorded in %1")
                                  .arg(QString::fromStdString(recorder.Path().string()))
                            : QStringLiteral("Audio recording stopped: %1").arg(FromStd(error)));
}

// Runs when the box is ticked, when host or port are edited while it is ticked, and at start if
// UDP audio was on before.
bool OperatingPresenter::OpenUdpAudio() {
    std::string error;
    const bool open =
        receiver_.Pipeline().UdpAudio().Open(bar_->UdpHost().toStdString(), bar_->UdpPort(), error);
    window_.ShowMessage(
        open ? QStringLiteral("Audio to UDP %1:%2").arg(bar_->UdpHost()).arg(bar_->UdpPort())
             : FromStd(error));
    // A failed open unticks the box. The save comes after the attempt because PutSettings asks the
    // sender itself whether it is open.
    bar_->SetUdpOn(open);
    SaveSettings();
    return open;
}

void OperatingPresenter::CloseUdpAudio() {
    receiver_.Pipeline().UdpAudio().Close();
    bar_->SetUdpOn(false);
    SaveSettings();
}

FrequencySpan OperatingPresenter::Band() const {
    return {receiver_.CentreHz(), static_cast<double>(receiver_.SampleRate())};
}

void OperatingPresenter::SetZoom(const Zoom& zoom) {
    zoom_ = zoom;
    FollowReceiver();
}

void OperatingPresenter::FollowReceiver() {
    // After the band presenter has shown the whole band: the zoomed stretch instead.
    const FrequencySpan band = Band();
    const FrequencySpan shown = ZoomedSpan(band, zoom_);
    // How many times narrower the shown stretch is than the band: 768,000 Hz shown as 96,000 Hz
    // gives 8. Without a sample rate there is nothing to divide, and 1 stands for the whole band.
    const std::size_t decimation =
        band.sampleRateHz > 0
            ? static_cast<std::size_t>(std::lround(band.sampleRateHz / shown.sampleRateHz))
            : 1;
    // The offset is from the band's centre, and is set to 0 for the whole band so that rounding in
    // the centre can't look like a new zoom.
    const std::pair<std::size_t, double> wanted{
        decimation, decimation > 1 ? shown.centreHz - band.centreHz : 0.0};
    // This method runs at every receiver change, so the pipeline is asked only when the zoom
    // differs from the last one it accepted. After a failure pipelineZoom_ keeps its old value,
    // and the next call tries again.
    if (wanted != pipelineZoom_ && receiver_.Running()) {
        std::string error;
        if (receiver_.Pipeline().SetZoom(wanted.first, wanted.second, error)) {
            pipelineZoom_ = wanted;
        } else {
            window_.ShowMessage(FromStd(error));
        }
    }
    // The span has to be set before ShowLabels(), which reads it back from the view.
    window_.View().SetSpan(shown);
    ShowLabels();
}

std::span<const float> OperatingPresenter::TakeZoomedSpectrum() {
    // An empty result means there is no zoomed spectrum to draw. Otherwise the span points at the
    // pipeline's own kZoomBins values without copying them.
    const float* zoomed = receiver_.Pipeline().TakeZoomSpectrum();
    if (zoomed == nullptr || !zoom_.Zoomed()) {
        return {};
    }
    return {zoomed, receiver::ReceiverPipeline::kZoomBins};
}

bool OperatingPresenter::ViewMouse(QEvent* event) {
    SpectrumWaterfallView& view = window_.View();
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF at = mouse->position();
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        // The zoom at the press is kept, since each later move is worked out from it. The press is
        // taken from the view only if it starts a drag: on the axis, and while zoomed.
        dragStartX_ = at.x();
        dragStartZoom_ = zoom_;
        draggingAxis_ = zoom_.Zoomed() && view.AxisArea().contains(at.toPoint());
        return draggingAxis_;
    }
    if (!draggingAxis_) {
        return false;
    }
    // Measured from the start of the drag and not from the last move, so rounding errors don't add
    // up. With 96,000 Hz across 960 pixels, dragging 100 pixels to the left passes +10,000 Hz to
    // PanBy. The max() avoids dividing by a width of 0.
    const FrequencySpan shown = ZoomedSpan(Band(), dragStartZoom_);
    const double hzPerPixel = shown.sampleRateHz / std::max(view.width(), 1);
    SetZoom(PanBy(Band(), dragStartZoom_, (dragStartX_ - at.x()) * hzPerPixel));
    // The release still moves the view to its last position before the drag ends.
    if (event->type() == QEvent::MouseButtonRelease) {
        draggingAxis_ = false;
    }
    return true;
}

void OperatingPresenter::DragPassband(double lowOffsetHz, double highOffsetHz) {
    // The nearest width the mode offers.
    const auto width = static_cast<int>(std::lround(highOffsetHz - lowOffsetHz));
    if (width > 0) {
        receiver_.SetModeAndPassband(receiver_.Settings().CurrentMode(), width);
    }
}

void OperatingPresenter::ShowMemories() {
    // The filter text narrows the table but not the labels over the spectrum, which ShowLabels()
    // takes from the whole list.
    panel_->Show(memories_->Filtered(panel_->FilterText().toStdString(), panel_->Sort()));
    ShowSaveState();
    ShowLabels();
}

void OperatingPresenter::ShowSaveState() {
    // An empty text hides the line, so an old error disappears once the store has nothing unsaved.
    panel_->ShowSaveError(memories_->Unsaved() ? FromStd(memories_->SaveError()) : QString());
}

void OperatingPresenter::ShowLabels() {
    // Taken from the view, so labels follow the zoom and not the whole band. A centre of 7,100,000
    // Hz with a width of 192,000 covers 7,004,000 to 7,196,000 Hz, both ends included for
    // memories.
    const FrequencySpan span = window_.View().Span();
    const double lowHz = span.centreHz - span.sampleRateHz / 2;
    const double highHz = span.centreHz + span.sampleRateHz / 2;
    std::vector<FrequencyLabel> memoryLabels;
    for (const operating::StoredMemory& stored :
         memories_->Sorted(operating::MemorySort::ByFrequency)) {
        const auto hz = static_cast<double>(stored.memory.dialHz);
        if (hz >= lowHz && hz <= highHz) {
            memoryLabels.push_back(
                {hz, hz, hz, FromStd(stored.memory.name), kMemoryColour, stored.id});
        }
    }
    std::vector<FrequencyLabel> planLabels;
    for (const operating::BandSegment& segment :
         plan_.Overlapping(std::llround(lowHz), std::llround(highHz), bar_->Region())) {
        // A segment spans its two edges and a click tunes to the lower one. Its key is 0, as no
        // memory belongs to it.
        const auto low = static_cast<double>(segment.lowHz);
        planLabels.push_back({low, static_cast<double>(segment.highHz), low, FromStd(segment.name),
                              ColourOf(segment.kind), 0});
    }
    memoryStrip_->SetSpan(span);
    memoryStrip_->SetLabels(std::move(memoryLabels));
    planStrip_->SetSpan(span);
    planStrip_->SetLabels(std::move(planLabels));
}

void OperatingPresenter::PlaceStrips() {
    SpectrumWaterfallView& view = window_.View();
    const int height = memoryStrip_->sizeHint().height();
    // Room for two strips of equal height, asked for only when it differs, so an ordinary resize
    // doesn't request the same room again. The rectangle is read afterwards, because the request
    // may have changed it.
    if (view.RoomUnderAxis().height() != 2 * height) {
        view.SetRoomUnderAxis(2 * height);
    }
    const QRect room = view.RoomUnderAxis();
    memoryStrip_->setGeometry(room.left(), room.top(), room.width(), height);
    planStrip_->setGeometry(room.left(), room.top() + height, room.width(), height);
}

bool OperatingPresenter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_.View()) {
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Resize) {
        PlaceStrips();
    } else if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Without Ctrl the wheel event goes on to the view.
        if (wheel->modifiers() & Qt::ControlModifier) {
            // Fine-grained wheels and touchpads send less than a notch (120 units) at a time, so
            // the rest is carried over: three events of 50 make one notch and leave 30. Division
            // rounds towards zero, so turning back works alike: -150 gives -1 and leaves -30.
            wheelRemainder_ += wheel->angleDelta().y();
            const int notches = wheelRemainder_ / QWheelEvent::DefaultDeltasPerStep;
            wheelRemainder_ -= notches * QWheelEvent::DefaultDeltasPerStep;
            if (notches != 0) {
                SetZoom(ZoomAbout(Band(), zoom_, notches, wheel->position().x(),
                                  window_.View().width()));
            }
            // Taken even when no full notch has come together, or the view would act on the small
            // movements as an ordinary wheel.
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
               event->type() == QEvent::MouseButtonRelease) {
        return ViewMouse(event);
    } else if (event->type() == QEvent::KeyPress) {
        // The keys handled here are kept from the view; any other key falls through to it.
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Right:
            case Qt::Key_Up:
                Step(1);
                return true;
            case Qt::Key_Left:
            case Qt::Key_Down:
                Step(-1);
                return true;
            case Qt::Key_PageUp:
                Step(kPageSteps);
                return true;
            case Qt::Key_PageDown:
                Step(-kPageSteps);
                return true;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void OperatingPresenter::Report(const std::string& error) {
    // Empty means success, and the message already on the status line is left as it is.
    if (!error.empty()) {
        window_.ShowMessage(FromStd(error));
    }
}

void OperatingPresenter::SaveSettings() {
    // Writes nothing itself: it asks the settings store for a save, and the store collects the
    // values through PutSettings.
    receiver_.Store().SaveSoon();
}

void OperatingPresenter::PutSettings(QSettings& settings) const {
    settings.setValue(QStringLiteral("operating/stepHz"),
                      QVariant::fromValue<qlonglong>(bar_->StepHz()));
    settings.setValue(QStringLiteral("operating/region"), bar_->Region());
    settings.setValue(QStringLiteral("operating/udpHost"), bar_->UdpHost());
    settings.setValue(QStringLiteral("operating/udpPort"), bar_->UdpPort());
    // Records what the sender does and not what the box shows, so a failed open is not tried again
    // at the next start.
    settings.setValue(QStringLiteral("operating/udpOn"), receiver_.Pipeline().UdpAudio().IsOpen());
    // Written only if a folder was chosen or saved before; otherwise the default keeps following
    // the system's music folder.
    if (audioFolder_) {
        settings.setValue(kAudioFolderKey, *audioFolder_);
    }
}

}  // namespace quendal::band

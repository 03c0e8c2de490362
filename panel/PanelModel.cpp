// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/PanelModel.hpp"

#include <exception>
#include <initializer_list>
#include <memory>

#include "panel/TextToInt.hpp"

namespace quendal::ui {

namespace {

constexpr std::int32_t kStartPosition = 6063;
constexpr const char* kStartDialText = "6075 kHz";
constexpr std::int32_t kLowestLimit = 20;

// The limit and preset sums wrap at the ends of the 32-bit range, as the range
// errors there rely on; unsigned arithmetic keeps that free of overflow.
std::int32_t WrappingSum(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t WrappingDifference(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int32_t LimitValue(const Edit& limit) {
    const std::int32_t value = TextToInt(limit.Text()).value;
    return value < kLowestLimit ? kLowestLimit : value;
}

}  // namespace

std::string HandlerErrorMessage(const std::string& what) {
    if (!what.empty() && static_cast<unsigned char>(what.back()) > '.') {
        return what + ".";
    }
    return what;
}

PanelModel::PanelModel(tuning::TuningControl& tuning, device::ErrorBox& errorBox,
                       OpenFileDialog& openDialog, PauseFunction pause, std::string setupFileName)
    : tuning_(tuning),
      errorBox_(errorBox),
      openDialog_(openDialog),
      pause_(std::move(pause)),
      setupFileName_(std::move(setupFileName)) {
    // Only now, after the designed values: no handler runs while they are set.
    AttachHandlers();
}

void PanelModel::AttachHandlers() {
    TuningBar.OnChange = [this] { TuningBarChange(); };
    OffsetBar.OnChange = [this] { OffsetBarChange(); };
    TrimBar.OnChange = [this] { TrimBarChange(); };
    LowerLimitEdit.OnChange = [this] { LowerLimitChange(); };
    UpperLimitEdit.OnChange = [this] { UpperLimitChange(); };
}

void PanelModel::Create() {
    Dispatch([this] { PanelCreate(); });
}

bool PanelModel::Dispatch(const std::function<void()>& handler) {
    bool completed = false;
    ++dispatchDepth_;
    try {
        handler();
        completed = true;
    } catch (const std::exception& error) {
        errorBox_.Show(HandlerErrorMessage(error.what()));
    } catch (...) {
        errorBox_.Show(HandlerErrorMessage("Unbekannter Fehler"));
    }
    --dispatchDepth_;
    if (!Busy()) {
        handlerEndListeners_.Notify();
        ScheduleIdleWork();
    }
    return completed;
}

void PanelModel::WhenIdle(Work work) {
    if (!Busy() && idleWork_.empty()) {
        work();
        return;
    }
    idleWork_.push_back(std::move(work));
    ScheduleIdleWork();
}

void PanelModel::ScheduleIdleWork() {
    if (Busy() || idleWork_.empty() || idleRunScheduled_) {
        return;
    }
    idleRunScheduled_ = true;
    if (idleScheduler_) {
        idleScheduler_([this] { RunIdleWork(); });
    } else {
        RunIdleWork();
    }
}

// Work that arrives while this runs joins the queue and runs in turn.
void PanelModel::RunIdleWork() {
    while (!idleWork_.empty()) {
        const Work work = std::move(idleWork_.front());
        idleWork_.pop_front();
        work();
    }
    idleRunScheduled_ = false;
}

void PanelModel::PanelCreate() {
    Offset.SetCaption(std::to_string(OffsetBar.Position()));
    TuningBar.SetPosition(kStartPosition);
    Freq.SetCaption(kStartDialText);
    tuning_.ApplyInput(0);
    tuning_.ComputeSynth(kStartPosition);
    tuning_.SendSynth(TrimBar.Position());
    LoadSetup();
}

void PanelModel::Retune() {
    const std::int32_t position = TuningBar.Position();
    tuning_.ComputeSynth(position);
    Freq.SetCaption(tuning_.DialFrequency(position, OffsetBar.Position()));
    tuning_.SendSynth(TrimBar.Position());
}

void PanelModel::TuningBarChange() {
    Retune();
}

void PanelModel::OffsetBarChange() {
    Offset.SetCaption(std::to_string(OffsetBar.Position()));
    Retune();
}

void PanelModel::TrimBarChange() {
    tuning_.SendSynth(TrimBar.Position());
}

// Presets are dial frequencies: the range is widened to take them, and the
// tuning position is the preset less the offset.
void PanelModel::PresetStep(std::int32_t value) {
    if (value < TuningBar.Min()) {
        TuningBar.SetMin(WrappingDifference(value, 1));
    }
    if (value > TuningBar.Max()) {
        TuningBar.SetMax(WrappingSum(value, 1));
    }
    TuningBar.SetPosition(WrappingDifference(value, OffsetBar.Position()));
}

void PanelModel::Preset1Click() {
    PresetStep(TextToInt(Preset1Edit.Text()).value);
}
void PanelModel::Preset2Click() {
    PresetStep(TextToInt(Preset2Edit.Text()).value);
}
void PanelModel::Preset3Click() {
    PresetStep(TextToInt(Preset3Edit.Text()).value);
}
void PanelModel::Preset4Click() {
    PresetStep(TextToInt(Preset4Edit.Text()).value);
}
void PanelModel::Preset5Click() {
    PresetStep(TextToInt(Preset5Edit.Text()).value);
}

// The order keeps the range valid at every step and lets only the position
// step retune.
void PanelModel::LowerLimitChange() {
    const std::int32_t value = LimitValue(LowerLimitEdit);
    if (value > TuningBar.Max()) {
        TuningBar.SetMax(WrappingSum(value, 1));
    }
    if (value > TuningBar.Position()) {
        TuningBar.SetPosition(value);
    }
    TuningBar.SetMin(value);
}

void PanelModel::UpperLimitChange() {
    const std::int32_t value = LimitValue(UpperLimitEdit);
    if (value < TuningBar.Min()) {
        TuningBar.SetMin(WrappingDifference(value, 1));
    }
    if (value < TuningBar.Position()) {
        TuningBar.SetPosition(value);
    }
    TuningBar.SetMax(value);
}

void PanelModel::Input1Click() {
    InputClick(0);
}
void PanelModel::Input2Click() {
    InputClick(1);
}
void PanelModel::Input3Click() {
    InputClick(2);
}
void PanelModel::Input4Click() {
    InputClick(3);
}
void PanelModel::Input5Click() {
    InputClick(4);
}
void PanelModel::Input6Click() {
    InputClick(5);
}
void PanelModel::Input7Click() {
    InputClick(6);
}
void PanelModel::Input8Click() {
    InputClick(7);
}

void PanelModel::Attenuator0dBClick() {
    AttenuatorClick(0);
}
void PanelModel::Attenuator10dBClick() {
    AttenuatorClick(1);
}
void PanelModel::Attenuator20dBClick() {
    AttenuatorClick(2);
}

void PanelModel::InputClick(std::int32_t index) {
    tuning_.SelectInput(index, TrimBar.Position());
}

void PanelModel::AttenuatorClick(std::int32_t index) {
    tuning_.SelectAttenuator(index, TrimBar.Position());
}

void PanelModel::UploadEepromClick() {
    tuning_.UploadImage(tuning::kNonVolatileMemory, *this);
}
void PanelModel::UploadRamClick() {
    tuning_.UploadImage(tuning::kWorkingRegisters, *this);
}

std::string PanelModel::ChooseImageFile() {
    openDialog_.SetFileName("*.bin");
    // A cancelled dialog still holds the pattern "*.bin", which can be a real
    // file name here: a cancel must not upload whatever happens to be called that.
    if (!openDialog_.Execute()) {
        return {};
    }
    return openDialog_.FileName();
}

void PanelModel::ShowProgress(std::int32_t position) {
    UploadProgressBar.SetPosition(position);
}

void PanelModel::Pause(int milliseconds) {
    if (pause_) {
        pause_(milliseconds);
    }
}

// Each line is applied before the next is read, through the controls' own
// setters, so the handlers apply loaded values exactly as typed ones.
void PanelModel::LoadSetup() {
    const std::unique_ptr<SetupSource> source = setupFiles_->OpenForReading(setupFileName_);
    if (!source) {
        return;
    }
    SetupLineReader reader(*source);
    for (Edit* edit : {&LowerLimitEdit, &UpperLimitEdit, &Preset1Edit, &Preset2Edit, &Preset3Edit,
                       &Preset4Edit, &Preset5Edit}) {
        edit->SetText(reader.ReadLine());
    }
    for (ScrollBar* bar : {&TuningBar, &OffsetBar, &TrimBar}) {
        bar->SetPosition(TextToInt(reader.ReadLine()).value);
    }
}

// The file is replaced only once every byte has reached the disk, and a save
// that cannot be completed is reported rather than passed over.
void PanelModel::SaveSetupClick() {
    std::string content;
    for (const Edit* edit : {&LowerLimitEdit, &UpperLimitEdit, &Preset1Edit, &Preset2Edit,
                             &Preset3Edit, &Preset4Edit, &Preset5Edit}) {
        content += edit->Text() + "\r\n";
    }
    for (const ScrollBar* bar : {&TuningBar, &OffsetBar, &TrimBar}) {
        content += std::to_string(bar->Position()) + "\r\n";
    }
    const std::unique_ptr<SetupSink> sink = setupFiles_->CreateForWriting(setupFileName_);
    sink->Write(content);
    sink->Commit();
}

}  // namespace quendal::ui

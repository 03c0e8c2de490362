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

void PassRequest::Take(const tuning::PassOutcome& outcome) {
    errors.insert(errors.end(), outcome.deviceErrors.begin(), outcome.deviceErrors.end());
    if (outcome.raised) {
        errors.push_back(HandlerErrorMessage(*outcome.raised));
    }
    if (--outstanding == 0 && whenDone) {
        std::exchange(whenDone, nullptr)();
    }
}

tuning::RangeChange PanelModel::BoardScroll::Change(const tuning::ScrollRange& wanted) {
    const tuning::BoardChange change = (board_.*set_)(wanted);
    return {change.refused, change.rangeChanged, change.pass.has_value()};
}

PanelModel::PanelModel(tuning::TuningControl& tuning, device::ErrorBox& errorBox,
                       OpenFileDialog& openDialog, PauseFunction pause, std::string setupFileName)
    : immediate_(tuning),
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
        ShowInOrder(HandlerErrorMessage(error.what()));
    } catch (...) {
        ShowInOrder(HandlerErrorMessage("Unbekannter Fehler"));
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
    // The start's passes all reach the board, however fast they follow each other.
    starting_ = true;
    struct StartEnd {
        bool& starting;
        ~StartEnd() { starting = false; }
    } startEnd{starting_};
    Offset.SetCaption(std::to_string(OffsetBar.Position()));
    TuningBar.SetPosition(kStartPosition);
    Freq.SetCaption(kStartDialText);
    board_.ChooseInputWithoutPass(0);
    // The board holds the words of the start position already.
    SendPass(board_.CurrentPass(), false);
    LoadSetup();
}

void PanelModel::Retune() {
    Freq.SetCaption(board_.DialText());
    SendPass(board_.CurrentPass(), true);
}

void PanelModel::TuningBarChange() {
    Retune();
}

void PanelModel::OffsetBarChange() {
    Offset.SetCaption(std::to_string(OffsetBar.Position()));
    Retune();
}

void PanelModel::TrimBarChange() {
    SendPass(board_.CurrentPass(), true);
}

void PanelModel::TuneBoardTo(std::int32_t position) {
    const std::int32_t lowest = TuningBar.Min();
    const std::int32_t highest = TuningBar.Max();
    const tuning::BoardChange change = board_.TuneTo(position);
    if (change.rangeChanged) {
        if (TuningBar.Min() != lowest) {
            LowerLimitEdit.ShowText(std::to_string(TuningBar.Min()));
        }
        if (TuningBar.Max() != highest) {
            UpperLimitEdit.ShowText(std::to_string(TuningBar.Max()));
        }
    }
    if (change.rangeChanged || change.pass) {
        TuningBar.ShowChange();
    }
    if (change.pass) {
        Freq.SetCaption(board_.DialText());
        SendPass(*change.pass, true);
    }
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
    if (const tuning::BoardChange change = board_.SelectInput(index); change.pass) {
        SendPass(*change.pass, false);
    }
}

void PanelModel::AttenuatorClick(std::int32_t index) {
    if (const tuning::BoardChange change = board_.SelectAttenuator(index); change.pass) {
        SendPass(*change.pass, false);
    }
}

void PanelModel::UploadEepromClick() {
    Upload(tuning::kNonVolatileMemory);
}
void PanelModel::UploadRamClick() {
    Upload(tuning::kWorkingRegisters);
}

namespace {

// The upload's surroundings where its pages go out: the file already chosen,
// the progress shown on the panel's thread, the pause where the pages are sent.
class ChosenImage : public tuning::UploadHost {
public:
    ChosenImage(std::string path, std::function<void(std::int32_t)> progress,
                std::function<void(int)> pause)
        : path_(std::move(path)), progress_(std::move(progress)), pause_(std::move(pause)) {}
    std::string ChooseImageFile() override { return path_; }
    void ShowProgress(std::int32_t position) override { progress_(position); }
    void Pause(int milliseconds) override { pause_(milliseconds); }

private:
    std::string path_;
    std::function<void(std::int32_t)> progress_;
    std::function<void(int)> pause_;
};

}  // namespace

// The file is chosen here; it is read where the pages go out, which is where
// the image is kept.
void PanelModel::Upload(std::uint8_t target) {
    std::string path = ChooseImageFile();
    if (path.empty()) {
        return;
    }
    Submit({false, [this, target, path = std::move(path)](tuning::TuningControl& tuning) {
                ChosenImage chosen(
                    path,
                    [this](std::int32_t position) {
                        runner_->ToOwner([this, position] { ShowProgress(position); });
                    },
                    [this](int milliseconds) { Pause(milliseconds); });
                tuning.UploadImage(target, chosen);
            }});
}

void PanelModel::SendPass(const tuning::ProgrammingPass& pass, bool replaceable) {
    Submit(
        {replaceable && !starting_, [pass](tuning::TuningControl& tuning) { tuning.Send(pass); }});
}

// Run at once, a pass shows its failures as its calls fail (or a request's
// redirect collects them). On the worker they come back with its outcome: to
// the request that made it, or into the operator's boxes in their turn.
void PanelModel::Submit(tuning::PassJob job) {
    if (runner_->RunsAtOnce()) {
        runner_->Submit(std::move(job), {});
        passSentListeners_.Notify();
        return;
    }
    if (request_) {
        ++request_->outstanding;
        runner_->Submit(std::move(job),
                        [this, request = request_](const tuning::PassOutcome& outcome) {
                            request->Take(outcome);
                            passSentListeners_.Notify();
                        });
        return;
    }
    const std::uint64_t slot = ReserveBoxes();
    runner_->Submit(std::move(job), [this, slot](const tuning::PassOutcome& outcome) {
        std::vector<std::string> messages;
        if (!outcome.superseded) {
            messages = outcome.deviceErrors;
            if (outcome.raised) {
                messages.push_back(HandlerErrorMessage(*outcome.raised));
            }
        }
        FillBoxes(slot, std::move(messages));
        passSentListeners_.Notify();
    });
}

std::uint64_t PanelModel::ReserveBoxes() {
    boxSlots_.push_back({nextBoxSlot_, false, {}});
    return nextBoxSlot_++;
}

void PanelModel::FillBoxes(std::uint64_t slot, std::vector<std::string> messages) {
    for (BoxSlot& waiting : boxSlots_) {
        if (waiting.id == slot) {
            waiting.ready = true;
            waiting.messages = std::move(messages);
            break;
        }
    }
    ShowWaitingBoxes();
}

// The operator sees a handler's error behind the failures of the passes made
// before it; a request's error goes back to the request at once.
void PanelModel::ShowInOrder(const std::string& message) {
    if (request_ || (boxSlots_.empty() && !showingBoxes_)) {
        errorBox_.Show(message);
        return;
    }
    boxSlots_.push_back({nextBoxSlot_++, true, {message}});
    ShowWaitingBoxes();
}

// While a box is open the panel counts as busy, so that work from outside
// waits as it does for a handler's box. A box's own event loop may bring more
// outcomes: they join the queue and are shown here in turn.
void PanelModel::ShowWaitingBoxes() {
    if (showingBoxes_) {
        return;
    }
    showingBoxes_ = true;
    ++dispatchDepth_;
    while (!boxSlots_.empty() && boxSlots_.front().ready) {
        BoxSlot slot = std::move(boxSlots_.front());
        boxSlots_.pop_front();
        for (const std::string& message : slot.messages) {
            errorBox_.Show(message);
        }
    }
    --dispatchDepth_;
    showingBoxes_ = false;
    ScheduleIdleWork();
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

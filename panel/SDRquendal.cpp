#include "panel/SDRquendal.hpp"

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

TForm1::TForm1(tuning::TuningControl& tuning, device::ErrorBox& errorBox,
               OpenFileDialog& openDialog, PauseFunction pause, std::string setupFileName)
    : tuning_(tuning),
      errorBox_(errorBox),
      openDialog_(openDialog),
      pause_(std::move(pause)),
      setupFileName_(std::move(setupFileName)) {
    // Only now, after the designed values: no handler runs while they are set.
    AttachHandlers();
}

void TForm1::AttachHandlers() {
    ScrollBar1.OnChange = [this] { ScrollBar1Change(); };
    ScrollBar2.OnChange = [this] { ScrollBar2Change(); };
    ScrollBar3.OnChange = [this] { ScrollBar3Change(); };
    Edit6.OnChange = [this] { Edit6Change(); };
    Edit7.OnChange = [this] { Edit7Change(); };
}

void TForm1::Create() {
    Dispatch([this] { FormCreate(); });
}

bool TForm1::Dispatch(const std::function<void()>& handler) {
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

void TForm1::WhenIdle(Work work) {
    if (!Busy() && idleWork_.empty()) {
        work();
        return;
    }
    idleWork_.push_back(std::move(work));
    ScheduleIdleWork();
}

void TForm1::ScheduleIdleWork() {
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
void TForm1::RunIdleWork() {
    while (!idleWork_.empty()) {
        const Work work = std::move(idleWork_.front());
        idleWork_.pop_front();
        work();
    }
    idleRunScheduled_ = false;
}

void TForm1::FormCreate() {
    Offset.SetCaption(std::to_string(ScrollBar2.Position()));
    ScrollBar1.SetPosition(kStartPosition);
    Freq.SetCaption(kStartDialText);
    tuning_.ApplyInput(0);
    tuning_.ComputeSynth(kStartPosition);
    tuning_.SendSynth(ScrollBar3.Position());
    LoadSetup();
}

void TForm1::Retune() {
    const std::int32_t position = ScrollBar1.Position();
    tuning_.ComputeSynth(position);
    Freq.SetCaption(tuning_.DialFrequency(position, ScrollBar2.Position()));
    tuning_.SendSynth(ScrollBar3.Position());
}

void TForm1::ScrollBar1Change() {
    Retune();
}

void TForm1::ScrollBar2Change() {
    Offset.SetCaption(std::to_string(ScrollBar2.Position()));
    Retune();
}

void TForm1::ScrollBar3Change() {
    tuning_.SendSynth(ScrollBar3.Position());
}

// Presets are dial frequencies: the range is widened to take them, and the
// tuning position is the preset less the offset.
void TForm1::PresetStep(std::int32_t value) {
    if (value < ScrollBar1.Min()) {
        ScrollBar1.SetMin(WrappingDifference(value, 1));
    }
    if (value > ScrollBar1.Max()) {
        ScrollBar1.SetMax(WrappingSum(value, 1));
    }
    ScrollBar1.SetPosition(WrappingDifference(value, ScrollBar2.Position()));
}

void TForm1::CMD1_4Click() {
    PresetStep(TextToInt(Edit1.Text()).value);
}
void TForm1::CMD2_8Click() {
    PresetStep(TextToInt(Edit2.Text()).value);
}
void TForm1::Cmd4_16Click() {
    PresetStep(TextToInt(Edit3.Text()).value);
}
void TForm1::Cmd10_40Click() {
    PresetStep(TextToInt(Edit4.Text()).value);
}
void TForm1::Cmd25_100Click() {
    PresetStep(TextToInt(Edit5.Text()).value);
}

// The order keeps the range valid at every step and lets only the position
// step retune.
void TForm1::Edit6Change() {
    const std::int32_t value = LimitValue(Edit6);
    if (value > ScrollBar1.Max()) {
        ScrollBar1.SetMax(WrappingSum(value, 1));
    }
    if (value > ScrollBar1.Position()) {
        ScrollBar1.SetPosition(value);
    }
    ScrollBar1.SetMin(value);
}

void TForm1::Edit7Change() {
    const std::int32_t value = LimitValue(Edit7);
    if (value < ScrollBar1.Min()) {
        ScrollBar1.SetMin(WrappingDifference(value, 1));
    }
    if (value < ScrollBar1.Position()) {
        ScrollBar1.SetPosition(value);
    }
    ScrollBar1.SetMax(value);
}

void TForm1::Mux0Click() {
    InputClick(0);
}
void TForm1::Mux1Click() {
    InputClick(1);
}
void TForm1::Mux2Click() {
    InputClick(2);
}
void TForm1::Mux3Click() {
    InputClick(3);
}
void TForm1::Mux4Click() {
    InputClick(4);
}
void TForm1::Mux5Click() {
    InputClick(5);
}
void TForm1::Mux6Click() {
    InputClick(6);
}
void TForm1::Mux7Click() {
    InputClick(7);
}

void TForm1::db0Click() {
    AttenuatorClick(0);
}
void TForm1::db10Click() {
    AttenuatorClick(1);
}
void TForm1::db20Click() {
    AttenuatorClick(2);
}

void TForm1::InputClick(std::int32_t index) {
    tuning_.SelectInput(index, ScrollBar3.Position());
}

void TForm1::AttenuatorClick(std::int32_t index) {
    tuning_.SelectAttenuator(index, ScrollBar3.Position());
}

void TForm1::FlashBinClick() {
    tuning_.UploadImage(tuning::kNonVolatileMemory, *this);
}
void TForm1::RAMbinClick() {
    tuning_.UploadImage(tuning::kWorkingRegisters, *this);
}

std::string TForm1::ChooseImageFile() {
    openDialog_.SetFileName("*.bin");
    // A cancelled dialog still holds the pattern "*.bin", which can be a real
    // file name here: a cancel must not upload whatever happens to be called that.
    if (!openDialog_.Execute()) {
        return {};
    }
    return openDialog_.FileName();
}

void TForm1::ShowProgress(std::int32_t position) {
    ProgressBar1.SetPosition(position);
}

void TForm1::Pause(int milliseconds) {
    if (pause_) {
        pause_(milliseconds);
    }
}

// Each line is applied before the next is read, through the controls' own
// setters, so the handlers apply loaded values exactly as typed ones.
void TForm1::LoadSetup() {
    const std::unique_ptr<SetupSource> source = setupFiles_->OpenForReading(setupFileName_);
    if (!source) {
        return;
    }
    SetupLineReader reader(*source);
    for (Edit* edit : {&Edit6, &Edit7, &Edit1, &Edit2, &Edit3, &Edit4, &Edit5}) {
        edit->SetText(reader.ReadLine());
    }
    for (ScrollBar* bar : {&ScrollBar1, &ScrollBar2, &ScrollBar3}) {
        bar->SetPosition(TextToInt(reader.ReadLine()).value);
    }
}

// The file is replaced only once every byte has reached the disk, and a save
// that cannot be completed is reported rather than passed over.
void TForm1::SaveSetupClick() {
    std::string content;
    for (const Edit* edit : {&Edit6, &Edit7, &Edit1, &Edit2, &Edit3, &Edit4, &Edit5}) {
        content += edit->Text() + "\r\n";
    }
    for (const ScrollBar* bar : {&ScrollBar1, &ScrollBar2, &ScrollBar3}) {
        content += std::to_string(bar->Position()) + "\r\n";
    }
    const std::unique_ptr<SetupSink> sink = setupFiles_->CreateForWriting(setupFileName_);
    sink->Write(content);
    sink->Commit();
}

}  // namespace quendal::ui

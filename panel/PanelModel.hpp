// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/ErrorBox.hpp"
#include "panel/Controls.hpp"
#include "panel/SetupFile.hpp"
#include "tuning/Board.hpp"
#include "tuning/PassRunner.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal::ui {

inline constexpr const char* kSetupFileName = "init.txt";

// The passes of one request from outside the operator's hands: their
// failures go back to it instead of into the operator's box.
struct PassRequest {
    // Failures in the order they came: the handler's, then its passes'.
    std::vector<std::string> errors;
    // Passes submitted and not yet come back.
    int outstanding = 0;
    // Called once, when the last of them has come back.
    std::function<void()> whenDone;

    void Take(const tuning::PassOutcome& outcome);
};

// The tuning window's behaviour, free of any widget: its controls with their
// designed values, its handlers, the creation sequence and the setup file.
// The controls show the board (tuning::Board), which holds the state; the
// handlers change it and send the passes it makes through the device link's
// runner. The Qt window is a view of this object: it forwards operator
// actions through Dispatch and follows the controls through their view listeners.
class PanelModel : public tuning::UploadHost {
    // The board comes before the bars that show it.
    class BoardScroll : public ScrollStore {
    public:
        using Get = const tuning::ScrollRange& (tuning::Board::*)() const;
        using Set = tuning::BoardChange (tuning::Board::*)(const tuning::ScrollRange&);
        BoardScroll(tuning::Board& board, Get get, Set set) : board_(board), get_(get), set_(set) {}
        tuning::ScrollRange Range() const override { return (board_.*get_)(); }
        tuning::RangeChange Change(const tuning::ScrollRange& wanted) override;

    private:
        tuning::Board& board_;
        Get get_;
        Set set_;
    };

    tuning::Board board_;
    BoardScroll tuningScroll_{board_, &tuning::Board::Tuning, &tuning::Board::SetTuning};
    BoardScroll offsetScroll_{board_, &tuning::Board::OffsetRange, &tuning::Board::SetOffset};
    BoardScroll trimScroll_{board_, &tuning::Board::TrimRange, &tuning::Board::SetTrim};

public:
    using PauseFunction = std::function<void(int milliseconds)>;

    using Work = std::function<void()>;
    using IdleScheduler = std::function<void(Work)>;

    PanelModel(tuning::TuningControl& tuning, device::ErrorBox& errorBox,
               OpenFileDialog& openDialog, PauseFunction pause,
               std::string setupFileName = kSetupFileName);
    PanelModel(const PanelModel&) = delete;
    PanelModel& operator=(const PanelModel&) = delete;

    // Runs PanelCreate through the dispatch point: an error ends the creation
    // sequence and is shown; the window opens all the same.
    void Create();

    // The one dispatch point: runs a handler; an error raised in it stops it and
    // is shown in the error box (with a full stop appended where the text's last
    // character sorts after "."). Nothing escapes. False when an error was raised.
    bool Dispatch(const std::function<void()>& handler);

    // True while a handler runs, including the time its error boxes are open.
    bool Busy() const { return dispatchDepth_ > 0; }
    // Runs `work` at once when no handler runs; otherwise, and behind work
    // already waiting, once the running handler has ended. Work that arrives
    // from outside the operator's hands comes in here, so that it never runs
    // nested inside a handler. `work` must not throw.
    void WhenIdle(Work work);
    // How many pieces of work wait for the running handler to end.
    std::size_t WaitingWork() const { return idleWork_.size(); }
    // How waiting work is started once a handler has ended: the event loop
    // posts it; without a scheduler it runs straight after the handler.
    void SetIdleScheduler(IdleScheduler scheduler) { idleScheduler_ = std::move(scheduler); }
    // Called after each outermost handler has ended, whatever it changed.
    [[nodiscard]] Subscription SubscribeHandlerEnd(ListenerList::Listener listener) {
        return handlerEndListeners_.Subscribe(std::move(listener));
    }

    // What a preset button does with its value: the dial frequency in kHz.
    void PresetStep(std::int32_t dial);
    // What the input ("In1".."In8": 0..7) and attenuator ("0 dB".."-20 dB":
    // 0..2) buttons do.
    void InputClick(std::int32_t index);
    void AttenuatorClick(std::int32_t index);
    std::int32_t SelectedInput() const { return board_.Input(); }
    std::int32_t SelectedAttenuator() const { return board_.Attenuator(); }
    const tuning::Board& Board() const { return board_; }

    // The board to `position` itself, as a receiver that finishes the tuning
    // in its own signal processing asks: a limit that has to give way shows
    // the position in its edit, as the board's change, without the limit's
    // handler; the tuning bar and the dial follow; one pass if it moved.
    void TuneBoardTo(std::int32_t position);

    // Where passes run: at once inside the handler (the default), or on the
    // device link's worker. The runner must outlive the window.
    void RunPassesOn(tuning::PassRunner& runner) { runner_ = &runner; }
    // Waits until every pass submitted has come back, its failures handed on
    // (the operator's shown in their boxes).
    void FlushPasses() { runner_->Flush(); }
    // Called once a pass has gone to the adapter (with the worker: when its
    // outcome has come back to this thread).
    [[nodiscard]] Subscription SubscribePassSent(ListenerList::Listener listener) {
        return passSentListeners_.Subscribe(std::move(listener));
    }

    // While it lives, the passes the handlers make belong to `request`.
    class RequestScope {
    public:
        RequestScope(PanelModel& form, std::shared_ptr<PassRequest> request)
            : form_(form), previous_(std::exchange(form.request_, std::move(request))) {}
        ~RequestScope() { form_.request_ = std::move(previous_); }
        RequestScope(const RequestScope&) = delete;
        RequestScope& operator=(const RequestScope&) = delete;

    private:
        PanelModel& form_;
        std::shared_ptr<PassRequest> previous_;
    };

    // Handlers, named control plus event. The input buttons are numbered as
    // their captions, In1..In8; the attenuator buttons by their dB.
    void PanelCreate();
    void TuningBarChange();
    void OffsetBarChange();
    void TrimBarChange();
    void Preset1Click();
    void Preset2Click();
    void Preset3Click();
    void Preset4Click();
    void Preset5Click();
    void LowerLimitChange();
    void UpperLimitChange();
    void Input1Click();
    void Input2Click();
    void Input3Click();
    void Input4Click();
    void Input5Click();
    void Input6Click();
    void Input7Click();
    void Input8Click();
    void Attenuator0dBClick();
    void Attenuator10dBClick();
    void Attenuator20dBClick();
    void UploadEepromClick();
    void UploadRamClick();
    void SaveSetupClick();

    void Retune();
    void LoadSetup();

    // Where the setup file is opened and created; the disk unless replaced.
    // The files object must outlive the window.
    void UseSetupFiles(SetupFiles& files) { setupFiles_ = &files; }

    // UploadHost: the open-file dialog, the progress bar and the pause.
    std::string ChooseImageFile() override;
    void ShowProgress(std::int32_t position) override;
    void Pause(int milliseconds) override;

    // Controls that hold state, with their designed values. Their widgets keep
    // the designed object names, which automation finds them by.
    Label Freq{"250 kHz"};
    Label Offset{"12"};
    Label OffsetTitle{"Offset"};  // "Label7"
    Label Xtal{"Xtal"};
    ScrollBar TuningBar{tuningScroll_};        // "ScrollBar1"
    ScrollBar OffsetBar{offsetScroll_};        // "ScrollBar2"
    ScrollBar TrimBar{trimScroll_};            // "ScrollBar3"
    ProgressBar UploadProgressBar{0, 256, 0};  // "ProgressBar1"
    Edit Preset1Edit{"549"};                   // "Edit1"
    Edit Preset2Edit{"3995"};                  // "Edit2"
    Edit Preset3Edit{"6075"};                  // "Edit3"
    Edit Preset4Edit{"6095"};                  // "Edit4"
    Edit Preset5Edit{"15440"};                 // "Edit5"
    Edit LowerLimitEdit{"30"};                 // "Edit6"
    Edit UpperLimitEdit{"30000"};              // "Edit7"

private:
    // The operator's error boxes in the order of what caused them: a pass's
    // failures come back later than the handler that made it ran, so each
    // pass holds its place until it has come back.
    struct BoxSlot {
        std::uint64_t id;
        bool ready = false;
        std::vector<std::string> messages;
    };

    void AttachHandlers();
    void RunIdleWork();
    void ScheduleIdleWork();
    void Upload(std::uint8_t target);
    // `replaceable`: a retune or trim pass, which a later one may stand for.
    void SendPass(const tuning::ProgrammingPass& pass, bool replaceable);
    void Submit(tuning::PassJob job);
    std::uint64_t ReserveBoxes();
    void FillBoxes(std::uint64_t slot, std::vector<std::string> messages);
    void ShowInOrder(const std::string& message);
    void ShowWaitingBoxes();

    tuning::ImmediatePassRunner immediate_;
    tuning::PassRunner* runner_ = &immediate_;
    std::shared_ptr<PassRequest> request_;
    bool starting_ = false;
    std::deque<BoxSlot> boxSlots_;
    std::uint64_t nextBoxSlot_ = 0;
    bool showingBoxes_ = false;
    ListenerList passSentListeners_;
    device::ErrorBox& errorBox_;
    OpenFileDialog& openDialog_;
    PauseFunction pause_;
    std::string setupFileName_;
    DiskSetupFiles diskFiles_;
    SetupFiles* setupFiles_ = &diskFiles_;
    int dispatchDepth_ = 0;
    std::deque<Work> idleWork_;
    bool idleRunScheduled_ = false;
    IdleScheduler idleScheduler_;
    ListenerList handlerEndListeners_;
};

// The error box's text for an error raised in a handler.
std::string HandlerErrorMessage(const std::string& what);

}  // namespace quendal::ui

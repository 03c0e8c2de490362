#pragma once

#include <memory>

#include "device/Driver.hpp"
#include "device/ErrorBox.hpp"
#include "panel/PanelController.hpp"
#include "panel/PanelModel.hpp"
#include "tuning/DeviceWorker.hpp"
#include "tuning/TuningControl.hpp"
#include "ui/TuningWindow.hpp"

namespace quendal::ui {

// Holds the thread without taking any event, so no operator input can start a
// handler in the middle of an upload.
void BlockingPause(int milliseconds);

// The whole program below the event loop: the receiver link, the window's
// model, its controller for everything beside the window, and its view, wired
// together. Work waiting for a handler to end is posted to the event loop. Tests hand in their own
// driver, error box, dialog and pause.
class TuningPanel {
public:
    TuningPanel(device::Driver& driver, device::ErrorBox& errorBox, OpenFileDialog& openDialog,
                PanelModel::PauseFunction pause = BlockingPause);

    // From now on the passes run on the device link's own thread, as the
    // program runs them; by default they run inside the handlers.
    void RunPassesOnDeviceThread();

    // The creation sequence runs while the window is hidden, so that its passes
    // and any error boxes come first; then the window is shown.
    void Start();

    tuning::ReceiverLink link;
    PanelModel form;
    PanelController controller;
    TuningWindow window;

private:
    // Ends first, its last passes sent, while the model and the window it reports to remain.
    std::unique_ptr<tuning::DeviceWorker> worker_;
};

}  // namespace quendal::ui

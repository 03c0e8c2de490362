#include "ui/TuningPanel.hpp"

#include <QMetaObject>
#include <QThread>

namespace quendal::ui {

void BlockingPause(int milliseconds) {
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

TuningPanel::TuningPanel(device::Driver& driver, device::ErrorBox& errorBox,
                         OpenFileDialog& openDialog, PanelModel::PauseFunction pause)
    : link(driver, errorBox),
      form(link.tuning, link.errors, openDialog, std::move(pause)),
      controller(form, link.errors),
      window(form) {
    // Work still queued on the window is dropped if the window is destroyed first.
    form.SetIdleScheduler([this](PanelModel::Work work) {
        QMetaObject::invokeMethod(&window, std::move(work), Qt::QueuedConnection);
    });
}

void TuningPanel::RunPassesOnDeviceThread() {
    worker_ = std::make_unique<tuning::DeviceWorker>(link, [this](std::function<void()> work) {
        QMetaObject::invokeMethod(&window, std::move(work), Qt::QueuedConnection);
    });
    form.RunPassesOn(*worker_);
}

// The start's passes have reached the board, and their error boxes are
// closed, before the window shows: nothing else runs before it.
void TuningPanel::Start() {
    form.Create();
    form.FlushPasses();
    window.show();
}

}  // namespace quendal::ui

/*
 * Builds the receiver link, model, controller and view, later ones referring to earlier ones, then
 * creates the form and shows the window.
 */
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

void TuningPanel::Start() {
    form.Create();
    window.show();
}

}  // namespace quendal::ui

#include "ui/TuningPanel.hpp"

#include <QThread>

namespace quendal::ui {

void BlockingPause(int milliseconds) {
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

TuningPanel::TuningPanel(device::Driver& driver, device::ErrorBox& errorBox,
                         OpenFileDialog& openDialog, TForm1::PauseFunction pause)
    : link(driver, errorBox, [this] { return form.ScrollBar3.Position(); }),
      form(link.tuning, errorBox, openDialog, std::move(pause)),
      window(form) {}

void TuningPanel::Start() {
    form.Create();
    window.show();
}

}  // namespace quendal::ui

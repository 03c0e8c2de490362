#include "ui/MessageErrorBox.hpp"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace quendal::ui {

namespace {

// QDialog centres a box without a parent before QMessageBox sizes it to its
// final layout (in its show event), so the box would sit off centre by the
// difference. This one centres itself again once that layout is done.
class CentredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        const QScreen* shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
        if (shown != nullptr) {
            const QRect frame = frameGeometry();
            move(shown->availableGeometry().center() - frame.center() + frame.topLeft());
        }
    }
};

}  // namespace

void MessageErrorBox::Show(const std::string& message) {
    // No parent: the box stands in the centre of the screen, and it is shown
    // even before the window is (errors while the panel is being created).
    CentredMessageBox box(
        QMessageBox::Critical, QString::fromLatin1(kErrorBoxTitle),
        QString::fromLatin1(message.data(), static_cast<qsizetype>(message.size())),
        QMessageBox::NoButton);
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace quendal::ui

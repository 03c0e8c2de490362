#include "ui/MessageErrorBox.hpp"

#include <QMessageBox>
#include <QPushButton>

namespace quendal::ui {

void MessageErrorBox::Show(const std::string& message) {
    // No parent: Qt then centres the box on the screen, and it is shown even
    // before the window is (errors while the panel is being created).
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kErrorBoxTitle),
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

/*
 * Lets the operator pick one existing file and holds its name as 8-bit text, which Execute
 * preselects in the dialog and replaces on confirmation.
 */
#include "ui/FileDialog.hpp"

#include <QFile>
#include <QFileDialog>

namespace quendal::ui {

FileDialog::FileDialog() = default;
// Defined here because the unique_ptr needs the complete QFileDialog type to delete it.
FileDialog::~FileDialog() = default;

void FileDialog::SetFileName(const std::string& name) {
    fileName_ = name;
}

std::string FileDialog::FileName() const {
    return fileName_;
}

bool FileDialog::Execute() {
    if (!dialog_) {
        dialog_ = std::make_unique<QFileDialog>();
        dialog_->setAcceptMode(QFileDialog::AcceptOpen);
        dialog_->setFileMode(QFileDialog::ExistingFile);
    }
    // File names travel in the system's 8-bit encoding, as the file functions take them.
    dialog_->selectFile(QFile::decodeName(QByteArray::fromStdString(fileName_)));
    const bool confirmed = dialog_->exec() == QDialog::Accepted;
    // Cancelling, or confirming with nothing selected, keeps the earlier name.
    if (confirmed && !dialog_->selectedFiles().isEmpty()) {
        fileName_ = QFile::encodeName(dialog_->selectedFiles().constFirst()).toStdString();
    }
    return confirmed;
}

}  // namespace quendal::ui

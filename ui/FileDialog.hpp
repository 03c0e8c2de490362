#pragma once

#include <memory>
#include <string>

#include "panel/Controls.hpp"

class QFileDialog;

namespace quendal::ui {

// The open-file dialog of the window: a modal QFileDialog that keeps its file
// name (and the folder it was in) from one use to the next.
class FileDialog : public OpenFileDialog {
public:
    FileDialog();
    ~FileDialog() override;
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;

    void SetFileName(const std::string& name) override;
    std::string FileName() const override;
    bool Execute() override;

private:
    std::unique_ptr<QFileDialog> dialog_;
    std::string fileName_;
};

}  // namespace quendal::ui

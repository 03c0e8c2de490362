// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

#include <string>

#include "panel/Controls.hpp"

namespace quendal::win32 {

// The window's open-file dialog: the system's modal one, which keeps its file
// name (and so its folder) from one use to the next.
class OpenImageDialog : public ui::OpenFileDialog {
public:
    void SetOwner(HWND owner) { owner_ = owner; }

    void SetFileName(const std::string& name) override { fileName_ = name; }
    std::string FileName() const override { return fileName_; }
    bool Execute() override;

private:
    HWND owner_ = nullptr;
    std::string fileName_;
    std::wstring folder_;
};

}  // namespace quendal::win32

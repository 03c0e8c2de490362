// SPDX-License-Identifier: GPL-3.0-or-later
#include "win32/OpenImageDialog.hpp"

#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "win32/Latin1Text.hpp"

namespace quendal::win32 {
namespace {

// Shows the system's open dialog, starting from the folder and file name held in the object, and
// stores the choice there. The name is held in the ANSI code page, so it is widened for the dialog
// and narrowed again afterwards.
std::wstring FromAnsiCodePage(const std::string& name) {
    if (name.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), size);
    return wide;
}

}  // namespace

bool OpenImageDialog::Execute() {
    // Room for any path the system allows.
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring shown = FromAnsiCodePage(fileName_);
    // At most 32767 units are copied, so the last one stays zero and ends the string.
    std::copy_n(shown.begin(), std::min(shown.size(), file.size() - 1), file.begin());

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner_;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrInitialDir = folder_.empty() ? nullptr : folder_.c_str();
    // The current folder stays where the setup file is looked up.
    dialog.Flags =
        OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&dialog)) {
        return false;
    }
    const std::wstring chosen(file.data());
    folder_ = chosen.substr(0, dialog.nFileOffset);
    fileName_ = NarrowFileName(chosen);
    return true;
}

}  // namespace quendal::win32

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quendal::testing {

// Answers the modal boxes of one process as the operator would, from a
// thread of its own while the window's thread waits inside them: an error box
// ("Fehler") is read and closed with its OK button; an open-file dialog gets
// the next chosen file name typed in and confirmed, or is cancelled.
class DialogAnswerer {
public:
    explicit DialogAnswerer(DWORD process = GetCurrentProcessId())
        : process_(process), thread_([this] { Watch(); }) {}
    ~DialogAnswerer() {
        stop_ = true;
        thread_.join();
    }
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    // The file the next open-file dialog confirms; nothing: it is cancelled.
    void ChooseFile(std::optional<std::wstring> path) {
        const std::lock_guard lock(mutex_);
        file_ = std::move(path);
    }
    // The error boxes' messages, in the order the boxes came.
    std::vector<std::wstring> ErrorMessages() const {
        const std::lock_guard lock(mutex_);
        return messages_;
    }
    int FileDialogsAnswered() const { return fileDialogs_; }

private:
    static constexpr int kMessageText = 0xFFFF;   // the message box's text
    static constexpr int kFileNameEdit = 0x480;   // edt1 of the open-file dialog
    static constexpr int kFileNameCombo = 0x47C;  // cmb13, its other form

    struct Found {
        DWORD process;
        HWND dialog = nullptr;
    };

    static BOOL CALLBACK Look(HWND window, LPARAM data) {
        auto* found = reinterpret_cast<Found*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t windowClass[16] = {};
        GetClassNameW(window, windowClass, 16);
        if (owner == found->process && IsWindowVisible(window) &&
            std::wstring(windowClass) == L"#32770") {
            found->dialog = window;
            return FALSE;
        }
        return TRUE;
    }

    static std::wstring Text(HWND window) {
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
        return text;
    }

    void Watch() {
        HWND answered = nullptr;
        while (!stop_) {
            Found found{process_};
            EnumWindows(Look, reinterpret_cast<LPARAM>(&found));
            if (found.dialog == nullptr || found.dialog == answered) {
                if (found.dialog == nullptr) {
                    answered = nullptr;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            Answer(found.dialog);
            answered = found.dialog;
        }
    }

    void Answer(HWND dialog) {
        if (Text(dialog) == L"Fehler") {
            {
                const std::lock_guard lock(mutex_);
                messages_.push_back(Text(GetDlgItem(dialog, kMessageText)));
            }
            SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
            return;
        }
        HWND name = GetDlgItem(dialog, kFileNameEdit);
        if (name == nullptr) {
            name = GetDlgItem(dialog, kFileNameCombo);
        }
        if (name == nullptr) {
            return;
        }
        std::optional<std::wstring> file;
        {
            const std::lock_guard lock(mutex_);
            file = file_;
        }
        ++fileDialogs_;
        if (file) {
            SetWindowTextW(name, file->c_str());
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        } else {
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        }
    }

    const DWORD process_;
    mutable std::mutex mutex_;
    std::optional<std::wstring> file_;
    std::vector<std::wstring> messages_;
    std::atomic<int> fileDialogs_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace quendal::testing

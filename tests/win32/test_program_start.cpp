// SPDX-License-Identifier: GPL-3.0-or-later
// The real quendal-sdr.exe started in a folder with each setup file of the
// starts' table: its trace must be the panel's own, byte for byte. The window
// shows only once the start is over, so its appearing ends the wait.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "DialogAnswerer.hpp"
#include "PanelTesting.hpp"
#include "SetupFileStarts.hpp"
#include "WaitUntil.hpp"
#include "win32/PanelControls.hpp"

namespace quendal::win32 {
namespace {

using testing::SetupFileStart;
using ui::panel_testing::ExpectedStartTrace;
using ui::panel_testing::ReadBytes;
using ui::panel_testing::StartTrace;
using ui::panel_testing::TempFolder;
using ui::panel_testing::WriteBytes;

struct WindowOf {
    DWORD process;
    HWND window = nullptr;
};

BOOL CALLBACK LookForPanel(HWND window, LPARAM data) {
    auto* found = reinterpret_cast<WindowOf*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t windowClass[16] = {};
    GetClassNameW(window, windowClass, 16);
    if (owner == found->process && IsWindowVisible(window) &&
        std::wstring(windowClass) == kWindowClass) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

HWND VisiblePanel(DWORD process) {
    WindowOf found{process};
    EnumWindows(LookForPanel, reinterpret_cast<LPARAM>(&found));
    return found.window;
}

class ProgramStart : public ::testing::TestWithParam<SetupFileStart> {};

TEST_P(ProgramStart, TraceMatchesThePanelByteForByte) {
    const SetupFileStart& start = GetParam();
    TempFolder folder;
    if (start.setupFile) {
        WriteBytes(folder.path / ui::kSetupFileName, *start.setupFile);
    }
    const StartTrace expected = ExpectedStartTrace(folder.path);
    ASSERT_EQ(std::count(expected.trace.begin(), expected.trace.end(), '\n'),
              static_cast<std::ptrdiff_t>(start.passes * 5));

    std::wstring command = L"\"" QUENDAL_SDR_PROGRAM L"\" --adapter sim --trace t.txt";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION program{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder.path.wstring().c_str(), &startup, &program))
        << GetLastError();
    HWND panel = nullptr;
    std::size_t boxes = 0;
    {
        // A start that ends in an error box shows the box first; the operator closes it.
        testing::DialogAnswerer answerer(program.dwProcessId);
        EXPECT_TRUE(
            testing::WaitUntil([&] { return (panel = VisiblePanel(program.dwProcessId)); }));
        boxes = answerer.ErrorMessages().size();
    }
    EXPECT_EQ(boxes, expected.endsInErrorBox ? 1u : 0u);
    const std::string trace = ReadBytes(folder.path / "t.txt");
    if (panel != nullptr) {
        PostMessageW(panel, WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(WaitForSingleObject(program.hProcess, 60000), WAIT_OBJECT_0);
    DWORD status = 1;
    GetExitCodeProcess(program.hProcess, &status);
    EXPECT_EQ(status, 0u);
    CloseHandle(program.hThread);
    CloseHandle(program.hProcess);
    EXPECT_EQ(trace, expected.trace);
    // Closing sent nothing more.
    EXPECT_EQ(ReadBytes(folder.path / "t.txt"), expected.trace);
}

INSTANTIATE_TEST_SUITE_P(SetupFiles, ProgramStart, ::testing::ValuesIn(testing::kSetupFileStarts),
                         [](const ::testing::TestParamInfo<SetupFileStart>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace quendal::win32

// SPDX-License-Identifier: GPL-3.0-or-later
// The real quendal-sdr.exe started in a folder with each setup file of the
// starts' table: its trace must be the Linux window's committed one and the
// panel's own, byte for byte. The window
// shows only once the start is over, so its appearing ends the wait.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ActionSequences.hpp"
#include "DialogAnswerer.hpp"
#include "PanelTesting.hpp"
#include "PanelWindowOf.hpp"
#include "SetupFileStarts.hpp"
#include "WaitUntil.hpp"
#include "device/d2xx/D2xxDriver.hpp"
#include "win32/Latin1Text.hpp"
#include "win32/PanelControls.hpp"

namespace quendal::win32 {
namespace {

using testing::SetupFileStart;
using ui::panel_testing::ExpectedStartTrace;
using ui::panel_testing::ReadBytes;
using ui::panel_testing::StartTrace;
using ui::panel_testing::TempFolder;
using ui::panel_testing::WriteBytes;

// Wine sees the build machine's files on drive Z:.
std::wstring OnDriveZ(const std::string& path) {
    std::wstring windows = L"Z:";
    for (const char character : path) {
        windows.push_back(character == '/' ? L'\\' : static_cast<wchar_t>(character));
    }
    return windows;
}

struct ProgramRun {
    std::string trace;
    std::vector<std::wstring> boxes;
    bool windowShown = false;
    DWORD status = 1;
};

// Starts quendal-sdr.exe in `folder` with `arguments` and `--trace t.txt`, closes
// every error box, waits for the window (which shows once the start is over)
// and closes it.
ProgramRun RunProgram(const std::filesystem::path& folder, const std::wstring& arguments) {
    std::wstring command =
        L"\"" + OnDriveZ(QUENDAL_SDR_PROGRAM) + L"\" " + arguments + L" --trace t.txt";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION program{};
    ProgramRun run;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.wstring().c_str(), &startup, &program)) {
        ADD_FAILURE() << "cannot start the program: " << GetLastError();
        return run;
    }
    HWND panel = nullptr;
    {
        testing::DialogAnswerer answerer(program.dwProcessId);
        run.windowShown = testing::WaitUntil(
            [&] { return (panel = testing::VisiblePanelOf(program.dwProcessId)); });
        run.boxes = answerer.ErrorMessages();
    }
    run.trace = ReadBytes(folder / "t.txt");
    if (panel != nullptr) {
        PostMessageW(panel, WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(WaitForSingleObject(program.hProcess, 60000), WAIT_OBJECT_0);
    GetExitCodeProcess(program.hProcess, &run.status);
    CloseHandle(program.hThread);
    CloseHandle(program.hProcess);
    // Closing sent nothing more.
    EXPECT_EQ(ReadBytes(folder / "t.txt"), run.trace);
    return run;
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

    const ProgramRun run = RunProgram(folder.path, L"--adapter sim");
    EXPECT_TRUE(run.windowShown);
    EXPECT_EQ(run.boxes.size(), expected.endsInErrorBox ? 1u : 0u);
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(run.trace, expected.trace);
    const std::filesystem::path committed =
        testing::StartTraceFile(testing::SourceTreePath(QUENDAL_WINDOW_SEQUENCES), start.name);
    ASSERT_TRUE(std::filesystem::exists(committed)) << committed;
    EXPECT_EQ(testing::TraceDifference(testing::WithLinuxLineEnds(run.trace), ReadBytes(committed)),
              "")
        << committed;
}

// Sets an environment variable for the programs this test starts.
class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedEnvironment() { SetEnvironmentVariableW(name_, nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const wchar_t* name_;
};

// Without --adapter the program goes through the adapter maker's D2XX library,
// loaded at run time: here a stand-in that records each call it gets.
TEST(ProgramOnD2xx, SendsTheStartsPassesThroughTheLibrary) {
    TempFolder folder;
    const ScopedEnvironment library(L"QUENDAL_D2XX_LIBRARY", OnDriveZ(STAND_IN_D2XX));
    const ScopedEnvironment log(L"STAND_IN_D2XX_LOG", (folder.path / "d2xx.txt").wstring());
    const StartTrace expected = ExpectedStartTrace(folder.path);

    const ProgramRun run = RunProgram(folder.path, L"");
    EXPECT_TRUE(run.windowShown);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(run.trace, expected.trace);
    // The stand-in writes its record as a text file: lines end in CR LF here.
    std::string calls = ReadBytes(folder.path / "d2xx.txt");
    std::erase(calls, '\r');
    std::string pass;
    for (const char* line : {"FT_Open 0\n", "FT_SetBitMode adapter FF 01\n",
                             "FT_SetBaudRate adapter 38400\n", "FT_Write adapter 317 "}) {
        pass += line;
    }
    ASSERT_EQ(std::count(calls.begin(), calls.end(), '\n'), 10);
    EXPECT_EQ(calls.rfind(pass, 0), 0u) << calls;
    EXPECT_NE(calls.find("FT_Close adapter\n" + pass), std::string::npos) << calls;
}

// Without the library every call of a pass fails in a box of its own, the
// window opens all the same, and the boxes are those of the panel's own run.
TEST(ProgramOnD2xx, ShowsEveryFailedCallWithoutTheLibrary) {
    TempFolder folder;
    const std::string missing = (folder.path / "missing" / "FTD2XX.DLL").string();
    const ScopedEnvironment library(L"QUENDAL_D2XX_LIBRARY", FromLatin1(missing));

    std::ostringstream diagnostics;
    device::D2xxDriver driver(missing, diagnostics);
    ui::panel_testing::RecordingErrorBox box;
    ui::panel_testing::FakeOpenDialog dialog;
    tuning::ReceiverLink link(driver, box);
    ui::PanelModel form(link.tuning, box, dialog, nullptr,
                        (folder.path / ui::kSetupFileName).string());
    form.Create();
    ASSERT_FALSE(box.messages.empty());
    std::vector<std::wstring> expectedBoxes;
    for (const std::string& message : box.messages) {
        expectedBoxes.push_back(FromLatin1(message));
    }

    const ProgramRun run = RunProgram(folder.path, L"--adapter d2xx");
    EXPECT_TRUE(run.windowShown);
    EXPECT_EQ(run.boxes, expectedBoxes);
    EXPECT_EQ(run.status, 0u);
}

INSTANTIATE_TEST_SUITE_P(SetupFiles, ProgramStart, ::testing::ValuesIn(testing::kSetupFileStarts),
                         [](const ::testing::TestParamInfo<SetupFileStart>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace quendal::win32

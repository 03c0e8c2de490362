// SPDX-License-Identifier: GPL-3.0-or-later
// Starts quendal-sdr.exe on the simulated board in the current folder, waits
// for its window and saves what the screen shows of it, frame included, as
// a 24-bit BMP: the README's screenshot of the Windows window.
// Usage: window_picture PROGRAM OUT.bmp

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "PanelWindowOf.hpp"
#include "WaitUntil.hpp"

namespace {

bool SaveBmp(const char* path, HDC screen, const RECT& area) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as BMP files keep their rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HDC memory = CreateCompatibleDC(screen);
    const HGDIOBJ previous = SelectObject(memory, picture);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    GdiFlush();
    const DWORD rowBytes = static_cast<DWORD>((width * 3 + 3) & ~3);
    const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + imageBytes;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
    out.write(static_cast<const char*>(bits), imageBytes);
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(picture);
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_picture PROGRAM OUT.bmp\n");
        return 2;
    }
    std::string command = std::string("\"") + argv[1] + "\" --adapter sim";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION program{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &program)) {
        std::fprintf(stderr, "cannot start %s\n", argv[1]);
        return 1;
    }
    HWND panel = nullptr;
    const bool shown = quendal::testing::WaitUntil(
        [&] { return (panel = quendal::testing::VisiblePanelOf(program.dwProcessId)) != nullptr; });
    bool saved = false;
    if (shown) {
        // Painted through before the picture is taken: WM_PAINT is sent, not queued.
        RedrawWindow(panel, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
        RECT area{};
        GetWindowRect(panel, &area);
        const HDC screen = GetDC(nullptr);
        saved = SaveBmp(argv[2], screen, area);
        ReleaseDC(nullptr, screen);
        PostMessageW(panel, WM_CLOSE, 0, 0);
    }
    WaitForSingleObject(program.hProcess, 60000);
    CloseHandle(program.hThread);
    CloseHandle(program.hProcess);
    return shown && saved ? 0 : 1;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry of the tuning panel on Windows: chooses the adapter backend,
// builds the panel, runs its creation sequence while the window is hidden,
// then shows the window and runs the event loop. One thread: every pass runs
// inside its handler.

#include <windows.h>

#include <CLI/CLI.hpp>
#include <exception>
#include <optional>
#include <sstream>
#include <string>

#include "device/AdapterRegistry.hpp"
#include "panel/PanelModel.hpp"
#include "tuning/TuningControl.hpp"
#include "win32/Latin1Text.hpp"
#include "win32/MessageErrorBox.hpp"
#include "win32/OpenImageDialog.hpp"
#include "win32/TuningWindow.hpp"

namespace {

constexpr int kUsageError = 2;
constexpr int kStartFailure = 1;
constexpr const char* kProgramName = "quendal-sdr";

// Started from a console or with its output redirected, the program writes
// there; started from the desktop it has no output, and a box shows the text.
void Tell(const std::string& text, bool isError) {
    const HANDLE output = GetStdHandle(isError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (output != nullptr && output != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        if (WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
            return;
        }
    }
    MessageBoxW(nullptr, quendal::win32::FromLatin1(text).c_str(),
                quendal::win32::FromLatin1(kProgramName).c_str(),
                MB_OK | (isError ? MB_ICONERROR : MB_ICONINFORMATION));
}

std::string Joined(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) {
        joined += (joined.empty() ? "" : ", ") + name;
    }
    return joined;
}

}  // namespace

int QuendalSDR(int argc, char* argv[]) {
    const quendal::device::AdapterRegistry registry = quendal::device::BuiltinAdapters();
    const std::string known = Joined(registry.Names());

    CLI::App options("Quendal SDR tuning panel.", kProgramName);
    std::string adapterName = quendal::device::DefaultAdapterName();
    std::optional<std::string> tracePath;
    options
        .add_option("--adapter", adapterName,
                    "Adapter backend: " + known + " (default: " + adapterName + ").")
        ->option_text("NAME");
    options.add_option("--trace", tracePath, "Append every adapter call to FILE.")
        ->option_text("FILE");
    options.set_version_flag("--version", std::string(kProgramName) + " " + QUENDAL_VERSION);
    try {
        options.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = options.exit(error, out, err);
        Tell(out.str(), false);
        Tell(err.str(), true);
        return status == 0 ? 0 : kUsageError;
    }
    if (!registry.Contains(adapterName)) {
        Tell(std::string(kProgramName) + ": unknown adapter \"" + adapterName +
                 "\"; known adapters: " + known + "\n",
             true);
        return kUsageError;
    }

    quendal::device::OpenedAdapter adapter;
    try {
        adapter = quendal::device::MakeAdapter(registry, adapterName, tracePath);
    } catch (const std::exception& error) {
        Tell(std::string(kProgramName) + ": " + error.what() + "\n", true);
        return kStartFailure;
    }

    quendal::win32::MessageErrorBox errorBox;
    quendal::win32::OpenImageDialog openDialog;
    quendal::tuning::ReceiverLink link(*adapter.driver, errorBox);
    // The pause holds the thread and takes no message, so no operator input
    // can start a handler in the middle of an upload.
    quendal::ui::PanelModel form(link.tuning, link.errors, openDialog,
                                 [](int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); });
    quendal::win32::TuningWindow window(form);
    openDialog.SetOwner(window.Handle());
    // The start's passes and any of their error boxes come before the window shows.
    form.Create();
    window.Show();
    // Closing the window ends the program; nothing is sent or saved on the way out.
    return window.Run();
}

int main(int argc, char* argv[]) {
    return QuendalSDR(argc, argv);
}

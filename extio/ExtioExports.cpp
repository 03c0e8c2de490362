// SPDX-License-Identifier: GPL-3.0-or-later
// The library's C exports, as ExtIO hosts look them up by name. One session
// serves the host; its lock is let go before the host's callback runs, so that
// the host may call back in (it reads the LO again on "LO changed").

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "device/AdapterRegistry.hpp"
#include "extio/ExtioApi.hpp"
#include "extio/ExtioSession.hpp"

#ifdef _WIN32
#include <windows.h>
#define QUENDAL_EXTIO_EXPORT extern "C"
#else
#define QUENDAL_EXTIO_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using quendal::extio::ExtioSession;
using quendal::extio::HostNotices;
namespace api = quendal::extio::api;

// A host has no place for our messages: they go where a Windows program's
// diagnostics go (a debugger, DebugView), elsewhere to stderr.
void ReportToHost(const std::string& message) {
    const std::string line = "ExtIO_Quendal: " + message + "\n";
#ifdef _WIN32
    OutputDebugStringA(line.c_str());
#else
    std::cerr << line;
#endif
}

struct Library {
    std::mutex mutex;
    ExtioSession session{quendal::device::BuiltinAdapters(), ReportToHost};
    api::Callback callback = nullptr;
};

Library& TheLibrary() {
    static Library library;
    return library;
}

// The trace of every adapter call, for finding out what a host made the board do.
std::optional<std::string> TracePath() {
    const char* path = std::getenv("QUENDAL_EXTIO_TRACE");
    if (path == nullptr || *path == '\0') {
        return std::nullopt;
    }
    return std::string(path);
}

// Runs `work` on the session under the lock, then tells the host what changed.
// No exception reaches the host: it gets `failed` and the reason is reported.
template <typename Result, typename Work>
Result WithSession(Result failed, Work work) {
    Library& library = TheLibrary();
    HostNotices notices;
    Result result = failed;
    api::Callback callback = nullptr;
    try {
        const std::lock_guard lock(library.mutex);
        result = work(library.session, notices);
        callback = library.callback;
    } catch (const std::exception& error) {
        ReportToHost(error.what());
        return failed;
    } catch (...) {
        ReportToHost("unexpected failure");
        return failed;
    }
    if (callback != nullptr) {
        if (notices.loChanged) {
            callback(-1, api::kLoChanged, 0.0f, nullptr);
        }
        if (notices.attenuatorChanged) {
            callback(-1, api::kAttenuatorChanged, 0.0f, nullptr);
        }
    }
    return result;
}

// Copies `text` into a host's buffer of `size` characters, cut to fit.
void CopyOut(char* buffer, int size, const std::string& text) {
    if (buffer != nullptr) {
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text.c_str());
    }
}

}  // namespace

QUENDAL_EXTIO_EXPORT bool QUENDAL_EXTIO_CALL InitHW(char* name, char* model, int& hardwareType) {
    CopyOut(name, api::kNameSize, "Quendal SDR");
    CopyOut(model, api::kNameSize, "Quendal board");
    hardwareType = api::kSoundCardHardware;
    return WithSession(false, [](ExtioSession&, HostNotices&) { return true; });
}

QUENDAL_EXTIO_EXPORT bool QUENDAL_EXTIO_CALL OpenHW() {
    return WithSession(
        false, [](ExtioSession& session, HostNotices&) { return session.Open(TracePath()); });
}

QUENDAL_EXTIO_EXPORT int QUENDAL_EXTIO_CALL StartHW64(std::int64_t loHz) {
    // The host reads the sound card itself: no samples come through the callback.
    return WithSession(-1, [loHz](ExtioSession& session, HostNotices& notices) {
        return session.Start(loHz, notices) ? 0 : -1;
    });
}

QUENDAL_EXTIO_EXPORT int QUENDAL_EXTIO_CALL StartHW(long loHz) {
    return StartHW64(loHz);
}

// The host stops reading its sound card; the board keeps its tuning.
QUENDAL_EXTIO_EXPORT void QUENDAL_EXTIO_CALL StopHW() {}

QUENDAL_EXTIO_EXPORT void QUENDAL_EXTIO_CALL CloseHW() {
    WithSession(false, [](ExtioSession& session, HostNotices&) {
        session.Close();
        return true;
    });
}

QUENDAL_EXTIO_EXPORT std::int64_t QUENDAL_EXTIO_CALL SetHWLO64(std::int64_t loHz) {
    return WithSession(std::int64_t{0}, [loHz](ExtioSession& session, HostNotices& notices) {
        return session.SetLo(loHz, notices);
    });
}

QUENDAL_EXTIO_EXPORT int QUENDAL_EXTIO_CALL SetHWLO(long loHz) {
    return static_cast<int>(SetHWLO64(loHz));
}

QUENDAL_EXTIO_EXPORT std::int64_t QUENDAL_EXTIO_CALL GetHWLO64() {
    return WithSession(std::int64_t{0},
                       [](ExtioSession& session, HostNotices&) { return session.Lo(); });
}

QUENDAL_EXTIO_EXPORT long QUENDAL_EXTIO_CALL GetHWLO() {
    return static_cast<long>(GetHWLO64());
}

QUENDAL_EXTIO_EXPORT int QUENDAL_EXTIO_CALL GetStatus() {
    return WithSession(quendal::extio::kStatusAdapterFailed,
                       [](ExtioSession& session, HostNotices&) { return session.Status(); });
}

QUENDAL_EXTIO_EXPORT void QUENDAL_EXTIO_CALL SetCallback(api::Callback callback) {
    Library& library = TheLibrary();
    const std::lock_guard lock(library.mutex);
    library.callback = callback;
}

QUENDAL_EXTIO_EXPORT int QUENDAL_EXTIO_CALL GetAttenuators(int index, float* attenuation) {
    const std::optional<float> decibels = ExtioSession::AttenuatorDecibels(index);
    if (!decibels || attenuation == nullptr) {
        return -1;
    }
    *attenuation = *decibels;
    return 0;
}

QUENDAL_EXTIO_EXPORT int QUENDAL_EXTIO_CALL GetActualAttIdx() {
    return WithSession(
        -1, [](ExtioSession& session, HostNotices&) { return session.AttenuatorIndex(); });
}

QUENDAL_EXTIO_EXPORT int QUENDAL_EXTIO_CALL SetAttenuator(int index) {
    return WithSession(-1, [index](ExtioSession& session, HostNotices& notices) {
        return session.SetAttenuator(index, notices) ? 0 : -1;
    });
}

QUENDAL_EXTIO_EXPORT int QUENDAL_EXTIO_CALL ExtIoGetSetting(int index, char* description,
                                                            char* value) {
    return WithSession(-1, [index, description, value](ExtioSession& session, HostNotices&) {
        const auto setting = session.Setting(index);
        if (!setting) {
            return -1;
        }
        CopyOut(description, api::kSettingTextSize, setting->description);
        CopyOut(value, api::kSettingTextSize, setting->value);
        return 0;
    });
}

QUENDAL_EXTIO_EXPORT void QUENDAL_EXTIO_CALL ExtIoSetSetting(int index, const char* value) {
    // Hosts end the stored settings with index -1 and no value.
    if (index < 0 || value == nullptr) {
        return;
    }
    WithSession(false, [index, value](ExtioSession& session, HostNotices&) {
        return session.ChangeSetting(index, value);
    });
}

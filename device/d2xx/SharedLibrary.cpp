/*
 * Owns one handle to a library loaded at run time, through the Windows loader or dlopen. Load
 * returns an empty object and fills in the error text on failure, and Symbol looks up addresses in
 * a loaded one. Moving passes the handle on and empties the source, so each successful load is
 * undone once, by the last owner.
 */
#include "device/d2xx/SharedLibrary.hpp"

#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace quendal::device {

namespace {

#ifdef _WIN32
std::string LastWindowsError() {
    // Read first, since the calls that follow can overwrite the thread's last error.
    const DWORD code = GetLastError();
    char* text = nullptr;
    // With ALLOCATE_BUFFER the function allocates the text and stores its address through this
    // argument, hence the cast of a pointer to a pointer. LocalFree below releases it.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = "error " + std::to_string(code);
    if (length > 0 && text != nullptr) {
        message.append(": ").append(text, length);
        // System messages end in a line break, which would split the caller's diagnostic. If no
        // text was found, only "error" and the number remain.
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
            message.pop_back();
        }
    }
    LocalFree(text);
    return message;
}
#endif

void Unload(void* handle) {
    if (handle == nullptr) {
        return;
    }
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

}  // namespace

SharedLibrary::~SharedLibrary() {
    Unload(handle_);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    // Without this test a self-move would unload the library and then keep its dead handle.
    if (this != &other) {
        Unload(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

SharedLibrary SharedLibrary::Load(const std::string& path, std::string& error) {
#ifdef _WIN32
    HMODULE handle = LoadLibraryA(path.c_str());
    if (handle == nullptr) {
        error = LastWindowsError();
        return SharedLibrary();
    }
    return SharedLibrary(reinterpret_cast<void*>(handle));
#else
    // RTLD_NOW resolves the library's undefined symbols here, so a missing one fails the load
    // instead of a later call. RTLD_LOCAL keeps its names from being used to resolve libraries
    // loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        // dlerror can return null, from which a std::string must not be built.
        error = text != nullptr ? text : "unknown error";
        return SharedLibrary();
    }
    return SharedLibrary(handle);
#endif
}

void* SharedLibrary::Symbol(const char* name) const {
    // On Linux a null handle would make dlsym search the whole program, so an empty object has to
    // answer null itself.
    if (handle_ == nullptr) {
        return nullptr;
    }
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

}  // namespace quendal::device

/*
 * Loads the D2XX library at the first Open, fetches five functions from it and forwards each
 * driver call to the matching one. The library and its function pointers are stored together and
 * only when all five were found, so a loaded library_ means that every pointer can be called. The
 * other methods test just that and never load anything themselves. Statuses from the library are
 * returned unchanged.
 */
#include "device/d2xx/D2xxDriver.hpp"

#include <cstdlib>
#include <ostream>
#include <utility>

namespace quendal::device {

namespace {

// DriverHandle is an integer wide enough for a pointer, so this undoes the cast made in Open and
// gives back the library's own handle.
d2xx::Handle ToLibraryHandle(DriverHandle handle) {
    return reinterpret_cast<d2xx::Handle>(handle);
}

// Function is deduced from the member passed in, so the looked-up address takes that member's
// signature. A missing name stores null and returns false.
template <typename Function>
bool Fetch(const SharedLibrary& library, const char* name, Function& function) {
    // Function pointers and object pointers have the same size on every platform
    // that can load a shared library at run time.
    function = reinterpret_cast<Function>(library.Symbol(name));
    return function != nullptr;
}

}  // namespace

const char* DefaultD2xxLibrary() {
#if defined(_WIN32)
    return "FTD2XX.DLL";
#elif defined(__APPLE__)
    return "libftd2xx.dylib";
#else
    return "libftd2xx.so";
#endif
}

std::string D2xxLibraryFromEnvironment() {
    const char* path = std::getenv("QUENDAL_D2XX_LIBRARY");
    // A variable that is set but empty counts as unset. The text is copied because later changes
    // to the environment may invalidate the pointer from getenv.
    return path != nullptr && *path != '\0' ? std::string(path) : std::string(DefaultD2xxLibrary());
}

D2xxDriver::D2xxDriver(std::string libraryPath, std::ostream& diagnostics)
    : libraryPath_(std::move(libraryPath)), diagnostics_(diagnostics) {}

std::string D2xxDriver::WhereLookedFor() const {
    // A name with a separator is reported as a path, such as "/opt/lib/libftd2xx.so"; a bare
    // "libftd2xx.so" gets the list of searched folders below.
    if (libraryPath_.find_first_of("/\\") != std::string::npos) {
        return "at that path";
    }
#if defined(_WIN32)
    return "in the program's folder, the Windows system folders and the folders on PATH";
#elif defined(__APPLE__)
    return "along DYLD_LIBRARY_PATH and in the system's library folders";
#else
    return "along LD_LIBRARY_PATH, in the dynamic linker's cache and in /lib and /usr/lib";
#endif
}

bool D2xxDriver::EnsureLoaded() {
    if (loadTried_) {
        return library_.IsLoaded();
    }
    // Set before the attempt, so a failure is final for this object: later opens return false
    // without a new load or a repeated message. Trying again takes a new driver.
    loadTried_ = true;
    std::string error;
    SharedLibrary library = SharedLibrary::Load(libraryPath_, error);
    if (!library.IsLoaded()) {
        diagnostics_ << "d2xx: cannot load the adapter maker's D2XX library " << libraryPath_
                     << ", looked for " << WhereLookedFor() << ": " << error
                     << "\nd2xx: install the D2XX driver, or set QUENDAL_D2XX_LIBRARY to the "
                        "library's full path\n";
        return false;
    }
    Functions functions;
    // All five lookups run before any is judged, so the loop below can name every missing function
    // in one go.
    const std::pair<const char*, bool> fetched[] = {
        {"FT_Open", Fetch(library, "FT_Open", functions.open)},
        {"FT_SetBitMode", Fetch(library, "FT_SetBitMode", functions.setBitMode)},
        {"FT_SetBaudRate", Fetch(library, "FT_SetBaudRate", functions.setBaudRate)},
        {"FT_Write", Fetch(library, "FT_Write", functions.write)},
        {"FT_Close", Fetch(library, "FT_Close", functions.close)},
    };
    bool complete = true;
    for (const auto& [name, found] : fetched) {
        if (!found) {
            diagnostics_ << "d2xx: " << libraryPath_ << " has no function " << name
                         << "; it is not a usable D2XX library\n";
            complete = false;
        }
    }
    // Returning here destroys the local library and unloads it; the members were not touched, so
    // no pointer into it remains.
    if (!complete) {
        return false;
    }
    // Moving the library into the member keeps it loaded after this function ends. The pointers
    // are valid only as long as it stays so.
    library_ = std::move(library);
    functions_ = functions;
    return true;
}

DriverStatus D2xxDriver::Open(std::int32_t index, DriverHandle* handle) {
    if (!EnsureLoaded()) {
        *handle = 0;
        return status::kDeviceNotFound;
    }
    // Starts as null, so a failed open that leaves it alone hands back handle 0.
    d2xx::Handle opened = nullptr;
    const DriverStatus result = functions_.open(index, &opened);
    *handle = reinterpret_cast<DriverHandle>(opened);
    return result;
}

DriverStatus D2xxDriver::SetBitMode(DriverHandle handle, std::uint8_t mask, std::uint8_t mode) {
    // Covers a call before the first Open as well as a failed load; in both cases the function
    // pointers are still null.
    if (!library_.IsLoaded()) {
        return status::kInvalidHandle;
    }
    return functions_.setBitMode(ToLibraryHandle(handle), mask, mode);
}

DriverStatus D2xxDriver::SetBaudRate(DriverHandle handle, std::uint32_t rate) {
    if (!library_.IsLoaded()) {
        return status::kInvalidHandle;
    }
    return functions_.setBaudRate(ToLibraryHandle(handle), rate);
}

DriverStatus D2xxDriver::Write(DriverHandle handle, const std::uint8_t* data, std::uint32_t count,
                               std::uint32_t* written) {
    *written = 0;
    // The count was cleared first, so the caller reads 0 here and not a leftover value.
    if (!library_.IsLoaded()) {
        return status::kInvalidHandle;
    }
    // The library's signature takes a non-const buffer but only reads it.
    return functions_.write(ToLibraryHandle(handle), const_cast<std::uint8_t*>(data), count,
                            written);
}

DriverStatus D2xxDriver::Close(DriverHandle handle) {
    if (!library_.IsLoaded()) {
        return status::kInvalidHandle;
    }
    return functions_.close(ToLibraryHandle(handle));
}

std::unique_ptr<Driver> MakeD2xxDriver(std::ostream& diagnostics) {
    // The environment is read now, not at the first Open, so changing the variable later has no
    // effect on this driver. The stream is held by reference and must outlive it.
    return std::make_unique<D2xxDriver>(D2xxLibraryFromEnvironment(), diagnostics);
}

}  // namespace quendal::device

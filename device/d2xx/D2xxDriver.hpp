#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "device/Driver.hpp"
#include "device/d2xx/D2xxFunctions.hpp"
#include "device/d2xx/SharedLibrary.hpp"

namespace quendal::device {

// The library file of the adapter maker's D2XX driver on this platform.
const char* DefaultD2xxLibrary();
// The library to load: $QUENDAL_D2XX_LIBRARY if set, the platform's default otherwise.
std::string D2xxLibraryFromEnvironment();

// The Driver over the adapter maker's D2XX library, loaded when an adapter is
// first opened. A library that cannot be loaded, or that lacks one of the five
// functions, makes every open report "device not found" and the other calls
// "invalid handle", with the reason on `diagnostics`; the program goes on.
class D2xxDriver : public Driver {
public:
    D2xxDriver(std::string libraryPath, std::ostream& diagnostics);

    DriverStatus Open(std::int32_t index, DriverHandle* handle) override;
    DriverStatus SetBitMode(DriverHandle handle, std::uint8_t mask, std::uint8_t mode) override;
    DriverStatus SetBaudRate(DriverHandle handle, std::uint32_t rate) override;
    DriverStatus Write(DriverHandle handle, const std::uint8_t* data, std::uint32_t count,
                       std::uint32_t* written) override;
    DriverStatus Close(DriverHandle handle) override;

private:
    struct Functions {
        d2xx::OpenFunction open = nullptr;
        d2xx::SetBitModeFunction setBitMode = nullptr;
        d2xx::SetBaudRateFunction setBaudRate = nullptr;
        d2xx::WriteFunction write = nullptr;
        d2xx::CloseFunction close = nullptr;
    };

    // Loads the library once; true when all five functions are there.
    bool EnsureLoaded();
    std::string WhereLookedFor() const;

    std::string libraryPath_;
    std::ostream& diagnostics_;
    bool loadTried_ = false;
    SharedLibrary library_;
    Functions functions_;
};

std::unique_ptr<Driver> MakeD2xxDriver(std::ostream& diagnostics);

}  // namespace quendal::device

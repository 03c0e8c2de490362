#pragma once

#include <cstdint>

namespace quendal::device {

// Every adapter call answers with one of these; 0 is success.
using DriverStatus = std::uint32_t;
// Opaque and pointer-sized, as the adapter maker's driver hands it out.
using DriverHandle = std::uintptr_t;

namespace status {
inline constexpr DriverStatus kOk = 0;
inline constexpr DriverStatus kInvalidHandle = 1;
inline constexpr DriverStatus kDeviceNotFound = 2;
inline constexpr DriverStatus kDeviceNotOpened = 3;
inline constexpr DriverStatus kIoError = 4;
inline constexpr DriverStatus kInsufficientResources = 5;
inline constexpr DriverStatus kInvalidParameter = 6;
inline constexpr DriverStatus kInvalidBaudRate = 7;
inline constexpr DriverStatus kNotOpenedForErase = 8;
inline constexpr DriverStatus kNotOpenedForWrite = 9;
inline constexpr DriverStatus kFailedToWrite = 10;
inline constexpr DriverStatus kOtherError = 17;
}  // namespace status

// The five adapter calls the program needs, shaped like the adapter maker's
// D2XX calls so that every backend (real or simulated) answers the same way.
class Driver {
public:
    virtual ~Driver() = default;
    virtual DriverStatus Open(std::int32_t index, DriverHandle* handle) = 0;
    virtual DriverStatus SetBitMode(DriverHandle handle, std::uint8_t mask, std::uint8_t mode) = 0;
    virtual DriverStatus SetBaudRate(DriverHandle handle, std::uint32_t rate) = 0;
    virtual DriverStatus Write(DriverHandle handle, const std::uint8_t* data, std::uint32_t count,
                               std::uint32_t* written) = 0;
    virtual DriverStatus Close(DriverHandle handle) = 0;
};

}  // namespace quendal::device

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "device/Driver.hpp"
#include "device/ErrorBox.hpp"

namespace quendal::device {

inline constexpr std::size_t kOutBufferSize = 65536;
using OutBufferArray = std::array<std::uint8_t, kOutBufferSize>;

inline constexpr std::uint8_t kAllLinesOutput = 0xFF;
inline constexpr std::uint8_t kAsyncBitBang = 0x01;
inline constexpr std::uint32_t kPassBaudRate = 38400;

// The text appended to a call's name when it fails; empty for statuses without one.
std::string_view StatusText(DriverStatus status);

// The device link: owns the handle and the output buffer and wraps the five
// driver calls, showing a box for every failing call and handing the status back.
class D2XXUnit {
public:
    D2XXUnit(Driver& driver, ErrorBox& errorBox) : driver_(driver), errorBox_(errorBox) {}
    D2XXUnit(const D2XXUnit&) = delete;
    D2XXUnit& operator=(const D2XXUnit&) = delete;

    DriverStatus OpenDevice();
    DriverStatus SetDeviceBitMode(std::uint8_t mask, std::uint8_t mode);
    DriverStatus SetDeviceBaudRate();
    // Returns the number of bytes the driver took; the status lands in IoStatus.
    std::uint32_t WriteDevice(std::uint32_t count);
    DriverStatus CloseDevice();
    void ReportError(std::string_view name, DriverStatus status);

    // Open, all lines to bit-bang output, 38400, one write of `count` bytes, close.
    // No result is looked at: every call is made whatever the one before it said.
    void DevicePass(std::uint32_t count);

    DriverHandle DeviceHandle = 0;
    DriverStatus IoStatus = 0;
    std::uint32_t BaudRate = 0;
    bool ReportErrors = true;
    OutBufferArray OutBuffer{};

private:
    Driver& driver_;
    ErrorBox& errorBox_;
};

}  // namespace quendal::device

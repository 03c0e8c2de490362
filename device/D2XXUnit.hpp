#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "device/Driver.hpp"
#include "device/ErrorBox.hpp"

namespace quendal::device {

// The longest stream the adapter takes in one write.
inline constexpr std::size_t kOutBufferSize = 65536;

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
    // A stream longer than the adapter's output buffer is refused before any call.
    std::uint32_t WriteDevice(std::span<const std::uint8_t> pins);
    DriverStatus CloseDevice();
    void ReportError(std::string_view name, DriverStatus status);

    // Open, all lines to bit-bang output, 38400, one write of the stream, close.
    // No result is looked at: every call is made whatever the one before it said.
    void DevicePass(std::span<const std::uint8_t> pins);

    DriverHandle DeviceHandle() const { return deviceHandle_; }
    DriverStatus IoStatus() const { return ioStatus_; }
    std::uint32_t BaudRate() const { return baudRate_; }
    // Tests forget a handle on purpose to see how a stale one is treated.
    void ForgetHandle(DriverHandle stale) { deviceHandle_ = stale; }
    void SetReportErrors(bool report) { reportErrors_ = report; }

private:
    Driver& driver_;
    ErrorBox& errorBox_;
    DriverHandle deviceHandle_ = 0;
    DriverStatus ioStatus_ = 0;
    std::uint32_t baudRate_ = 0;
    bool reportErrors_ = true;
};

}  // namespace quendal::device

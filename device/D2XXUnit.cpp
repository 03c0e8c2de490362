/*
 * Wraps the driver's calls so that each one uses the stored handle, reports its status through
 * ReportError and returns a result. DevicePass chains them into one complete transmission.
 * OpenDevice has to come first, since it fills in the handle that the other calls pass on.
 */
#include "device/D2XXUnit.hpp"

#include <stdexcept>
#include <string>

namespace quendal::device {

std::string_view StatusText(DriverStatus status) {
    static constexpr std::array<std::string_view, 18> kTexts = {
        "",
        " - Invalid handle...",
        " - Device not found...",
        " - Device not opened...",
        " - General IO error...",
        " - Insufficient resources...",
        " - Invalid parameter...",
        " - Invalid baud rate...",
        " Device not opened for erase...",
        " Device not opened for write...",
        " - Failed to write...",
        " - EEPROM read failed...",
        " - EEPROM write failed...",
        " - EEPROM erase failed...",
        " - EEPROM not present...",
        " - EEPROM not programmed...",
        " - Invalid arguments...",
        " - Other error ...",
    };
    // The status is the index into the table: 4 gives " - General IO error...". The bound check
    // keeps 18 and above from reading past the end.
    return status < kTexts.size() ? kTexts[status] : std::string_view{};
}

void D2XXUnit::ReportError(std::string_view name, DriverStatus status) {
    if (!reportErrors_ || status == status::kOk) {
        return;
    }
    std::string message;
    // The texts bring their own leading space, so a failed open with status 2 shows "FT_Open -
    // Device not found...".
    if (status <= 17) {
        message.append(name).append(StatusText(status));
    }
    errorBox_.Show(message);
}

DriverStatus D2XXUnit::OpenDevice() {
    // The index is fixed at 0, so with several adapters connected only the driver's first is
    // opened.
    const DriverStatus result = driver_.Open(0, &deviceHandle_);
    ReportError("FT_Open", result);
    return result;
}

DriverStatus D2XXUnit::SetDeviceBitMode(std::uint8_t mask, std::uint8_t mode) {
    const DriverStatus result = driver_.SetBitMode(deviceHandle_, mask, mode);
    ReportError("FT_SetBitMode ", result);
    return result;
}

DriverStatus D2XXUnit::SetDeviceBaudRate() {
    // Sends the stored rate, which is 0 until DevicePass sets it.
    const DriverStatus result = driver_.SetBaudRate(deviceHandle_, baudRate_);
    ReportError("FT_SetBaudRate", result);
    return result;
}

std::uint32_t D2XXUnit::WriteDevice(std::span<const std::uint8_t> pins) {
    // A stream of 65536 bytes passes and one of 65537 throws. The limit also ensures that the cast
    // to 32 bits below loses nothing.
    if (pins.size() > kOutBufferSize) {
        throw std::out_of_range("a write of " + std::to_string(pins.size()) +
                                " bytes is longer than the output buffer");
    }
    std::uint32_t written = 0;
    // The return value is taken up by the byte count, so the status is kept in a member for
    // IoStatus.
    ioStatus_ = driver_.Write(deviceHandle_, pins.data(), static_cast<std::uint32_t>(pins.size()),
                              &written);
    ReportError("FT_Write", ioStatus_);
    return written;
}

DriverStatus D2XXUnit::CloseDevice() {
    // The handle keeps its old value after closing, until the next OpenDevice overwrites it.
    const DriverStatus result = driver_.Close(deviceHandle_);
    ReportError("FT_Close", result);
    return result;
}

void D2XXUnit::DevicePass(std::span<const std::uint8_t> pins) {
    // Mode and rate are set before the write because they govern how its bytes appear on the
    // lines. After a failed open the later calls still run, and each that fails shows a box of its
    // own.
    OpenDevice();
    SetDeviceBitMode(kAllLinesOutput, kAsyncBitBang);
    baudRate_ = kPassBaudRate;
    SetDeviceBaudRate();
    WriteDevice(pins);
    CloseDevice();
}

}  // namespace quendal::device

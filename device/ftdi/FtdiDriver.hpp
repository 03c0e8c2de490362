#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string_view>

#include "device/Driver.hpp"
#include "device/ftdi/FtdiApi.hpp"

namespace quendal::device {

// Which libftdi step failed; each maps onto one D2XX status (see StatusForFtdiFailure).
enum class FtdiFailure {
    NotFound,         // no context, no device list, or fewer adapters than the index asks for
    OpenFailed,       // ftdi_usb_open_dev: permissions, or the adapter is held by someone else
    AlreadyOpen,      // this driver has an adapter open already
    HandleNotOpen,    // a call on a handle that is not the open one
    BitModeFailed,    // ftdi_set_bitmode
    RateUnsupported,  // ftdi_set_baudrate refused the rate
    RateFailed,       // ftdi_set_baudrate could not reach the adapter
    WriteFailed,      // ftdi_write_data: the USB transfer failed
    WriteShort,       // ftdi_write_data took fewer bytes than asked
    WriteTooLong,     // more bytes than libftdi can take in one call
    CloseFailed,      // ftdi_usb_close
};

// The one place where libftdi's failures become D2XX statuses, so that the
// operator sees the same texts whichever backend is in use.
DriverStatus StatusForFtdiFailure(FtdiFailure failure);

// libftdi multiplies the rate by 4 whenever bit-bang is on (ftdi_set_baudrate:
// `if (ftdi->bitbang_enabled) baudrate = baudrate*4;`), while the adapter maker's
// driver programs the divisor of the rate exactly as it is given. Handing libftdi
// a quarter of the rate makes it program the very divisor that the maker's driver
// would, so the adapter steps through the bytes at the same pace under both
// backends (for 38400 on an FT232R: 3 MHz / 38400 = 78.125, encoded 0xC04E; the
// chip then clocks bit-bang output at 16 x that setting, as its maker documents).
// Rates that are not a multiple of 4 go to the nearest one.
int LibftdiRateInBitBang(std::uint32_t d2xxRate);

// The Driver over libftdi: adapter index n is the n-th adapter of a supported kind
// that libusb enumerates. One adapter is open at a time; every open hands out a
// fresh handle, so a stale one is refused as "invalid" rather than reaching the
// next adapter. libftdi's own reason for a failure goes to `diagnostics`.
class FtdiDriver : public Driver {
public:
    FtdiDriver(std::unique_ptr<FtdiApi> api, std::ostream& diagnostics);
    ~FtdiDriver() override;
    FtdiDriver(const FtdiDriver&) = delete;
    FtdiDriver& operator=(const FtdiDriver&) = delete;

    DriverStatus Open(std::int32_t index, DriverHandle* handle) override;
    DriverStatus SetBitMode(DriverHandle handle, std::uint8_t mask, std::uint8_t mode) override;
    DriverStatus SetBaudRate(DriverHandle handle, std::uint32_t rate) override;
    DriverStatus Write(DriverHandle handle, const std::uint8_t* data, std::uint32_t count,
                       std::uint32_t* written) override;
    DriverStatus Close(DriverHandle handle) override;

private:
    bool IsOpen(DriverHandle handle) const { return handle != 0 && handle == openHandle_; }
    DriverStatus Fail(FtdiFailure failure, std::string_view call, std::string_view hint = {});

    std::unique_ptr<FtdiApi> api_;
    std::ostream& diagnostics_;
    DriverHandle openHandle_ = 0;
    DriverHandle lastHandle_ = 0;
};

// The driver over the real libftdi.
std::unique_ptr<Driver> MakeLibftdiDriver(std::ostream& diagnostics);

}  // namespace quendal::device

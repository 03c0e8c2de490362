#pragma once

#include <cstdint>
#include <string>

namespace quendal::device {

// The few libftdi calls the ftdi backend makes, on one libftdi context, with
// libftdi's own results (a count or 0 on success, a negative code on failure).
// The real one forwards to libftdi; tests put a recorder in its place.
class FtdiApi {
public:
    virtual ~FtdiApi() = default;
    // ftdi_new and ftdi_usb_find_all over the adapters we support (vendor 0x0403,
    // products 0x6001, 0x6010, 0x6011, 0x6014, 0x6015): how many there are.
    virtual int FindAll() = 0;
    // ftdi_usb_open_dev on the index-th adapter that FindAll listed.
    virtual int OpenFound(int index) = 0;
    // ftdi_set_bitmode
    virtual int SetBitMode(std::uint8_t mask, std::uint8_t mode) = 0;
    // Whether libftdi counts bit-bang as on (its context's bitbang_enabled).
    virtual bool BitBangEnabled() const = 0;
    // ftdi_set_baudrate
    virtual int SetBaudRate(int rate) = 0;
    // ftdi_write_data
    virtual int WriteData(const std::uint8_t* data, int size) = 0;
    // ftdi_usb_close
    virtual int Close() = 0;
    // Lets go of the adapter list and the context that FindAll made.
    virtual void Release() = 0;
    // ftdi_get_error_string: why the last call failed.
    virtual std::string ErrorString() const = 0;
};

}  // namespace quendal::device

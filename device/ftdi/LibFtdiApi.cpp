#include <ftdi.h>

#include <memory>
#include <ostream>

#include "device/ftdi/FtdiApi.hpp"
#include "device/ftdi/FtdiDriver.hpp"

namespace quendal::device {

namespace {

// FtdiApi over the real libftdi: one context, made when adapters are looked for
// and let go of after the adapter is closed.
class LibFtdiApi : public FtdiApi {
public:
    ~LibFtdiApi() override { Release(); }

    int FindAll() override {
        Release();
        context_ = ftdi_new();
        if (context_ == nullptr) {
            return -1;
        }
        // Vendor and product 0 ask libftdi for its default list of FTDI ids,
        // which is exactly the set of adapters we support.
        return ftdi_usb_find_all(context_, &devices_, 0, 0);
    }

    int OpenFound(int index) override {
        ftdi_device_list* device = devices_;
        for (int i = 0; i < index && device != nullptr; ++i) {
            device = device->next;
        }
        if (device == nullptr) {
            return -1;
        }
        // libftdi detaches the kernel's ftdi_sio serial driver from the adapter
        // here (its default AUTO_DETACH_SIO_MODULE), so no manual unbinding is needed.
        return ftdi_usb_open_dev(context_, device->dev);
    }

    int SetBitMode(std::uint8_t mask, std::uint8_t mode) override {
        return ftdi_set_bitmode(context_, mask, mode);
    }

    bool BitBangEnabled() const override {
        return context_ != nullptr && context_->bitbang_enabled != 0;
    }

    int SetBaudRate(int rate) override { return ftdi_set_baudrate(context_, rate); }

    int WriteData(const std::uint8_t* data, int size) override {
        return ftdi_write_data(context_, data, size);
    }

    int Close() override { return ftdi_usb_close(context_); }

    void Release() override {
        if (devices_ != nullptr) {
            ftdi_list_free(&devices_);
        }
        if (context_ != nullptr) {
            ftdi_free(context_);
            context_ = nullptr;
        }
    }

    std::string ErrorString() const override {
        if (context_ == nullptr) {
            return "libftdi could not start libusb";
        }
        const char* text = ftdi_get_error_string(context_);
        return text != nullptr ? text : "";
    }

private:
    ftdi_context* context_ = nullptr;
    ftdi_device_list* devices_ = nullptr;
};

}  // namespace

std::unique_ptr<Driver> MakeLibftdiDriver(std::ostream& diagnostics) {
    return std::make_unique<FtdiDriver>(std::make_unique<LibFtdiApi>(), diagnostics);
}

}  // namespace quendal::device

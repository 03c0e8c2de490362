/*
 * Carries out driver calls through an FtdiApi and turns its results into D2XX statuses, with the
 * reasons for most failures written to the diagnostics stream. Open looks for adapters, opens one
 * and gives out a handle; the other calls compare their handle with openHandle_ before they touch
 * api_. What FindAll sets up has to be released again on each way out, whether the open fails or
 * the adapter is closed later. An error text must be fetched before that release.
 */
#include "device/ftdi/FtdiDriver.hpp"

#include <array>
#include <climits>
#include <ostream>
#include <utility>

namespace quendal::device {

namespace {

struct FailureStatus {
    FtdiFailure failure;
    DriverStatus status;
};

// Several failures share a status, so a status cannot be turned back into its failure: kIoError
// alone stands for four of them. The array size has to grow with a new row, or the extra
// initializer does not compile.
constexpr std::array<FailureStatus, 11> kFailureStatuses = {{
    {FtdiFailure::NotFound, status::kDeviceNotFound},
    {FtdiFailure::OpenFailed, status::kDeviceNotOpened},
    {FtdiFailure::AlreadyOpen, status::kDeviceNotOpened},
    {FtdiFailure::HandleNotOpen, status::kInvalidHandle},
    {FtdiFailure::BitModeFailed, status::kIoError},
    {FtdiFailure::RateUnsupported, status::kInvalidBaudRate},
    {FtdiFailure::RateFailed, status::kIoError},
    {FtdiFailure::WriteFailed, status::kIoError},
    {FtdiFailure::WriteShort, status::kFailedToWrite},
    {FtdiFailure::WriteTooLong, status::kInvalidParameter},
    {FtdiFailure::CloseFailed, status::kIoError},
}};

// ftdi_set_baudrate answers -1 for a rate the chip cannot make within 5 %.
constexpr int kLibftdiUnsupportedRate = -1;

constexpr std::string_view kPermissionHint =
    "if this is a permission problem, install the udev rule 60-quendal-sdr.rules "
    "(in /usr/lib/udev/rules.d or /etc/udev/rules.d), make sure you are in the plugdev "
    "group, and plug the adapter in again";

}  // namespace

DriverStatus StatusForFtdiFailure(FtdiFailure failure) {
    for (const FailureStatus& row : kFailureStatuses) {
        if (row.failure == failure) {
            return row.status;
        }
    }
    return status::kOtherError;  // a failure without a row of its own
}

// Adding 2 before dividing by 4 rounds to the nearest quarter, with halves going up: 38401 gives
// 9600 and 38402 gives 9601. The sum is made in 64 bits because it would wrap for the two highest
// 32-bit rates; the largest result, 1073741824, still fits an int.
int LibftdiRateInBitBang(std::uint32_t d2xxRate) {
    return static_cast<int>((static_cast<std::uint64_t>(d2xxRate) + 2) / 4);
}

FtdiDriver::FtdiDriver(std::unique_ptr<FtdiApi> api, std::ostream& diagnostics)
    : api_(std::move(api)), diagnostics_(diagnostics) {}

// A failed open has already released the context and left openHandle_ at 0, so there is work here
// only while an adapter is open. The result of closing is dropped, as a destructor has no status
// to return.
FtdiDriver::~FtdiDriver() {
    if (openHandle_ != 0) {
        api_->Close();
        api_->Release();
    }
}

// Reads the error text from api_, so it must run straight after the failing call, before Release
// or another call can replace that text.
DriverStatus FtdiDriver::Fail(FtdiFailure failure, std::string_view call, std::string_view hint) {
    diagnostics_ << "ftdi: " << call << ": " << api_->ErrorString();
    if (!hint.empty()) {
        diagnostics_ << " (" << hint << ")";
    }
    diagnostics_ << '\n';
    return StatusForFtdiFailure(failure);
}

DriverStatus FtdiDriver::Open(std::int32_t index, DriverHandle* handle) {
    *handle = 0;
    // This has to come before FindAll, which in the libftdi implementation starts by releasing the
    // context that the open adapter is using.
    if (openHandle_ != 0) {
        diagnostics_ << "ftdi: open: an adapter is open already; close it first\n";
        return StatusForFtdiFailure(FtdiFailure::AlreadyOpen);
    }
    const int found = api_->FindAll();
    if (found < 0) {
        const DriverStatus result = Fail(FtdiFailure::NotFound, "looking for adapters");
        api_->Release();
        return result;
    }
    // Finding no adapters is not a negative result, so it ends up here, where found == 0 refuses
    // every index. With two found, 0 and 1 pass.
    if (index < 0 || index >= found) {
        diagnostics_ << "ftdi: no adapter " << index << ": found " << found
                     << " FTDI adapter(s) (vendor 0403, product 6001, 6010, 6011, 6014 or 6015)\n";
        api_->Release();
        return StatusForFtdiFailure(FtdiFailure::NotFound);
    }
    if (api_->OpenFound(index) < 0) {
        // The status is kept in a local so that the message is written before Release. Afterwards
        // LibFtdiApi has no context and would blame libusb's start instead.
        const DriverStatus result =
            Fail(FtdiFailure::OpenFailed, "opening the adapter", kPermissionHint);
        api_->Release();
        return result;
    }
    // Counting up before use makes the first handle 1, since 0 means that nothing is open.
    // lastHandle_ is not set back on closing, so the next open gives 2 and a kept handle 1 no
    // longer matches.
    openHandle_ = ++lastHandle_;
    *handle = openHandle_;
    return status::kOk;
}

DriverStatus FtdiDriver::SetBitMode(DriverHandle handle, std::uint8_t mask, std::uint8_t mode) {
    if (!IsOpen(handle)) {
        return StatusForFtdiFailure(FtdiFailure::HandleNotOpen);
    }
    if (api_->SetBitMode(mask, mode) < 0) {
        return Fail(FtdiFailure::BitModeFailed, "setting the bit mode");
    }
    return status::kOk;
}

DriverStatus FtdiDriver::SetBaudRate(DriverHandle handle, std::uint32_t rate) {
    if (!IsOpen(handle)) {
        return StatusForFtdiFailure(FtdiFailure::HandleNotOpen);
    }
    // FtdiApi takes the rate as an int. The limit applies to the rate as the caller gave it, even
    // in bit-bang mode, where its quarter would fit.
    if (rate > INT_MAX) {
        diagnostics_ << "ftdi: setting the rate: " << rate << " is out of range\n";
        return StatusForFtdiFailure(FtdiFailure::RateUnsupported);
    }
    // Bit-bang is looked up at the moment of the call, so the bit mode must be set before the
    // rate: 38400 is passed on as 9600 with bit-bang on, but as 38400 with it off.
    const int libftdiRate =
        api_->BitBangEnabled() ? LibftdiRateInBitBang(rate) : static_cast<int>(rate);
    const int result = api_->SetBaudRate(libftdiRate);
    // The unsupported rate is itself negative, so it must be tested before the general check
    // below, which would report it as an I/O error.
    if (result == kLibftdiUnsupportedRate) {
        return Fail(FtdiFailure::RateUnsupported, "setting the rate");
    }
    if (result < 0) {
        return Fail(FtdiFailure::RateFailed, "setting the rate");
    }
    return status::kOk;
}

DriverStatus FtdiDriver::Write(DriverHandle handle, const std::uint8_t* data, std::uint32_t count,
                               std::uint32_t* written) {
    *written = 0;
    if (!IsOpen(handle)) {
        return StatusForFtdiFailure(FtdiFailure::HandleNotOpen);
    }
    if (count > INT_MAX) {
        diagnostics_ << "ftdi: writing: " << count << " bytes are too many for one write\n";
        return StatusForFtdiFailure(FtdiFailure::WriteTooLong);
    }
    const int result = api_->WriteData(data, static_cast<int>(count));
    if (result < 0) {
        return Fail(FtdiFailure::WriteFailed, "writing");
    }
    *written = static_cast<std::uint32_t>(result);
    // A short write is no error to libftdi, so there is no error text to fetch and Fail is not
    // used. The caller still gets the true count in *written along with the failure status.
    if (*written < count) {
        diagnostics_ << "ftdi: writing: the adapter took " << result << " of " << count
                     << " bytes\n";
        return StatusForFtdiFailure(FtdiFailure::WriteShort);
    }
    return status::kOk;
}

DriverStatus FtdiDriver::Close(DriverHandle handle) {
    if (!IsOpen(handle)) {
        return StatusForFtdiFailure(FtdiFailure::HandleNotOpen);
    }
    const int result = api_->Close();
    // The handle is gone either way: libftdi has let go of the USB device.
    openHandle_ = 0;
    DriverStatus outcome = status::kOk;
    if (result < 0) {
        outcome = Fail(FtdiFailure::CloseFailed, "closing");
    }
    api_->Release();
    return outcome;
}

}  // namespace quendal::device

/*
 * Passes written bytes to a simulated board as successive states of its eight lines, for whoever
 * holds the handle from Open. Bytes reach the board only after SetBitMode has chosen bit-bang with
 * every line an output; otherwise they are just counted. The mutex guards the board alone, not the
 * handle or mode.
 */
#include "device/sim/SimDriver.hpp"

namespace quendal::device::sim {

namespace {
constexpr std::uint8_t kBitBangMode = 0x01;
constexpr std::uint8_t kAllOutputs = 0xFF;
}  // namespace

DriverStatus SimDriver::Open(std::int32_t index, DriverHandle* handle) {
    if (handle == nullptr) {
        return status::kInvalidParameter;
    }
    if (index != 0) {
        return status::kDeviceNotFound;
    }
    if (openHandle_ != 0) {
        // The one device is already in use.
        return status::kDeviceNotOpened;
    }
    openHandle_ = nextHandle_++;
    // A freshly opened adapter starts in its reset mode, not driving the lines.
    mask_ = 0;
    mode_ = 0;
    *handle = openHandle_;
    return status::kOk;
}

DriverStatus SimDriver::SetBitMode(DriverHandle handle, std::uint8_t mask, std::uint8_t mode) {
    if (!Valid(handle)) {
        return status::kInvalidHandle;
    }
    mask_ = mask;
    mode_ = mode;
    return status::kOk;
}

DriverStatus SimDriver::SetBaudRate(DriverHandle handle, std::uint32_t rate) {
    if (!Valid(handle)) {
        return status::kInvalidHandle;
    }
    baudRate_ = rate;
    return status::kOk;
}

DriverStatus SimDriver::Write(DriverHandle handle, const std::uint8_t* data, std::uint32_t count,
                              std::uint32_t* written) {
    // Zeroed before the checks, so a refused call leaves no stale count behind.
    if (written != nullptr) {
        *written = 0;
    }
    if (!Valid(handle)) {
        return status::kInvalidHandle;
    }
    if (written == nullptr || (data == nullptr && count != 0)) {
        return status::kInvalidParameter;
    }
    if (mode_ == kBitBangMode && mask_ == kAllOutputs) {
        // Held for the whole block, so DecodedFrequency never sees the board midway through a
        // write.
        const std::lock_guard lock(boardMutex_);
        for (std::uint32_t i = 0; i < count; ++i) {
            board_.Drive(data[i]);
        }
    } else {
        // Still a success: 5 bytes written with mask 0x7F add 5 here and report 5 written.
        bytesNotDriven_ += count;
    }
    *written = count;
    return status::kOk;
}

DriverStatus SimDriver::Close(DriverHandle handle) {
    if (!Valid(handle)) {
        return status::kInvalidHandle;
    }
    openHandle_ = 0;
    const std::lock_guard lock(boardMutex_);
    // The board object outlives the handle, so the next Open continues with the same one.
    board_.EndOfStream();
    return status::kOk;
}

std::optional<BoardFrequency> SimDriver::DecodedFrequency() const {
    const std::lock_guard lock(boardMutex_);
    return board_.Frequency();
}

}  // namespace quendal::device::sim

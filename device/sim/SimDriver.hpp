#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "device/Driver.hpp"
#include "device/sim/SimBoard.hpp"

namespace quendal::device::sim {

// The simulated board behind a simulated adapter with one device (index 0).
// It answers like a real driver: calls need the handle that Open gave, and the
// written bytes reach the board's lines only in asynchronous bit-bang mode with
// all eight lines as outputs.
class SimDriver : public Driver {
public:
    DriverStatus Open(std::int32_t index, DriverHandle* handle) override;
    DriverStatus SetBitMode(DriverHandle handle, std::uint8_t mask, std::uint8_t mode) override;
    DriverStatus SetBaudRate(DriverHandle handle, std::uint32_t rate) override;
    DriverStatus Write(DriverHandle handle, const std::uint8_t* data, std::uint32_t count,
                       std::uint32_t* written) override;
    DriverStatus Close(DriverHandle handle) override;

    const SimBoard& Board() const { return board_; }
    // What the board decoded, safe to ask from another thread while the
    // device link's thread drives it.
    std::optional<BoardFrequency> DecodedFrequency() const;

    bool IsOpen() const { return openHandle_ != 0; }
    std::uint8_t Mask() const { return mask_; }
    std::uint8_t Mode() const { return mode_; }
    std::uint32_t BaudRate() const { return baudRate_; }
    // Bytes written while the lines were not in bit-bang output; the board never saw them.
    std::uint64_t BytesNotDriven() const { return bytesNotDriven_; }

private:
    bool Valid(DriverHandle handle) const { return openHandle_ != 0 && handle == openHandle_; }

    SimBoard board_;
    mutable std::mutex boardMutex_;
    DriverHandle openHandle_ = 0;
    // Every open hands out a new value, so a handle kept from an earlier open is refused.
    DriverHandle nextHandle_ = 0x51A0;
    std::uint8_t mask_ = 0;
    std::uint8_t mode_ = 0;
    std::uint32_t baudRate_ = 0;
    std::uint64_t bytesNotDriven_ = 0;
};

}  // namespace quendal::device::sim

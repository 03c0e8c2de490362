#pragma once

#include <cstdint>
#include <stdexcept>

#include "device/D2XXUnit.hpp"

namespace quendal::bus {

inline constexpr std::uint8_t kSdaBit = 0x01;  // D0
inline constexpr std::uint8_t kSclBit = 0x02;  // D1

// A stream that would not fit the output buffer; refused before anything is stored.
class BusOverflowError : public std::length_error {
public:
    BusOverflowError();
};

// Renders I2C write transactions as pin states in the device link's output
// buffer: one byte per step of the adapter, every byte carrying PortByte.
class BusFraming {
public:
    explicit BusFraming(device::OutBufferArray& outBuffer) : outBuffer_(outBuffer) {}

    void SetScl(std::int32_t level);
    void SetSda(std::int32_t level);
    void BusIdle();
    void BusStart();
    bool BusWriteByte(std::uint8_t value);
    void BusStop();

    std::uint8_t PortByte = 0;
    std::uint32_t OutCount = 0;

private:
    void SetLine(std::uint8_t bit, std::int32_t level);

    device::OutBufferArray& outBuffer_;
};

}  // namespace quendal::bus

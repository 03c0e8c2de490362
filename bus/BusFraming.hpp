#pragma once

#include <array>
#include <cstdint>
#include <span>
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

// The pin states of one stream (a programming pass or an image page), in the
// order the adapter drives them; at most one adapter write long.
class PinStream {
public:
    void Clear() { count_ = 0; }
    // Throws BusOverflowError, storing nothing, when the stream is full.
    void Append(std::uint8_t pins);
    std::span<const std::uint8_t> States() const { return {states_.data(), count_}; }
    std::uint32_t Size() const { return count_; }

private:
    std::array<std::uint8_t, device::kOutBufferSize> states_{};
    std::uint32_t count_ = 0;
};

// Renders I2C write transactions as pin states: one byte per step of the
// adapter, every byte carrying the port byte's selector lines.
class BusFraming {
public:
    // Starts a new stream; the port byte carries over.
    void BeginStream() { stream_.Clear(); }
    const PinStream& Stream() const { return stream_; }

    void SetScl(std::int32_t level);
    void SetSda(std::int32_t level);
    void BusIdle();
    void BusStart();
    bool BusWriteByte(std::uint8_t value);
    void BusStop();

    std::uint8_t PortByte() const { return portByte_; }
    // The selector lines (D2..D6) are set by the tuning control between streams.
    void SetPortByte(std::uint8_t value) { portByte_ = value; }

private:
    void SetLine(std::uint8_t bit, std::int32_t level);

    PinStream stream_;
    std::uint8_t portByte_ = 0;
};

}  // namespace quendal::bus

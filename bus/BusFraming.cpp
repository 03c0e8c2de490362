/*
 * Turns bus conditions and bytes into the pin states the adapter plays out. Each step goes through
 * SetLine, which changes one bit of the remembered port byte and appends the whole byte, even when
 * the level stays the same. A full stream throws out of any step.
 */
#include "bus/BusFraming.hpp"

namespace quendal::bus {

BusOverflowError::BusOverflowError()
    : std::length_error("The pin-state stream would exceed the " +
                        std::to_string(device::kOutBufferSize) + "-byte output buffer") {}

void PinStream::Append(std::uint8_t pins) {
    if (count_ >= states_.size()) {
        throw BusOverflowError();
    }
    states_[count_] = pins;
    ++count_;
}

void BusFraming::SetLine(std::uint8_t bit, std::int32_t level) {
    const std::uint8_t next = level != 0 ? static_cast<std::uint8_t>(portByte_ | bit)
                                         : static_cast<std::uint8_t>(portByte_ & ~bit);
    // The line changes only with a state that reaches the adapter.
    stream_.Append(next);
    portByte_ = next;
}

void BusFraming::SetScl(std::int32_t level) {
    SetLine(kSclBit, level);
}

void BusFraming::SetSda(std::int32_t level) {
    SetLine(kSdaBit, level);
}

void BusFraming::BusIdle() {
    SetScl(1);
    SetSda(1);
}

void BusFraming::BusStart() {
    // SDA falling while SCL is high marks a start, so the bus must be idle beforehand.
    SetSda(0);
    SetScl(0);
}

bool BusFraming::BusWriteByte(std::uint8_t value) {
    // Highest bit first, three states per bit; with the acknowledge clock a byte takes 27 states.
    for (std::uint8_t mask = 0x80; mask != 0; mask >>= 1) {
        SetSda((value & mask) == mask ? 1 : 0);
        SetScl(1);
        SetScl(0);
    }
    // Acknowledge clock: driven with SDA released high, never sampled.
    SetSda(1);
    SetScl(1);
    SetScl(0);
    return true;
}

void BusFraming::BusStop() {
    // SCL goes low first, so that lowering SDA is not taken for another start; SDA rising under a
    // high SCL is the stop.
    SetScl(0);
    SetSda(0);
    SetScl(1);
    SetSda(1);
}

}  // namespace quendal::bus

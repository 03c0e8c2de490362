#pragma once

#include <cstdint>
#include <vector>

namespace quendal::testing {

// Hand-made line states for the simulated board: SDA on D0, SCL on D1, one
// state per step, so that broken sequences can be written as easily as good ones.
class PinScript {
public:
    PinScript& Set(bool sda, bool scl) {
        now_ = static_cast<std::uint8_t>((now_ & ~0x03) | (sda ? 0x01 : 0) | (scl ? 0x02 : 0));
        states.push_back(now_);
        return *this;
    }
    PinScript& Idle() { return Set(true, true); }
    // From any state with SDA high, or with SCL low.
    PinScript& Start() {
        Set(Sda(), false).Set(true, false).Set(true, true).Set(false, true);
        return Set(false, false);
    }
    PinScript& Bit(bool level) { return Set(level, false).Set(level, true).Set(level, false); }
    PinScript& Byte(std::uint8_t value) {
        for (int bit = 7; bit >= 0; --bit) {
            Bit(((value >> bit) & 1) != 0);
        }
        return Bit(true);  // the acknowledge clock
    }
    PinScript& Stop() { return Set(false, false).Set(false, true).Set(true, true); }
    PinScript& Write(std::initializer_list<std::uint8_t> bytes) {
        Start();
        for (const std::uint8_t byte : bytes) {
            Byte(byte);
        }
        return Stop();
    }

    std::vector<std::uint8_t> states;

private:
    bool Sda() const { return (now_ & 0x01) != 0; }
    std::uint8_t now_ = 0x03;
};

}  // namespace quendal::testing

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/sim/I2cDecoder.hpp"

namespace quendal::device::sim {

inline constexpr std::uint8_t kWorkingRegistersAddress = 0xD2;
inline constexpr std::uint8_t kNonVolatileMemoryAddress = 0xD0;
inline constexpr std::int64_t kReferenceKilohertz = 10000;

using Memory = std::array<std::uint8_t, 256>;

// What the generator's registers make of the reference, kept exact: the
// receiver tunes to numerator / denominator kHz.
struct BoardFrequency {
    std::int32_t pllP = 0;
    std::int32_t pllQ = 0;
    std::int32_t divider = 0;       // register 0x0C as written
    bool referenceDivided = false;  // bit 7 of the divider: the reference divided by its low bits
    std::int64_t numerator = 0;     // kHz, reduced
    std::int64_t denominator = 1;

    double Kilohertz() const {
        return static_cast<double>(numerator) / static_cast<double>(denominator);
    }
};

// The receiver board as the adapter's eight lines see it: a clock generator
// on the I2C bus of D0/D1 answering 0xD2 (working registers) and 0xD0
// (non-volatile memory), the input selector on D2..D4 and the attenuator on D5..D6.
class SimBoard {
public:
    // Takes the next state of the eight lines.
    void Drive(std::uint8_t pins);
    // The adapter let go of the lines: a transaction still open is cut short.
    void EndOfStream();

    const Memory& WorkingRegisters() const { return working_; }
    const Memory& NonVolatileMemory() const { return nonVolatile_; }
    const std::vector<BusFault>& Faults() const { return faults_; }

    // Nothing until the lines have been driven at least once.
    std::optional<std::uint8_t> Lines() const { return lines_; }
    std::optional<std::int32_t> InputIndex() const;       // 0..7 for "In1".."In8"
    std::optional<std::int32_t> AttenuatorIndex() const;  // 0..3, 3 being no defined step

    // Nothing while the divider (or, with bit 7, its low bits) is zero: no output.
    std::optional<BoardFrequency> Frequency() const;
    std::uint8_t Trim() const { return working_[0x13]; }

    std::size_t BytesDecoded() const { return bytesDecoded_; }

private:
    void Handle(const I2cEvent& event);

    I2cDecoder decoder_;
    std::vector<I2cEvent> events_;
    Memory working_{};
    Memory nonVolatile_{};
    std::vector<BusFault> faults_;
    std::optional<std::uint8_t> lines_;
    std::size_t bytesDecoded_ = 0;

    // The transaction in progress.
    enum class Expect { Nothing, Address, Register, Data };
    Expect expect_ = Expect::Nothing;
    Memory* target_ = nullptr;
    std::uint8_t pointer_ = 0;
};

std::string AttenuatorText(std::int32_t index);
std::string InputText(std::int32_t index);

}  // namespace quendal::device::sim

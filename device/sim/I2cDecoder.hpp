#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quendal::device::sim {

inline constexpr std::uint8_t kSdaLine = 0x01;  // D0
inline constexpr std::uint8_t kSclLine = 0x02;  // D1

enum class BusFaultKind {
    ConditionInsideByte,    // start or stop while a byte was only partly clocked
    BothLinesChanged,       // SDA and SCL moved in the same step: no order can be told
    UnknownAddress,         // an address byte that no device on the board answers
    TransactionNotStopped,  // the stream ended inside a transaction
};

struct BusFault {
    BusFaultKind kind;
    std::size_t sample;  // index of the pin state (from the first one fed) that showed it
    std::string description;
};

struct I2cEvent {
    enum class Kind { Start, Byte, Stop, Fault };
    Kind kind;
    std::size_t sample = 0;
    std::uint8_t value = 0;  // Byte: the eight data bits, most significant first
    bool repeated = false;   // Start: a start inside a transaction (a repeated start)
    BusFault fault{};        // Fault only
};

// Decodes an I2C bus from successive states of the adapter's lines, SDA on D0
// and SCL on D1. A bit is sampled at each rising SCL edge; the ninth clock of a
// byte is its acknowledge slot, after which the byte is handed on. SDA moving
// while SCL stays high is a start (falling) or a stop (rising).
class I2cDecoder {
public:
    // Takes the next state of the lines and appends what it completed to `events`.
    void Feed(std::uint8_t pins, std::vector<I2cEvent>& events);
    // The stream has ended: an open transaction is reported and closed.
    void Finish(std::vector<I2cEvent>& events);

    bool InTransaction() const { return inTransaction_; }

private:
    void Fault(BusFaultKind kind, std::string description, std::vector<I2cEvent>& events);
    bool AtByteBoundary() const;

    bool havePrevious_ = false;
    bool sda_ = false;
    bool scl_ = false;
    bool inTransaction_ = false;
    // Clock pulses of the current byte seen so far: 0..8 data bits, the ninth is the acknowledge.
    int clocks_ = 0;
    std::uint8_t shift_ = 0;
    std::size_t sample_ = 0;
};

}  // namespace quendal::device::sim

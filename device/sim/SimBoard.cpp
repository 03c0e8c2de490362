/*
 * Plays the receiver board: each state of the eight lines goes through the I2C decoder, and the
 * resulting events move a small state machine that stores bytes in one of two memories. expect_,
 * target_ and pointer_ last between calls, because one transaction spans many line states. The
 * selector positions and the frequency are not stored but worked out on request from the latest
 * lines and the working registers.
 */
#include "device/sim/SimBoard.hpp"

#include <cstdio>
#include <numeric>

namespace quendal::device::sim {

void SimBoard::Drive(std::uint8_t pins) {
    lines_ = pins;
    // The decoder only appends, so events left from the previous state would be handled twice. One
    // state can yield two events: a start inside a byte gives a fault and then the start, and
    // handling them in that order leaves the board waiting for an address.
    events_.clear();
    decoder_.Feed(pins, events_);
    for (const I2cEvent& event : events_) {
        Handle(event);
    }
}

// lines_ keeps its last value, so the input and attenuator can still be read after the stream has
// ended.
void SimBoard::EndOfStream() {
    events_.clear();
    decoder_.Finish(events_);
    for (const I2cEvent& event : events_) {
        Handle(event);
    }
}

void SimBoard::Handle(const I2cEvent& event) {
    switch (event.kind) {
        // A repeated start comes here too, so the byte after it is taken as an address again, not
        // as data.
        case I2cEvent::Kind::Start:
            expect_ = Expect::Address;
            target_ = nullptr;
            break;
        case I2cEvent::Kind::Stop:
            expect_ = Expect::Nothing;
            target_ = nullptr;
            break;
        case I2cEvent::Kind::Fault:
            // A broken transaction stores nothing more; the next start begins afresh.
            faults_.push_back(event.fault);
            expect_ = Expect::Nothing;
            target_ = nullptr;
            break;
        case I2cEvent::Kind::Byte:
            // Counts ignored bytes as well, such as those that follow an unknown address.
            ++bytesDecoded_;
            switch (expect_) {
                case Expect::Nothing:
                    break;
                case Expect::Address:
                    // The whole byte is compared, including its lowest bit, so 0xD3 is reported as
                    // unknown. After 0xD2, the bytes 0x0C 0x84 0x10 store 0x84 in register 0x0C
                    // and 0x10 in 0x0D.
                    if (event.value == kWorkingRegistersAddress) {
                        target_ = &working_;
                        expect_ = Expect::Register;
                    } else if (event.value == kNonVolatileMemoryAddress) {
                        target_ = &nonVolatile_;
                        expect_ = Expect::Register;
                    } else {
                        char text[64];
                        std::snprintf(text, sizeof text, "no device answers address 0x%02X",
                                      event.value);
                        faults_.push_back({BusFaultKind::UnknownAddress, event.sample, text});
                        expect_ = Expect::Nothing;
                    }
                    break;
                case Expect::Register:
                    pointer_ = event.value;
                    expect_ = Expect::Data;
                    break;
                case Expect::Data:
                    (*target_)[pointer_] = event.value;
                    ++pointer_;  // wraps from 0xFF to 0x00 like the generator's own pointer
                    break;
            }
            break;
    }
}

std::optional<std::int32_t> SimBoard::InputIndex() const {
    if (!lines_) {
        return std::nullopt;
    }
    // Lines at 0x2C give index 3, which is "In4"; the same state gives attenuator index 1, "-10
    // dB".
    return (*lines_ >> 2) & 0x07;
}

std::optional<std::int32_t> SimBoard::AttenuatorIndex() const {
    if (!lines_) {
        return std::nullopt;
    }
    return (*lines_ >> 5) & 0x03;
}

// With registers 0x40 to 0x42 holding 0x00, 0x60 and 0x12, h is 96, pllP is 200 and pllQ is 20. A
// divider of 4 then makes 2000000 / 320, reduced to 6250 kHz.
std::optional<BoardFrequency> SimBoard::Frequency() const {
    const std::uint8_t r40 = working_[0x40];
    const std::uint8_t r41 = working_[0x41];
    const std::uint8_t r42 = working_[0x42];
    BoardFrequency f;
    const std::int32_t h = ((r40 & 0x03) << 8) | r41;
    f.pllP = 2 * (h + 4) + (r42 >> 7);
    f.pllQ = (r42 & 0x7F) + 2;
    f.divider = working_[0x0C];
    f.referenceDivided = (f.divider & 0x80) != 0;
    // A divider of 0x82 leaves the PLL out of the result: 10000 / (4 * 2) is 1250 kHz. pllP and
    // pllQ are filled in all the same.
    if (f.referenceDivided) {
        // The output is the reference over the divider's low bits; the receiver takes a quarter.
        const std::int64_t k = f.divider & 0x7F;
        if (k == 0) {
            return std::nullopt;
        }
        f.numerator = kReferenceKilohertz;
        f.denominator = 4 * k;
    } else {
        if (f.divider == 0) {
            return std::nullopt;
        }
        f.numerator = kReferenceKilohertz * f.pllP;
        f.denominator = std::int64_t{4} * f.pllQ * f.divider;
    }
    const std::int64_t common = std::gcd(f.numerator, f.denominator);
    f.numerator /= common;
    f.denominator /= common;
    return f;
}

std::string InputText(std::int32_t index) {
    return "In" + std::to_string(index + 1);
}

std::string AttenuatorText(std::int32_t index) {
    switch (index) {
        case 0:
            return "0 dB";
        case 1:
            return "-10 dB";
        case 2:
            return "-20 dB";
        // Takes any index outside 0 to 2, not only 3.
        default:
            return "undefined (both lines high)";
    }
}

}  // namespace quendal::device::sim

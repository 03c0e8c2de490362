#include "device/sim/I2cDecoder.hpp"

#include <utility>

namespace quendal::device::sim {

void I2cDecoder::Fault(BusFaultKind kind, std::string description, std::vector<I2cEvent>& events) {
    I2cEvent event{I2cEvent::Kind::Fault, sample_};
    event.fault = BusFault{kind, sample_, std::move(description)};
    events.push_back(std::move(event));
}

// A start or stop is taken as legitimate between bytes. The rising clock edge
// that precedes the condition has already been counted as the first bit of a
// next byte, so one clock pulse in (and SCL still high since) is a boundary too.
bool I2cDecoder::AtByteBoundary() const {
    return clocks_ <= 1;
}

void I2cDecoder::Feed(std::uint8_t pins, std::vector<I2cEvent>& events) {
    const bool sda = (pins & kSdaLine) != 0;
    const bool scl = (pins & kSclLine) != 0;
    if (!havePrevious_) {
        // The first state only tells where the lines stand.
        havePrevious_ = true;
        sda_ = sda;
        scl_ = scl;
        ++sample_;
        return;
    }
    const bool sdaChanged = sda != sda_;
    const bool sclChanged = scl != scl_;

    if (sdaChanged && sclChanged) {
        if (inTransaction_) {
            Fault(BusFaultKind::BothLinesChanged,
                  "SDA and SCL changed in the same step; the transaction is dropped", events);
            inTransaction_ = false;
        }
        clocks_ = 0;
        shift_ = 0;
    } else if (sdaChanged && scl) {
        // SCL high before and after: a start or stop condition.
        const bool start = !sda;
        if (inTransaction_ && !AtByteBoundary()) {
            // The byte cannot be completed; what the transaction carried so far stands.
            Fault(BusFaultKind::ConditionInsideByte,
                  std::string(start ? "start" : "stop") + " condition " +
                      std::to_string(clocks_ - 1) + " bits into a byte",
                  events);
            inTransaction_ = false;
        }
        if (start) {
            I2cEvent event{I2cEvent::Kind::Start, sample_};
            event.repeated = inTransaction_;
            events.push_back(event);
            inTransaction_ = true;
        } else if (inTransaction_) {
            events.push_back(I2cEvent{I2cEvent::Kind::Stop, sample_});
            inTransaction_ = false;
        }
        clocks_ = 0;
        shift_ = 0;
    } else if (sclChanged && scl && inTransaction_) {
        ++clocks_;
        if (clocks_ <= 8) {
            shift_ = static_cast<std::uint8_t>(shift_ << 1 | (sda ? 1 : 0));
        } else {
            // The acknowledge slot. The board only listens, so the level on SDA
            // here is whatever the adapter drives; the byte is complete either way.
            I2cEvent event{I2cEvent::Kind::Byte, sample_};
            event.value = shift_;
            events.push_back(event);
            clocks_ = 0;
            shift_ = 0;
        }
    }
    sda_ = sda;
    scl_ = scl;
    ++sample_;
}

void I2cDecoder::Finish(std::vector<I2cEvent>& events) {
    if (inTransaction_) {
        Fault(BusFaultKind::TransactionNotStopped, "the stream ended inside a transaction", events);
    }
    inTransaction_ = false;
    clocks_ = 0;
    shift_ = 0;
}

}  // namespace quendal::device::sim

#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "device/sim/SimDriver.hpp"

namespace quendal::testing {

// The simulated board behind an adapter whose write fails once, on the Nth
// write (the Nth programming pass): the board then sees nothing of that pass.
// What the board holds when the driver goes away is kept in `record`.
class FailingSimDriver : public device::sim::SimDriver {
public:
    struct Record {
        std::uint32_t writes = 0;
        std::optional<double> finalKilohertz;  // the board's frequency at the end
        std::size_t faults = 0;
        std::optional<std::uint8_t> lines;  // the selector lines' last state
        std::uint8_t trim = 0;
    };

    FailingSimDriver(std::uint32_t failingWrite, device::DriverStatus status,
                     std::shared_ptr<Record> record)
        : failingWrite_(failingWrite), status_(status), record_(std::move(record)) {}
    ~FailingSimDriver() override {
        if (const auto frequency = Board().Frequency()) {
            record_->finalKilohertz = frequency->Kilohertz();
        }
        record_->faults = Board().Faults().size();
        record_->lines = Board().Lines();
        record_->trim = Board().Trim();
    }

    device::DriverStatus Write(device::DriverHandle handle, const std::uint8_t* data,
                               std::uint32_t count, std::uint32_t* written) override {
        if (++record_->writes == failingWrite_) {
            if (written != nullptr) {
                *written = 0;
            }
            return status_;
        }
        return SimDriver::Write(handle, data, count, written);
    }

private:
    std::uint32_t failingWrite_;
    device::DriverStatus status_;
    std::shared_ptr<Record> record_;
};

}  // namespace quendal::testing

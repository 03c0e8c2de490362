/*
 * Stands in for the device layer in tests: one class collects the messages it is told to show, the
 * other plays the driver without touching hardware. Each driver method packs its arguments into a
 * Record and passes it to Answer, which logs the call and looks up the status to return. A test
 * fills failWith beforehand and reads records or Writes() afterwards.
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "device/Driver.hpp"
#include "device/ErrorBox.hpp"

namespace quendal::testing {

// Keeps every message it is asked to show.
class RecordingErrorBox : public device::ErrorBox {
public:
    void Show(const std::string& message) override { messages.push_back(message); }
    std::vector<std::string> messages;
};

enum class Call { Open, SetBitMode, SetBaudRate, Write, Close };

// A driver that records its calls and answers with scripted statuses
// (success unless told otherwise). Every write's bytes are kept.
class RecordingDriver : public device::Driver {
public:
    struct Record {
        Call call;
        device::DriverHandle handle = 0;
        std::uint32_t argument = 0;  // index, rate, or mask << 8 | mode
        std::vector<std::uint8_t> bytes;
    };

    // The handle is filled in even when a failing status is scripted for Open. A negative index is
    // kept as its unsigned wrap, so -1 is recorded as 0xFFFFFFFF.
    device::DriverStatus Open(std::int32_t index, device::DriverHandle* handle) override {
        *handle = kHandle;
        return Answer({Call::Open, 0, static_cast<std::uint32_t>(index), {}});
    }
    device::DriverStatus SetBitMode(device::DriverHandle handle, std::uint8_t mask,
                                    std::uint8_t mode) override {
        // Mask 0xFF with mode 0x01 is recorded as 0xFF01.
        return Answer({Call::SetBitMode, handle, static_cast<std::uint32_t>(mask << 8 | mode), {}});
    }
    device::DriverStatus SetBaudRate(device::DriverHandle handle, std::uint32_t rate) override {
        return Answer({Call::SetBaudRate, handle, rate, {}});
    }
    device::DriverStatus Write(device::DriverHandle handle, const std::uint8_t* data,
                               std::uint32_t count, std::uint32_t* written) override {
        // The bytes are copied during the call, so the caller may reuse its buffer. A scripted
        // failure reports 0 bytes written, yet the record still holds them all.
        const device::DriverStatus result =
            Answer({Call::Write, handle, count, std::vector<std::uint8_t>(data, data + count)});
        *written = result == 0 ? count : 0;
        return result;
    }
    device::DriverStatus Close(device::DriverHandle handle) override {
        return Answer({Call::Close, handle, 0, {}});
    }

    // The bytes of every write, in order.
    std::vector<std::vector<std::uint8_t>> Writes() const {
        std::vector<std::vector<std::uint8_t>> writes;
        for (const Record& record : records) {
            if (record.call == Call::Write) {
                writes.push_back(record.bytes);
            }
        }
        return writes;
    }

    static constexpr device::DriverHandle kHandle = 0x5EED;
    // An entry applies to every later call of its kind until the test changes it.
    std::map<Call, device::DriverStatus> failWith;
    std::vector<Record> records;

private:
    device::DriverStatus Answer(Record record) {
        const auto failure = failWith.find(record.call);
        records.push_back(std::move(record));
        return failure == failWith.end() ? 0 : failure->second;
    }
};

}  // namespace quendal::testing

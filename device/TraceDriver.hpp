#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "device/Driver.hpp"

namespace quendal::device {

// A trace file that could not be opened for appending.
class TraceFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Passes every call on to another driver and appends one line per call to a
// file, e.g. "FT_SetBitMode FF 01 -> 0". Each line is flushed as soon as it is
// written, so a crash loses nothing; the file is appended to, so several runs
// can share one.
class TraceDriver : public Driver {
public:
    // Throws TraceFileError when the file cannot be opened.
    TraceDriver(std::unique_ptr<Driver> inner, const std::string& path);
    ~TraceDriver() override;
    TraceDriver(const TraceDriver&) = delete;
    TraceDriver& operator=(const TraceDriver&) = delete;

    DriverStatus Open(std::int32_t index, DriverHandle* handle) override;
    DriverStatus SetBitMode(DriverHandle handle, std::uint8_t mask, std::uint8_t mode) override;
    DriverStatus SetBaudRate(DriverHandle handle, std::uint32_t rate) override;
    DriverStatus Write(DriverHandle handle, const std::uint8_t* data, std::uint32_t count,
                       std::uint32_t* written) override;
    DriverStatus Close(DriverHandle handle) override;

    Driver& Inner() { return *inner_; }

private:
    void Line(const std::string& call, DriverStatus result);

    std::unique_ptr<Driver> inner_;
    std::FILE* file_ = nullptr;
};

}  // namespace quendal::device

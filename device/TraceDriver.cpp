/*
 * Forwards each driver call to the wrapped driver first, then writes the call and its status as
 * one line of text. The status is returned unchanged, so a caller sees the same results with or
 * without the trace. Handles are passed on but not written to the file.
 */
#include "device/TraceDriver.hpp"

#include <cerrno>
#include <cstring>

namespace quendal::device {

namespace {

std::string Hex(std::uint8_t value) {
    // The high four bits pick the first digit and the low four the second, so 0x4F becomes "4F".
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

}  // namespace

TraceDriver::TraceDriver(std::unique_ptr<Driver> inner, const std::string& path)
    : inner_(std::move(inner)) {
    // Tests the member, since the parameter has been moved from. Throwing before fopen means that
    // a missing driver creates no file.
    if (!inner_) {
        throw std::invalid_argument("a trace needs a driver to pass the calls on to");
    }
    file_ = std::fopen(path.c_str(), "a");
    if (file_ == nullptr) {
        // errno is saved at once because building the message can change it. The destructor does
        // not run after a throw from the constructor, so it never closes a null file.
        const int error = errno;
        throw TraceFileError("cannot open trace file \"" + path + "\": " + std::strerror(error));
    }
}

TraceDriver::~TraceDriver() {
    // Runs before the members are destroyed, so the file is already closed when the wrapped driver
    // goes.
    std::fclose(file_);
}

void TraceDriver::Line(const std::string& call, DriverStatus result) {
    const std::string line = call + " -> " + std::to_string(result) + "\n";
    // A trace that cannot be written must not change what the adapter calls return.
    std::fputs(line.c_str(), file_);
    std::fflush(file_);
}

DriverStatus TraceDriver::Open(std::int32_t index, DriverHandle* handle) {
    // The line needs the result, so it is written after the call; a call that never returns leaves
    // no line.
    const DriverStatus result = inner_->Open(index, handle);
    Line("FT_Open " + std::to_string(index), result);
    return result;
}

DriverStatus TraceDriver::SetBitMode(DriverHandle handle, std::uint8_t mask, std::uint8_t mode) {
    const DriverStatus result = inner_->SetBitMode(handle, mask, mode);
    Line("FT_SetBitMode " + Hex(mask) + " " + Hex(mode), result);
    return result;
}

DriverStatus TraceDriver::SetBaudRate(DriverHandle handle, std::uint32_t rate) {
    const DriverStatus result = inner_->SetBaudRate(handle, rate);
    Line("FT_SetBaudRate " + std::to_string(rate), result);
    return result;
}

DriverStatus TraceDriver::Write(DriverHandle handle, const std::uint8_t* data, std::uint32_t count,
                                std::uint32_t* written) {
    const DriverStatus result = inner_->Write(handle, data, count, written);
    std::string call = "FT_Write " + std::to_string(count);
    if (data != nullptr) {
        // Each byte adds three characters, a space and two digits. The bytes 01 and FF give
        // "FT_Write 2 01 FF -> 0" on success. They are the bytes offered, however many the driver
        // took.
        call.reserve(call.size() + 3 * std::size_t{count});
        for (std::uint32_t i = 0; i < count; ++i) {
            call += ' ';
            call += Hex(data[i]);
        }
    }
    Line(call, result);
    return result;
}

DriverStatus TraceDriver::Close(DriverHandle handle) {
    const DriverStatus result = inner_->Close(handle);
    Line("FT_Close", result);
    return result;
}

}  // namespace quendal::device

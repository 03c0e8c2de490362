// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for the adapter maker's D2XX library in tests: exports the five
// functions the program calls, with C linkage and the library's calling
// convention, and records every call. The record can be read in-process through
// StandInRecord(), or is appended to the file named by $STAND_IN_D2XX_LOG for
// tests that run a whole program.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/d2xx/D2xxFunctions.hpp"

#ifdef _WIN32
#define STAND_IN_EXPORT extern "C" __declspec(dllexport)
#else
#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using quendal::device::d2xx::Handle;
using quendal::device::d2xx::Status;

namespace {

int adapter;  // its address is the handle FT_Open gives out
std::string record;
std::string failingCall;
Status failingStatus = 0;

std::string HandleName(Handle handle) {
    return handle == &adapter ? "adapter" : "other";
}

Status Answer(const std::string& call, const std::string& line) {
    record += line + "\n";
    if (const char* path = std::getenv("STAND_IN_D2XX_LOG"); path != nullptr) {
        if (std::FILE* file = std::fopen(path, "a"); file != nullptr) {
            std::fprintf(file, "%s\n", line.c_str());
            std::fclose(file);
        }
    }
    return call == failingCall ? failingStatus : 0;
}

}  // namespace

STAND_IN_EXPORT Status QUENDAL_D2XX_CALL FT_Open(int deviceNumber, Handle* handle) {
    *handle = &adapter;
    return Answer("FT_Open", "FT_Open " + std::to_string(deviceNumber));
}

STAND_IN_EXPORT Status QUENDAL_D2XX_CALL FT_SetBitMode(Handle handle, unsigned char mask,
                                                       unsigned char mode) {
    char line[64];
    std::snprintf(line, sizeof line, "FT_SetBitMode %s %02X %02X", HandleName(handle).c_str(), mask,
                  mode);
    return Answer("FT_SetBitMode", line);
}

STAND_IN_EXPORT Status QUENDAL_D2XX_CALL FT_SetBaudRate(Handle handle, std::uint32_t rate) {
    return Answer("FT_SetBaudRate",
                  "FT_SetBaudRate " + HandleName(handle) + " " + std::to_string(rate));
}

STAND_IN_EXPORT Status QUENDAL_D2XX_CALL FT_Write(Handle handle, void* buffer, std::uint32_t count,
                                                  std::uint32_t* written) {
    // A checksum of the bytes shows that the buffer arrived whole.
    std::uint32_t sum = 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    for (std::uint32_t i = 0; i < count; ++i) {
        sum = sum * 31 + bytes[i];
    }
    const Status result = Answer("FT_Write", "FT_Write " + HandleName(handle) + " " +
                                                 std::to_string(count) + " " + std::to_string(sum));
    *written = result == 0 ? count : count / 2;
    return result;
}

#ifndef STAND_IN_WITHOUT_CLOSE
STAND_IN_EXPORT Status QUENDAL_D2XX_CALL FT_Close(Handle handle) {
    return Answer("FT_Close", "FT_Close " + HandleName(handle));
}
#endif

// Test controls: not part of the maker's library.
STAND_IN_EXPORT const char* StandInRecord() {
    return record.c_str();
}

STAND_IN_EXPORT void StandInReset() {
    record.clear();
    failingCall.clear();
    failingStatus = 0;
}

STAND_IN_EXPORT void StandInFail(const char* call, Status status) {
    failingCall = call;
    failingStatus = status;
}

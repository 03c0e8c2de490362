#pragma once

#include <cstdint>

// Our own declarations of the five functions of the adapter maker's D2XX library,
// enough to call them through pointers fetched at run time. The maker's ULONG and
// DWORD are 32 bits wide on every platform it ships for; its handle is a pointer.
// On 32-bit Windows the library uses the stdcall convention (a no-op elsewhere).
#ifdef _WIN32
#define QUENDAL_D2XX_CALL __stdcall
#else
#define QUENDAL_D2XX_CALL
#endif

namespace quendal::device::d2xx {

using Handle = void*;
using Status = std::uint32_t;

using OpenFunction = Status(QUENDAL_D2XX_CALL*)(int deviceNumber, Handle* handle);
using SetBitModeFunction = Status(QUENDAL_D2XX_CALL*)(Handle handle, unsigned char mask,
                                                      unsigned char mode);
using SetBaudRateFunction = Status(QUENDAL_D2XX_CALL*)(Handle handle, std::uint32_t rate);
using WriteFunction = Status(QUENDAL_D2XX_CALL*)(Handle handle, void* buffer, std::uint32_t count,
                                                 std::uint32_t* written);
using CloseFunction = Status(QUENDAL_D2XX_CALL*)(Handle handle);

}  // namespace quendal::device::d2xx

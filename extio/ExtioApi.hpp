// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The calls an ExtIO host (HDSDR and its kin) looks up by name in the library,
// shared by the library and our test host so that both agree on the calling
// convention: stdcall on 32-bit Windows (a no-op elsewhere).
#ifdef _WIN32
#define QUENDAL_EXTIO_CALL __stdcall
#else
#define QUENDAL_EXTIO_CALL
#endif

namespace quendal::extio::api {

// The host's callback; with count -1 it takes a status change.
using Callback = int (*)(int count, int status, float iqOffset, void* iqData);

using InitHWFunction = bool(QUENDAL_EXTIO_CALL*)(char* name, char* model, int& hardwareType);
using OpenHWFunction = bool(QUENDAL_EXTIO_CALL*)();
using StartHWFunction = int(QUENDAL_EXTIO_CALL*)(long loHz);
using StartHW64Function = int(QUENDAL_EXTIO_CALL*)(std::int64_t loHz);
using StopHWFunction = void(QUENDAL_EXTIO_CALL*)();
using CloseHWFunction = void(QUENDAL_EXTIO_CALL*)();
using SetHWLOFunction = int(QUENDAL_EXTIO_CALL*)(long loHz);
using SetHWLO64Function = std::int64_t(QUENDAL_EXTIO_CALL*)(std::int64_t loHz);
using GetHWLOFunction = long(QUENDAL_EXTIO_CALL*)();
using GetHWLO64Function = std::int64_t(QUENDAL_EXTIO_CALL*)();
using GetStatusFunction = int(QUENDAL_EXTIO_CALL*)();
using SetCallbackFunction = void(QUENDAL_EXTIO_CALL*)(Callback callback);
using GetAttenuatorsFunction = int(QUENDAL_EXTIO_CALL*)(int index, float* attenuation);
using GetActualAttIdxFunction = int(QUENDAL_EXTIO_CALL*)();
using SetAttenuatorFunction = int(QUENDAL_EXTIO_CALL*)(int index);
using ExtIoGetSettingFunction = int(QUENDAL_EXTIO_CALL*)(int index, char* description, char* value);
using ExtIoSetSettingFunction = void(QUENDAL_EXTIO_CALL*)(int index, const char* value);

// The hardware type in which the host reads the I/Q from the sound card and
// the library only tunes the LO.
inline constexpr int kSoundCardHardware = 4;
// The callback's status changes: the host reads the LO or the attenuator again.
inline constexpr int kLoChanged = 101;
inline constexpr int kAttenuatorChanged = 125;
// The most the settings calls write into a host's buffer, the terminating zero
// included: well inside what hosts hand over.
inline constexpr int kSettingTextSize = 128;
// The longest name and model InitHW writes, its terminating zero included.
inline constexpr int kNameSize = 16;

}  // namespace quendal::extio::api

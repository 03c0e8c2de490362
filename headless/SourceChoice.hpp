// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

// What quendalctl's commands on the receiver take from the command line; free
// of Qt, so that quendalctl's own code can fill it in.
namespace quendal::headless {

// Exit statuses, as quendalctl's.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The source choice that starts what the program's settings file remembers.
inline constexpr const char* kRememberedSource = "settings";

// What the command line names for the receiver's source, over the program's settings file.
struct SourceChoice {
    // "sim", "soundcard", "settings" (the band view's) or an I/Q WAV file.
    std::string source = kRememberedSource;
    std::optional<std::string> captureDevice;
    std::optional<int> sampleRate;
    std::optional<std::string> format;  // s16, s24, f32
    std::optional<std::string> output;
};

}  // namespace quendal::headless

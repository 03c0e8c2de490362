// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quendal::web {

// The key in the program's settings file that holds the operator's password,
// only ever as libsodium's salted hash (Argon2id, its "interactive" cost).
inline constexpr char kOperatorPasswordKey[] = "web/operator_password_hash";
inline constexpr std::size_t kMaxPasswordBytes = 128;

// The password's salted hash as a self-contained text, or nothing when the
// library cannot start or is short of memory.
std::optional<std::string> HashPassword(std::string_view password);
// Whether `password` is the one `hash` was made from. Takes a good fraction
// of a second and tens of MB on purpose: run it off the panel thread.
bool VerifyPassword(const std::string& hash, std::string_view password);

// How long an address waits before its next try after `failures` wrong
// passwords in a row: a quarter of a second doubling each time, at most 30 s.
std::chrono::milliseconds WrongPasswordDelay(int failures);

}  // namespace quendal::web

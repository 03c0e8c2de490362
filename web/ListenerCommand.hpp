// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dsp/Demodulator.hpp"

namespace quendal::web {

// The longest command a page may send; anything longer closes the connection.
inline constexpr std::size_t kMaxCommandBytes = 256;

// What a page asks of its own channel, one text message each:
//   tune HZ          where the channel listens, whole Hz
//   mode am|usb|lsb|cw|fm
//   filter HZ        the filter's width (the mode's nearest)
//   ping             keeps the connection open without counting as an action
struct ListenerCommand {
    enum class Kind { Tune, Mode, Filter, Ping };
    Kind kind = Kind::Ping;
    std::int64_t hz = 0;  // Tune, Filter
    dsp::DemodMode mode = dsp::DemodMode::AM;
};

// Highest frequency a page may name; the band decides what is reachable.
inline constexpr std::int64_t kMaxCommandHz = 2'000'000'000;
inline constexpr std::int64_t kMaxFilterHz = 50'000;

// The command `text` spells, or nothing and why (a sentence for the page).
// Only printable ASCII, one verb and at most one argument, numbers as plain
// digits: nothing else is understood.
std::optional<ListenerCommand> ParseListenerCommand(std::string_view text, std::string& why);

// The mode's name as the page and deep links spell it ("am", "usb", ...).
std::string_view PageModeName(dsp::DemodMode mode);
std::optional<dsp::DemodMode> PageModeFromName(std::string_view name);

}  // namespace quendal::web

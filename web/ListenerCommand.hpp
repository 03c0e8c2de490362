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
//   squelch off|DBFS the squelch, its threshold in dBFS (clamped to -200..20)
//   blanker off|N    the noise blanker, its threshold in times the average (2..1000)
//   reduction off|N  the noise reduction, its depth in percent (1..100)
//   notch off|on     the automatic notch
//   zoom N           the waterfall's span: the whole band / N, N one of 1, 2, 4, 8
//   pan HZ           the frequency the zoomed waterfall is centred on
// and, of the operator:
//   login PASSWORD   printable ASCII, spaces included, up to kMaxPasswordBytes
//   board HZ         the board (and so the band) to this frequency
//   input N          the board's input 0..7
//   attenuator N     the attenuator's step 0..2
struct ListenerCommand {
    enum class Kind {
        Tune,
        Mode,
        Filter,
        Ping,
        Login,
        Board,
        Input,
        Attenuator,
        Squelch,
        Blanker,
        Reduction,
        Notch,
        Zoom,
        Pan,
    };
    Kind kind = Kind::Ping;
    // Tune, Filter, Board, Pan; the index for Input and Attenuator; the factor for
    // Zoom; the level for Squelch, Blanker and Reduction.
    std::int64_t hz = 0;
    bool on = false;  // Squelch, Blanker, Reduction, Notch
    dsp::DemodMode mode = dsp::DemodMode::AM;
    std::string password;  // Login
};

// Highest frequency a page may name; the band decides what is reachable.
inline constexpr std::int64_t kMaxCommandHz = 2'000'000'000;
inline constexpr std::int64_t kMaxFilterHz = 50'000;
// The tools' ranges, as the channel takes them.
inline constexpr std::int64_t kMinSquelchDbfs = -200;
inline constexpr std::int64_t kMaxSquelchDbfs = 20;
inline constexpr std::int64_t kMinBlankerThreshold = 2;
inline constexpr std::int64_t kMaxBlankerThreshold = 1000;
inline constexpr std::int64_t kMinReductionPercent = 1;
inline constexpr std::int64_t kMaxReductionPercent = 100;
inline constexpr std::int64_t kMaxZoom = 8;

// The command `text` spells, or nothing and why (a sentence for the page).
// Only printable ASCII, one verb and at most one argument, numbers as plain
// digits: nothing else is understood.
std::optional<ListenerCommand> ParseListenerCommand(std::string_view text, std::string& why);

// The mode's name as the page and deep links spell it ("am", "usb", ...).
std::string_view PageModeName(dsp::DemodMode mode);
std::optional<dsp::DemodMode> PageModeFromName(std::string_view name);

}  // namespace quendal::web

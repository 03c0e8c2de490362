// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/ListenerCommand.hpp"

#include "web/OperatorPassword.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace quendal::web {
namespace {

// Turns one text message into a typed command, or into a sentence saying why it was refused, and
// maps mode names in both directions. The parser checks length and characters first, splits the
// text at its first space, then tries the verbs group by group. Two tables drive most verbs that
// take a number: the first refuses values out of range, while the second clamps them and also
// accepts "off". A known verb without its argument matches no group and ends at the general
// refusal.
constexpr std::array<std::pair<std::string_view, dsp::DemodMode>, 5> kModeNames = {{
    {"am", dsp::DemodMode::AM},
    {"usb", dsp::DemodMode::USB},
    {"lsb", dsp::DemodMode::LSB},
    {"cw", dsp::DemodMode::CW},
    {"fm", dsp::DemodMode::FM},
}};

// Accepts digits only, so a sign or a space is refused. The limit of ten characters keeps the sum
// at or below 9,999,999,999, which cannot overflow 64 bits; leading zeros count towards it.
std::optional<std::int64_t> WholeNumber(std::string_view digits, std::int64_t highest) {
    if (digits.empty() || digits.size() > 10) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value > highest) {
        return std::nullopt;
    }
    return value;
}

// A whole number, a minus sign allowed, held to [lowest, highest]: a page that
// asks for more than the channel takes gets the nearest it does.
std::optional<std::int64_t> ClampedNumber(std::string_view text, std::int64_t lowest,
                                          std::int64_t highest) {
    const bool negative = !text.empty() && text.front() == '-';
    // Passing the type's maximum leaves only the digit limit here, so the range is applied by the
    // clamp. For squelch, "-250" becomes 250, then -250, then -200. A lone "-" leaves no digits
    // and is refused.
    const auto magnitude =
        WholeNumber(negative ? text.substr(1) : text, std::numeric_limits<std::int64_t>::max());
    if (!magnitude) {
        return std::nullopt;
    }
    return std::clamp(negative ? -*magnitude : *magnitude, lowest, highest);
}

// Verbs that take a whole number from 0 up to a highest.
struct NumberVerb {
    std::string_view verb;
    ListenerCommand::Kind kind;
    // Inclusive; a larger number is refused, not clamped.
    std::int64_t highest;
    const char* why;
};
// The sentences for filter, input and attenuator spell out their limits, so they must change
// together with the numbers beside them.
constexpr std::array<NumberVerb, 6> kNumberVerbs = {{
    {"tune", ListenerCommand::Kind::Tune, kMaxCommandHz,
     "The frequency must be a whole number of hertz."},
    {"board", ListenerCommand::Kind::Board, kMaxCommandHz,
     "The frequency must be a whole number of hertz."},
    {"pan", ListenerCommand::Kind::Pan, kMaxCommandHz,
     "The frequency must be a whole number of hertz."},
    {"filter", ListenerCommand::Kind::Filter, kMaxFilterHz,
     "The filter must be a whole number of hertz up to 50000."},
    {"input", ListenerCommand::Kind::Input, 7, "The input must be 0 to 7."},
    {"attenuator", ListenerCommand::Kind::Attenuator, 2, "The attenuator must be 0 to 2."},
}};

struct ToolVerb {
    std::string_view verb;
    ListenerCommand::Kind kind;
    std::int64_t lowest;
    std::int64_t highest;
    const char* why;
};
// Neither the blanker's nor the reduction's range includes 0, so "blanker 0" switches it on at 2;
// only "off" switches it off.
constexpr std::array<ToolVerb, 3> kToolVerbs = {{
    {"squelch", ListenerCommand::Kind::Squelch, kMinSquelchDbfs, kMaxSquelchDbfs,
     "The squelch must be off or a level in dBFS, e.g. -90."},
    {"blanker", ListenerCommand::Kind::Blanker, kMinBlankerThreshold, kMaxBlankerThreshold,
     "The noise blanker must be off or a threshold of 2 to 1000."},
    {"reduction", ListenerCommand::Kind::Reduction, kMinReductionPercent, kMaxReductionPercent,
     "The noise reduction must be off or a depth of 1 to 100 percent."},
}};

}  // namespace

std::string_view PageModeName(dsp::DemodMode mode) {
    for (const auto& [name, named] : kModeNames) {
        if (named == mode) {
            return name;
        }
    }
    // A mode missing from the table is reported as "am", so a new mode needs a row there to be
    // named correctly.
    return "am";
}

// The match is exact, so "AM" is not found.
std::optional<dsp::DemodMode> PageModeFromName(std::string_view name) {
    for (const auto& [spelled, mode] : kModeNames) {
        if (spelled == name) {
            return mode;
        }
    }
    return std::nullopt;
}

// `why` is written only on refusal; after a success it still holds whatever the caller had in it.
std::optional<ListenerCommand> ParseListenerCommand(std::string_view text, std::string& why) {
    if (text.size() > kMaxCommandBytes) {
        why = "The message is too long.";
        return std::nullopt;
    }
    // Bytes above ASCII fail whether char is signed or not: as negatives they are below 0x20,
    // otherwise they are above 0x7e.
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) {
        why = "The message holds characters that are not understood.";
        return std::nullopt;
    }
    const std::size_t space = text.find(' ');
    // Without a space, find returns npos and substr takes the whole text as the verb. Further
    // spaces stay in the argument, so "input  3" yields " 3", which is refused as a number.
    const std::string_view verb = text.substr(0, space);
    const std::string_view argument =
        space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
    // Kept apart from an empty argument: "ping" is accepted, but "ping " is not.
    const bool hasArgument = space != std::string_view::npos;
    ListenerCommand command;
    if (verb == "ping" && !hasArgument) {
        command.kind = ListenerCommand::Kind::Ping;
        return command;
    }
    for (const NumberVerb& number : kNumberVerbs) {
        if (verb != number.verb || !hasArgument) {
            continue;
        }
        if (const auto value = WholeNumber(argument, number.highest)) {
            command.kind = number.kind;
            command.hz = *value;
            return command;
        }
        why = number.why;
        return std::nullopt;
    }
    if (verb == "login" && hasArgument) {
        // The argument is everything after the first space, so spaces inside or at either end
        // belong to the password.
        if (argument.empty() || argument.size() > kMaxPasswordBytes) {
            why = "The password must be 1 to 128 characters.";
            return std::nullopt;
        }
        command.kind = ListenerCommand::Kind::Login;
        command.password = std::string(argument);
        return command;
    }
    for (const ToolVerb& tool : kToolVerbs) {
        if (verb != tool.verb || !hasArgument) {
            continue;
        }
        command.kind = tool.kind;
        // Returns with `on` false and `hz` 0, their defaults, so the level means nothing unless
        // `on` is set.
        if (argument == "off") {
            return command;
        }
        if (const auto level = ClampedNumber(argument, tool.lowest, tool.highest)) {
            command.on = true;
            command.hz = *level;
            return command;
        }
        why = tool.why;
        return std::nullopt;
    }
    // Needs no check for a space, since an empty argument equals neither word. Any other argument
    // gets the general refusal at the end.
    if (verb == "notch" && (argument == "on" || argument == "off")) {
        command.kind = ListenerCommand::Kind::Notch;
        command.on = argument == "on";
        return command;
    }
    if (verb == "zoom" && hasArgument) {
        const auto factor = WholeNumber(argument, kMaxZoom);
        // The upper bound alone would let 0, 3, 5, 6 and 7 through, so the factors are listed.
        if (factor && (*factor == 1 || *factor == 2 || *factor == 4 || *factor == 8)) {
            command.kind = ListenerCommand::Kind::Zoom;
            command.hz = *factor;
            return command;
        }
        why = "The zoom must be 1, 2, 4 or 8.";
        return std::nullopt;
    }
    if (verb == "mode" && hasArgument) {
        if (const auto mode = PageModeFromName(argument)) {
            command.kind = ListenerCommand::Kind::Mode;
            command.mode = *mode;
            return command;
        }
        why = "The mode must be one of am, usb, lsb, cw, fm.";
        return std::nullopt;
    }
    // Reached by unknown verbs, and by known ones whose argument is missing or, for ping, not
    // wanted.
    why = "The command is not understood.";
    return std::nullopt;
}

}  // namespace quendal::web

/*
 * Turns one line from a client into a list of requests, without running them. A constant table
 * gives each command's names and argument counts, and a cursor hands out whole words or single
 * letters; the table entry found for a name decides how much more of the line belongs to it. An
 * error is not thrown but put into the request's status, and that request is the last of its line.
 * Requests copy their VFO and argument text, so they may outlive the line, while their command
 * pointers lead into the table, which lasts as long as the program.
 */
#include "rigctl/CommandParser.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace quendal::rigctl {
namespace {

// clang-format off
constexpr std::array kCommands = {
    //          id                      short long              set    req opt vfo    rprt
    CommandInfo{CommandId::GetFreq,       'f', "get_freq",       false, 0, 0, true,  false},
    CommandInfo{CommandId::SetFreq,       'F', "set_freq",       true,  1, 0, true,  false},
    CommandInfo{CommandId::GetMode,       'm', "get_mode",       false, 0, 0, true,  false},
    CommandInfo{CommandId::SetMode,       'M', "set_mode",       true,  1, 1, true,  false},
    CommandInfo{CommandId::GetVfo,        'v', "get_vfo",        false, 0, 0, true,  false},
    CommandInfo{CommandId::SetVfo,        'V', "set_vfo",        true,  1, 0, false, false},
    CommandInfo{CommandId::GetSplitVfo,   's', "get_split_vfo",  false, 0, 0, true,  false},
    CommandInfo{CommandId::SetSplitVfo,   'S', "set_split_vfo",  true,  2, 0, true,  false},
    CommandInfo{CommandId::GetPtt,        't', "get_ptt",        false, 0, 0, true,  false},
    CommandInfo{CommandId::SetPtt,        'T', "set_ptt",        true,  1, 0, true,  false},
    CommandInfo{CommandId::GetAnt,        'y', "get_ant",        false, 0, 1, true,  false},
    CommandInfo{CommandId::SetAnt,        'Y', "set_ant",        true,  1, 1, true,  false},
    CommandInfo{CommandId::GetLevel,      'l', "get_level",      false, 1, 0, true,  false},
    // A set's value is optional to the parser, so that "L ?" and "U ?" list the names.
    CommandInfo{CommandId::SetLevel,      'L', "set_level",      true,  1, 1, true,  false},
    CommandInfo{CommandId::GetFunc,       'u', "get_func",       false, 1, 0, true,  false},
    CommandInfo{CommandId::SetFunc,       'U', "set_func",       true,  1, 1, true,  false},
    CommandInfo{CommandId::ChkVfo,        '\0', "chk_vfo",       false, 0, 0, false, false},
    CommandInfo{CommandId::DumpState,     '\0', "dump_state",    false, 0, 0, false, false},
    CommandInfo{CommandId::DumpCaps,      '1', "dump_caps",      false, 0, 0, false, false},
    CommandInfo{CommandId::GetPowerstat,  '\0', "get_powerstat", false, 0, 0, false, false},
    CommandInfo{CommandId::SetPowerstat,  '\0', "set_powerstat", true,  1, 0, false, false},
    CommandInfo{CommandId::GetVfoInfo,    '\0', "get_vfo_info",  false, 1, 0, false, false},
    CommandInfo{CommandId::GetLockMode,   '\0', "get_lock_mode", false, 0, 0, true,  true},
    CommandInfo{CommandId::Version,       '\0', "hamlib_version", false, 0, 0, false, true},
    CommandInfo{CommandId::SetVfoOpt,     '\0', "set_vfo_opt",   true,  1, 0, false, false},
    CommandInfo{CommandId::ClientVersion, '\0', "client_version", true, 1, 0, false, false},
    CommandInfo{CommandId::Aos,           '\0', "AOS",           true,  0, 0, false, false},
    CommandInfo{CommandId::Los,           '\0', "LOS",           true,  0, 0, false, false},
    CommandInfo{CommandId::Quit,          'q', "quit",           true,  0, 0, false, false},
};
// clang-format on

constexpr std::array<std::string_view, 15> kVfoNames = {
    "VFOA", "VFOB", "VFOC",  "currVFO", "VFO",  "MEM",  "Main", "Sub",
    "TX",   "RX",   "MainA", "MainB",   "SubA", "SubB", "None"};

// A newline is not a space here, since the input is one line already cut. Unlike std::isspace this
// ignores the locale and takes negative chars.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Judges by the first character after one optional sign: "-5", "+.5" and even "7abc" pass, while
// "USB", "nan" and a lone "-" do not. Whether the whole text converts is left to whoever uses the
// argument.
bool LooksLikeNumber(std::string_view token) {
    if (!token.empty() && (token.front() == '-' || token.front() == '+')) {
        token.remove_prefix(1);
    }
    return !token.empty() && ((token.front() >= '0' && token.front() <= '9') || token[0] == '.');
}

// Walks a line token by token; single letters may run together inside a token.
class Cursor {
public:
    // Holds only a view, so the line's characters must outlive the cursor.
    explicit Cursor(std::string_view line) : line_(line) {}

    // The rest of the current token, or the next whole token.
    std::optional<std::string_view> Peek() {
        // Refilled only when used up, so peeking twice gives the same text. For "F 7074000" the
        // first call gives "F" and leaves pos_ at 1; once the F is taken, the next gives "7074000"
        // with pos_ at 9.
        if (rest_.empty()) {
            SkipSpace();
            if (pos_ == line_.size()) {
                return std::nullopt;
            }
            std::size_t end = pos_;
            while (end < line_.size() && !IsSpace(line_[end])) {
                ++end;
            }
            rest_ = line_.substr(pos_, end - pos_);
            pos_ = end;
            begun_ = false;
        }
        return rest_;
    }
    // Gives up whatever is left of the token, which may be the part behind a letter: after the F
    // of "F7074000" this returns "7074000". begun_ may stay true, which InsideToken ignores while
    // rest_ is empty.
    std::optional<std::string_view> Take() {
        auto token = Peek();
        rest_ = {};
        return token;
    }
    // True when letters of a token already begun are left ("fmv" after "f").
    bool InsideToken() const { return begun_ && !rest_.empty(); }
    // Needs a Peek that has just returned a token, since front() on an empty view is undefined.
    char TakeChar() {
        const char c = rest_.front();
        rest_.remove_prefix(1);
        begun_ = true;
        return c;
    }

private:
    void SkipSpace() {
        while (pos_ < line_.size() && IsSpace(line_[pos_])) {
            ++pos_;
        }
    }

    std::string_view line_;
    std::size_t pos_ = 0;
    std::string_view rest_;
    bool begun_ = false;
};

}  // namespace

const CommandInfo* FindShortCommand(char name) {
    // The one letter accepted in both cases; otherwise case tells a get from a set, as with f and
    // F.
    if (name == 'Q') {
        name = 'q';
    }
    for (const CommandInfo& command : kCommands) {
        // Entries with only a long name hold '\0' here, so without the first test a zero byte from
        // a client would match chk_vfo.
        if (command.shortName != '\0' && command.shortName == name) {
            return &command;
        }
    }
    return nullptr;
}

// An exact match, case included. An empty name, as left by a lone backslash, finds nothing.
const CommandInfo* FindLongCommand(std::string_view name) {
    for (const CommandInfo& command : kCommands) {
        if (command.longName == name) {
            return &command;
        }
    }
    return nullptr;
}

// Spelling and case must match: "vfoa" is not a VFO name and is left to be read as an argument.
bool IsVfoName(std::string_view token) {
    return std::find(kVfoNames.begin(), kVfoNames.end(), token) != kVfoNames.end();
}

// Narrower than IsVfoName: names such as "VFOB" or "MEM" are known there but are not the main VFO.
bool IsMainVfo(std::string_view token) {
    return token == "VFOA" || token == "currVFO" || token == "VFO" || token == "Main" ||
           token == "MainA";
}

namespace {

// Whether a whole token reads as commands ("f", "fmv", "F7074000", "+f", "\\get_freq") rather
// than as a stray word after the previous command ("extra", "on", "nan"). A style prefix or
// a backslash always starts a command, known or not.
bool IsCommandToken(std::string_view token) {
    // The token must not be empty, which holds for what Cursor::Peek returns. AOS is named below
    // because no command has the letter A.
    const char start = token.front();
    if (start == '+' || start == ';' || start == '|' || start == ',' || start == '\\' ||
        token == "AOS" || token == "LOS") {
        return true;
    }
    const CommandInfo* first = FindShortCommand(token.front());
    if (first == nullptr) {
        return false;
    }
    // An argument may follow its letter directly; letters without arguments may run together.
    if (first->requiredArgs > 0 || first->optionalArgs > 0) {
        // The rest of the word is not looked at, so "Many" reads as M with the argument "any".
        return true;
    }
    // One unknown letter spoils the word: "fmv" passes, but "fast" fails at its a.
    return std::all_of(token.begin(), token.end(),
                       [](char letter) { return FindShortCommand(letter) != nullptr; });
}

}  // namespace

// Each turn of the loop reads one command in a fixed order: style prefix, name, VFO, required
// arguments, optional ones. An empty or blank line gives an empty list.
std::vector<Request> ParseLine(std::string_view line) {
    std::vector<Request> requests;
    Cursor cursor(line);
    // Letters run together ("fmv") share the style prefix written before the first.
    ReplyStyle style = ReplyStyle::Plain;
    char separator = '\n';
    while (true) {
        const bool continuing = cursor.InsideToken();
        auto token = cursor.Peek();
        if (!token) {
            break;
        }
        // A new token drops the earlier prefix: in "+fm" both letters are Extended, in "+f m" the
        // m is Plain again.
        if (!continuing) {
            style = ReplyStyle::Plain;
            separator = '\n';
            const char first = token->front();
            if (first == '+' || first == ';' || first == '|' || first == ',') {
                style = first == '+' ? ReplyStyle::Extended : ReplyStyle::OneLine;
                separator = first == '+' ? '\n' : first;
                cursor.TakeChar();
                // Looked up again because `token` still includes the prefix. In "+ f" this moves
                // on to the f, which then gets the style; a prefix with nothing after it makes no
                // request.
                token = cursor.Peek();
                if (!token) {
                    break;
                }
            }
        }
        Request request;
        request.style = style;
        request.separator = separator;
        // Tested before single letters, or the L of "LOS" would be taken as set_level with the
        // argument "OS".
        if (*token == "AOS" || *token == "LOS") {
            request.command = FindLongCommand(*token);
            cursor.Take();
        } else if (token->front() == '\\') {
            // The whole word is the name, so arguments of a long command must stand apart from it.
            request.command = FindLongCommand(token->substr(1));
            cursor.Take();
        } else {
            // Takes one letter only; what follows in the token is read as its VFO, its argument or
            // the next command.
            request.command = FindShortCommand(cursor.TakeChar());
        }
        if (request.command == nullptr) {
            request.status = kRigNotImplemented;
            requests.push_back(std::move(request));
            break;
        }
        const CommandInfo& command = *request.command;
        if (command.takesVfoToken) {
            // "F VFOA 7074000" gives the VFO "VFOA" and one argument. V has takesVfoToken off in
            // the table, so that in "V VFOA" the name stays its required argument.
            if (auto next = cursor.Peek(); next && IsVfoName(*next)) {
                request.vfo = std::string(*cursor.Take());
            }
        }
        bool missing = false;
        for (int i = 0; i < command.requiredArgs; ++i) {
            // Taken whatever it looks like, even if it could be a command: in "F m" the m is the
            // argument. With "S 1" the second one is missing, and the request is refused.
            auto arg = cursor.Take();
            if (!arg) {
                missing = true;
                break;
            }
            request.args.emplace_back(*arg);
        }
        if (missing) {
            request.status = kRigInvalidArgument;
            requests.push_back(std::move(request));
            break;
        }
        for (int i = 0; i < command.optionalArgs; ++i) {
            // Only peeked at, so a word that is no number stays for the next command: "M USB 2400"
            // takes both arguments, while in "M USB f" the f is a request of its own.
            auto arg = cursor.Peek();
            if (!arg || !LooksLikeNumber(*arg)) {
                break;
            }
            request.args.emplace_back(*cursor.Take());
        }
        // A word left over after a whole command is a malformed argument of it: one reply
        // for the command, and the rest of the line is not taken as further commands.
        if (!cursor.InsideToken()) {
            if (auto next = cursor.Peek(); next && !IsCommandToken(*next)) {
                request.status = kRigInvalidArgument;
                requests.push_back(std::move(request));
                break;
            }
        }
        requests.push_back(std::move(request));
    }
    return requests;
}

}  // namespace quendal::rigctl

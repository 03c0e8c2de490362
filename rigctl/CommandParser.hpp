#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rigctl/RigBackend.hpp"

namespace quendal::rigctl {

enum class CommandId {
    GetFreq,
    SetFreq,
    GetMode,
    SetMode,
    GetVfo,
    SetVfo,
    GetSplitVfo,
    SetSplitVfo,
    GetPtt,
    SetPtt,
    GetAnt,
    SetAnt,
    GetLevel,
    SetLevel,
    GetFunc,
    SetFunc,
    ChkVfo,
    DumpState,
    DumpCaps,
    GetPowerstat,
    SetPowerstat,
    GetVfoInfo,
    GetLockMode,
    Version,
    SetVfoOpt,
    ClientVersion,
    Aos,
    Los,
    Quit,
};

struct CommandInfo {
    CommandId id;
    char shortName;  // '\0': only the long name
    std::string_view longName;
    bool isSet;  // plain replies are "RPRT n"
    int requiredArgs;
    int optionalArgs;           // taken only when they look like numbers
    bool takesVfoToken;         // an optional leading VFO name is accepted and checked
    bool plainRprtAfterValues;  // a get that ends with "RPRT 0" even in plain mode
};

// Every command this server knows; nullptr when it knows none by that name.
const CommandInfo* FindShortCommand(char name);
const CommandInfo* FindLongCommand(std::string_view name);

enum class ReplyStyle { Plain, Extended, OneLine };

struct Request {
    const CommandInfo* command = nullptr;  // nullptr: not understood, `status` says why
    ReplyStyle style = ReplyStyle::Plain;
    char separator = '\n';  // ReplyStyle::OneLine joins the reply's lines with this
    std::string vfo;        // the optional VFO token, empty without one
    std::vector<std::string> args;
    RigStatus status = kRigOk;  // not kRigOk: answered with this code, nothing run
};

// One line as clients write it: several commands, long or short names, single letters run
// together, style prefixes (+ ; | ,), optional VFO tokens. Stops after a command it cannot
// understand, since the rest of the line cannot be told apart from its arguments.
std::vector<Request> ParseLine(std::string_view line);

bool IsVfoName(std::string_view token);
// The VFO names that mean this board's only one.
bool IsMainVfo(std::string_view token);

}  // namespace quendal::rigctl

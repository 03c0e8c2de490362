#include "rigctl/RigServer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "rigctl/ReplyFormat.hpp"

namespace quendal::rigctl {
namespace {

struct OfferedMode {
    std::string_view name;
    std::int64_t passbandHz;
};

// AM, CW, USB, LSB, FM, CWR and the packet SSB modes: the 0xcaf mask of the capability block.
constexpr std::array<OfferedMode, 8> kModes = {{{"AM", 6000},
                                                {"CW", 500},
                                                {"USB", 2400},
                                                {"LSB", 2400},
                                                {"FM", 12000},
                                                {"CWR", 500},
                                                {"PKTLSB", 2400},
                                                {"PKTUSB", 2400}}};
constexpr std::int64_t kMaxPassbandHz = 1'000'000;

// Numbers as clients write them: "7074000", "7074000.000000", "+5", "-1". Independent of
// the process's locale, which Qt sets from the environment.
std::optional<double> ParseReal(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
    const std::optional<double> value = ParseReal(text);
    if (!value || std::fabs(*value) > 1e15 || *value != std::floor(*value)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*value);
}

std::string Text(std::int64_t value) {
    return std::to_string(value);
}

CommandResult Ok(std::vector<ReplyField> fields = {}) {
    return {kRigOk, std::move(fields), false};
}

CommandResult Fail(RigStatus status) {
    return {status, {}, false};
}

std::vector<ReplyField> DumpCapsFields(const std::string& versionText) {
    const char* lines[] = {
        "Caps dump for model: 2",
        "Model name:\tQuendal SDR receiver board",
        "Mfg name:\tQuendal",
        "Rig type:\tReceiver",
        "PTT type:\tNone",
        "DCD type:\tNone",
        "Port type:\tNetwork link",
        "Receive range:\t20000 Hz to 30000000 Hz, dial offset up to +-20 kHz",
        "Transmit range:\tNone",
        "Tuning step:\t1000 Hz",
        "Modes (kept for clients):\tAM CW USB LSB FM CWR PKTLSB PKTUSB",
        "Antennas:\t1 2 3 4 5 6 7 8",
        "Attenuator:\t10dB 20dB",
        "Preamp:\tNone",
        "VFOs:\tVFOA",
        "Can set Frequency:\tY",
        "Can get Frequency:\tY",
        "Can set Mode:\tY",
        "Can get Mode:\tY",
        "Can set VFO:\tN",
        "Can get VFO:\tY",
        "Can set PTT:\tN",
        "Can get PTT:\tY",
        "Can set Ant:\tY",
        "Can get Ant:\tY",
    };
    std::vector<ReplyField> fields;
    for (const char* line : lines) {
        fields.push_back({"", line});
    }
    fields.push_back({"", "Backend version:\t" + versionText});
    return fields;
}

}  // namespace

bool IsOfferedMode(std::string_view name) {
    for (const OfferedMode& mode : kModes) {
        if (mode.name == name) {
            return true;
        }
    }
    return false;
}

std::int64_t DefaultPassbandHz(std::string_view name) {
    for (const OfferedMode& mode : kModes) {
        if (mode.name == name) {
            return mode.passbandHz;
        }
    }
    return 0;
}

std::vector<ReplyField> DumpStateFields() {
    // Protocol 1. Clients count these lines: any change of layout stalls them.
    const char* lines[] = {
        "1",  // protocol version
        "2",  // model
        "0",  // ITU region
        // receive range: start end modes low_power high_power vfos antennas
        "20000.000000 30000000.000000 0xcaf -1 -1 0x1 0xff",
        "0 0 0 0 0 0 0",
        // no transmit range
        "0 0 0 0 0 0 0",
        // tuning steps
        "0xcaf 1000",
        "0 0",
        // filters
        "0xc0c 2400",
        "0x82 500",
        "0x1 6000",
        "0x20 12000",
        "0 0",
        "0",        // max RIT
        "0",        // max XIT
        "0",        // max IF shift
        "0",        // announces
        "0",        // preamps: none
        "10 20 0",  // attenuator steps in dB
        "0x0",      // get func
        "0x0",      // set func
        "0x0",      // get level
        "0x0",      // set level
        "0x0",      // get parm
        "0x0",      // set parm
        "vfo_ops=0x0",
        "ptt_type=0x0",
        "targetable_vfo=0x0",
        "has_set_vfo=0",
        "has_get_vfo=1",
        "has_set_freq=1",
        "has_get_freq=1",
        "timeout=0",
        "rig_model=2",
        "done",
    };
    std::vector<ReplyField> fields;
    for (const char* line : lines) {
        fields.push_back({"", line});
    }
    return fields;
}

RigServer::RigServer(RigBackend& backend, std::string versionText)
    : backend_(backend), versionText_(std::move(versionText)) {}

CommandResult RigServer::Execute(const Request& request) {
    if (request.status != kRigOk || request.command == nullptr) {
        return Fail(request.status != kRigOk ? request.status : kRigNotImplemented);
    }
    if (!request.vfo.empty() && !IsMainVfo(request.vfo)) {
        return Fail(kRigNotAvailable);
    }
    const std::vector<std::string>& args = request.args;
    switch (request.command->id) {
        case CommandId::GetFreq:
            return Ok({{"Frequency", Text(backend_.DialFrequencyHz())}});
        case CommandId::SetFreq:
            return SetFrequency(request);
        case CommandId::GetMode: {
            const RigMode mode = backend_.Mode();
            return Ok({{"Mode", mode.name}, {"Passband", Text(mode.passbandHz)}});
        }
        case CommandId::SetMode:
            return SetMode(request);
        case CommandId::GetVfo:
            return Ok({{"VFO", "VFOA"}});
        case CommandId::SetVfo:
            return Fail(IsMainVfo(args[0]) ? kRigOk : kRigNotAvailable);
        case CommandId::GetSplitVfo:
            return Ok({{"Split", "0"}, {"TX VFO", "VFOA"}});
        case CommandId::SetSplitVfo:
            return SetSplit(request);
        case CommandId::GetPtt:
            return Ok({{"PTT", Text(ptt_)}});
        case CommandId::SetPtt: {
            const auto ptt = ParseInteger(args[0]);
            if (!ptt || *ptt < 0 || *ptt > 3) {
                return Fail(kRigInvalidArgument);
            }
            ptt_ = static_cast<int>(*ptt);
            return Ok();
        }
        case CommandId::GetAnt:
            return Ok({{"Antenna", Text(backend_.Antenna())}});
        case CommandId::SetAnt: {
            const auto antenna = ParseInteger(args[0]);
            if (!antenna || *antenna < 1 || *antenna > 8) {
                return Fail(kRigInvalidArgument);
            }
            return Fail(backend_.SetAntenna(static_cast<int>(*antenna)));
        }
        case CommandId::GetLevel:
            if (args[0] != "ATT") {
                return Fail(kRigNotAvailable);
            }
            return Ok({{"Level Value", Text(backend_.AttenuationDb())}});
        case CommandId::SetLevel: {
            if (args[0] != "ATT") {
                return Fail(kRigNotAvailable);
            }
            const auto db = ParseInteger(args[1]);
            if (!db || (*db != 0 && *db != 10 && *db != 20)) {
                return Fail(kRigInvalidArgument);
            }
            return Fail(backend_.SetAttenuationDb(static_cast<int>(*db)));
        }
        case CommandId::ChkVfo:
            return Ok({{"CHKVFO", "0"}});
        case CommandId::DumpState:
            return Ok(DumpStateFields());
        case CommandId::DumpCaps:
            return Ok(DumpCapsFields(versionText_));
        case CommandId::GetPowerstat:
            return Ok({{"Power Status", "1"}});
        case CommandId::SetPowerstat: {
            const auto state = ParseInteger(args[0]);
            if (!state) {
                return Fail(kRigInvalidArgument);
            }
            // The board cannot be switched off or put on standby from here.
            return Fail(*state == 1 ? kRigOk : kRigNotAvailable);
        }
        case CommandId::GetVfoInfo: {
            if (!IsMainVfo(args[0])) {
                return Fail(kRigNotAvailable);
            }
            const RigMode mode = backend_.Mode();
            return Ok({{"Freq", Text(backend_.DialFrequencyHz())},
                       {"Mode", mode.name},
                       {"Width", Text(mode.passbandHz)},
                       {"Split", "0"},
                       {"SatMode", "0"}});
        }
        case CommandId::GetLockMode:
            return Ok({{"Locked", "0"}});
        case CommandId::Version:
            return Ok({{"Version", versionText_}});
        case CommandId::SetVfoOpt:
        case CommandId::ClientVersion:
        case CommandId::Aos:
        case CommandId::Los:
            return Ok();
        case CommandId::Quit:
            return {kRigOk, {}, true};
    }
    return Fail(kRigNotImplemented);
}

CommandResult RigServer::SetFrequency(const Request& request) {
    const std::optional<double> hz = ParseReal(request.args[0]);
    if (!hz || std::fabs(*hz) > 1e15) {
        return Fail(kRigInvalidArgument);
    }
    return Fail(backend_.SetDialFrequencyHz(*hz));
}

CommandResult RigServer::SetMode(const Request& request) {
    const std::string& name = request.args[0];
    if (!IsOfferedMode(name)) {
        return Fail(kRigInvalidArgument);
    }
    RigMode mode = backend_.Mode();
    // No passband or -1 keeps the one set, 0 asks for the mode's usual one.
    if (request.args.size() > 1) {
        const auto passband = ParseInteger(request.args[1]);
        if (!passband || *passband < -1 || *passband > kMaxPassbandHz) {
            return Fail(kRigInvalidArgument);
        }
        if (*passband == 0) {
            mode.passbandHz = DefaultPassbandHz(name);
        } else if (*passband > 0) {
            mode.passbandHz = *passband;
        }
    }
    mode.name = name;
    return Fail(backend_.SetMode(mode));
}

CommandResult RigServer::SetSplit(const Request& request) {
    const auto split = ParseInteger(request.args[0]);
    if (!split || (*split != 0 && *split != 1) || !IsVfoName(request.args[1])) {
        return Fail(kRigInvalidArgument);
    }
    // Receive only, one VFO: there is nothing to split to.
    return Fail(*split == 0 ? kRigOk : kRigNotAvailable);
}

std::string RigServer::HandleLine(std::string_view line, bool* closeConnection) {
    std::string replies;
    for (const Request& request : ParseLine(line)) {
        const CommandResult result = Execute(request);
        replies += FormatReply(request, result);
        if (result.closeConnection) {
            if (closeConnection != nullptr) {
                *closeConnection = true;
            }
            break;
        }
    }
    return replies;
}

}  // namespace quendal::rigctl

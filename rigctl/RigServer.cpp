/*
 * Answers rigctl requests for one receiver by translating between the protocol's text and the
 * RigBackend it holds. A line comes in through HandleLine, or a parsed request through Execute;
 * Run picks the VFO the request means and then the handler for its command. Reads and simple sets
 * give their result at once, while a command that needs a pass on the board returns nothing and
 * leaves the reply to the backend. The tables at the top tie protocol names and bits to the
 * backend's levels and functions, so the listings, lookups and capability masks agree with each
 * other.
 */
#include "rigctl/RigServer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "rigctl/ReplyFormat.hpp"

namespace quendal::rigctl {
namespace {

// Names are compared exactly, case included, and each bit must be unique, because masks for
// several modes are built by OR-ing these values together.
struct ModeBitOf {
    std::string_view name;
    std::uint32_t bit;
};

constexpr ModeBitOf kModeBits[] = {
    {"AM", 0x1},       {"CW", 0x2},       {"USB", 0x4},     {"LSB", 0x8},     {"RTTY", 0x10},
    {"FM", 0x20},      {"WFM", 0x40},     {"CWR", 0x80},    {"RTTYR", 0x100}, {"AMS", 0x200},
    {"PKTLSB", 0x400}, {"PKTUSB", 0x800}, {"PKTFM", 0x1000}};

// The widest passband SetMode accepts, itself included: 1000000 passes, 1000001 is an invalid
// argument.
constexpr std::int64_t kMaxPassbandHz = 1'000'000;

// The protocol's bit for the attenuator level, which every board offers.
constexpr std::uint32_t kAttenuatorBit = 1U << 1;

// Decides both directions for a level: Integer is rounded to a whole number when read and refuses
// a fractional part when set; Fraction is written with six decimals and takes a real number.
enum class LevelFormat { Integer, Fraction };

// One level the backend may offer. The row alone does not make it available: GetLevel, SetLevel
// and the listings also check that `level` is among those the backend offers. A row that is not
// settable appears in the get mask only, and its `highest` is never looked at.
struct LevelName {
    RigLevel level;
    std::string_view name;
    std::uint32_t bit;
    bool settable;
    LevelFormat format;
    // What a set may ask for; a fraction is 0..1.
    double highest = 1.0;
};

// In the order `l ?` lists them, after ATT.
constexpr LevelName kLevelNames[] = {
    {RigLevel::Squelch, "SQL", 1U << 5, true, LevelFormat::Fraction},
    {RigLevel::NoiseReduction, "NR", 1U << 8, true, LevelFormat::Fraction},
    {RigLevel::Agc, "AGC", 1U << 17, true, LevelFormat::Integer,
     static_cast<double>(RigAgcValue::Auto)},
    {RigLevel::RawStrength, "RAWSTR", 1U << 26, false, LevelFormat::Integer},
    {RigLevel::Strength, "STRENGTH", 1U << 30, false, LevelFormat::Integer},
};

// Functions have no settable flag as levels do: whatever is offered can be both read and set,
// which is why DumpStateFields sends one mask for both.
struct FunctionName {
    RigFunction function;
    std::string_view name;
    std::uint32_t bit;
};

constexpr FunctionName kFunctionNames[] = {
    {RigFunction::NoiseBlanker, "NB", 1U << 1},
    {RigFunction::AutoNotch, "ANF", 1U << 8},
    {RigFunction::NoiseReduction, "NR", 1U << 9},
};

template <typename Value>
bool Contains(const std::vector<Value>& values, Value value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The offered entry of `table` called `name`; nullptr when there is none.
template <typename Entry, std::size_t N, typename Value>
const Entry* FindNamed(const Entry (&table)[N], const std::vector<Value>& offered,
                       std::string_view name, Value Entry::*member) {
    // Both conditions must hold, so a name the table knows but the backend does not offer looks
    // the same to the caller as an unknown name. `member` tells which field of the entry to look
    // for in `offered`, which lets levels and functions share this search.
    for (const Entry& entry : table) {
        if (entry.name == name && Contains(offered, entry.*member)) {
            return &entry;
        }
    }
    return nullptr;
}

// Numbers as clients write them: "7074000", "7074000.000000", "+5", "-1". Independent of
// the process's locale, which Qt sets from the environment.
std::optional<double> ParseReal(std::string_view text) {
    // std::from_chars takes a leading minus but not a plus, so the plus is dropped here; without
    // this "+5" would be refused.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be a number: "7074000Hz" stops at the H and is refused, as is empty
    // text. from_chars also reads "inf" and "nan", which isfinite turns away, so callers can
    // compare and round the value without testing for them.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Goes through ParseReal so that "10.000000" counts as the integer 10, while "10.5" is refused.
// The limit of 1e15 lies below 2^53, up to which a double holds each whole number exactly, so the
// cast neither overflows nor loses a digit.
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

// The longest result is "0x" with eight digits and the terminator, 11 characters, so 16 are enough
// for a 32-bit mask.
std::string HexMask(std::uint32_t mask) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", mask);
    return text;
}

// The filter list: each mode's first passband before any other, since clients
// take a mode's first filter as its normal one; modes sharing a width share a line.
std::vector<std::pair<std::uint32_t, std::int64_t>> FilterLines(
    const std::vector<OfferedMode>& modes) {
    std::vector<std::pair<std::uint32_t, std::int64_t>> lines;
    // Adds the bit to a line of the same width at index `from` or later, or else appends a new
    // line. `from` keeps the second round from merging into lines of the first.
    const auto add = [&lines](std::uint32_t bit, std::int64_t width, std::size_t from) {
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (lines[i].second == width) {
                lines[i].first |= bit;
                return;
            }
        }
        lines.emplace_back(bit, width);
    };
    // Take USB with 2400 and 1800, LSB with 2400 and 3000, AM with 6000 and 2400. This round gives
    // 0xc at 2400 and 0x1 at 6000; the next gives 0x4 at 1800, 0x8 at 3000 and 0x1 at 2400.
    for (const OfferedMode& mode : modes) {
        if (!mode.passbandsHz.empty()) {
            add(ModeBit(mode.name), mode.passbandsHz.front(), 0);
        }
    }
    // Marks where the first passbands end. In the example AM's second width, 2400, must not join
    // the 0xc line: that line stands before AM's 6000, and a client would then take 2400 as AM's
    // normal filter.
    const std::size_t firstOthers = lines.size();
    for (const OfferedMode& mode : modes) {
        for (std::size_t i = 1; i < mode.passbandsHz.size(); ++i) {
            add(ModeBit(mode.name), mode.passbandsHz[i], firstOthers);
        }
    }
    return lines;
}

const OfferedMode* FindOffered(const std::vector<OfferedMode>& modes, std::string_view name) {
    for (const OfferedMode& mode : modes) {
        if (mode.name == name) {
            return &mode;
        }
    }
    return nullptr;
}

CommandResult Ok(std::vector<ReplyField> fields = {}) {
    return {kRigOk, std::move(fields), false};
}

// Also the way to pass on a bare status, kRigOk included: the setters wrap whatever the backend
// returns in it, so a result from here is not necessarily a failure.
CommandResult Fail(RigStatus status) {
    return {status, {}, false};
}

// A command that makes a pass replies with its status once the backend has finished it.
RigBackend::Finished Replying(const RigServer::Reply& reply) {
    // The reply is captured by copy because the backend may call this after Execute has returned,
    // when the caller's own object may be gone.
    return [reply](RigStatus status) { reply(Fail(status)); };
}

std::vector<ReplyField> DumpCapsFields(const std::string& versionText,
                                       const std::vector<OfferedMode>& modes, bool twoVfos) {
    // Each nullptr is a place filled from `decided`, in order. The number of nullptr entries and
    // the number of strings in `decided` must stay equal, or the loop below would read past the
    // end of that array.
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
        "Tuning step:\t1 Hz",
        nullptr,  // the modes
        "Antennas:\t1 2 3 4 5 6 7 8",
        "Attenuator:\t10dB 20dB",
        "Preamp:\tNone",
        nullptr,  // the VFOs
        "Can set Frequency:\tY",
        "Can get Frequency:\tY",
        "Can set Mode:\tY",
        "Can get Mode:\tY",
        nullptr,  // whether it sets one
        "Can get VFO:\tY",
        "Can set PTT:\tN",
        "Can get PTT:\tY",
        "Can set Ant:\tY",
        "Can get Ant:\tY",
    };
    std::string modeNames = "Modes:\t";
    for (const OfferedMode& mode : modes) {
        // The last mode is recognised by its address, so the loop has to go by reference; with a
        // copy the comparison would never match and a space would trail the list.
        modeNames += mode.name + (&mode == &modes.back() ? "" : " ");
    }
    // The lines the VFOs decide, in the order of their places above.
    const std::string decided[] = {modeNames, twoVfos ? "VFOs:\tVFOA VFOB" : "VFOs:\tVFOA",
                                   twoVfos ? "Can set VFO:\tY" : "Can set VFO:\tN"};
    std::size_t nextDecided = 0;
    std::vector<ReplyField> fields;
    for (const char* line : lines) {
        fields.push_back({"", line != nullptr ? std::string(line) : decided[nextDecided++]});
    }
    fields.push_back({"", "Backend version:\t" + versionText});
    return fields;
}

// ATT first: every board has it.
std::string LevelNames(const std::vector<RigLevel>& offered, bool settableOnly) {
    std::string names = "ATT";
    for (const LevelName& named : kLevelNames) {
        // With `settableOnly` the read-only meters drop out: `l ?` lists RAWSTR and STRENGTH where
        // offered, `L ?` does not.
        if (Contains(offered, named.level) && (named.settable || !settableOnly)) {
            names.append(" ").append(named.name);
        }
    }
    return names;
}

// Gives names in table order whatever the order of `offered`, and an empty string when nothing is
// offered; the separator is skipped before the first name for that reason.
std::string FunctionNames(const std::vector<RigFunction>& offered) {
    std::string names;
    for (const FunctionName& named : kFunctionNames) {
        if (Contains(offered, named.function)) {
            names.append(names.empty() ? "" : " ").append(named.name);
        }
    }
    return names;
}

}  // namespace

std::uint32_t ModeBit(std::string_view name) {
    for (const ModeBitOf& mode : kModeBits) {
        if (mode.name == name) {
            return mode.bit;
        }
    }
    return 0;
}

std::vector<ReplyField> DumpStateFields(const std::vector<OfferedMode>& modes,
                                        const std::vector<RigLevel>& levels,
                                        const std::vector<RigFunction>& functions, bool twoVfos) {
    // Both masks start with the attenuator, which has no row in kLevelNames. With SQL and STRENGTH
    // offered, the get mask becomes 0x2 | 0x20 | 0x40000000 = 0x40000022, and the set mask 0x22,
    // since STRENGTH cannot be set.
    std::uint32_t getLevels = kAttenuatorBit;
    std::uint32_t setLevels = kAttenuatorBit;
    for (const LevelName& named : kLevelNames) {
        if (Contains(levels, named.level)) {
            getLevels |= named.bit;
            setLevels |= named.settable ? named.bit : 0U;
        }
    }
    std::uint32_t functionMask = 0;
    for (const FunctionName& named : kFunctionNames) {
        functionMask |= Contains(functions, named.function) ? named.bit : 0U;
    }
    std::uint32_t allModes = 0;
    for (const OfferedMode& mode : modes) {
        // A mode name the protocol lacks yields 0 and so leaves the mask as it was.
        allModes |= ModeBit(mode.name);
    }
    const std::string modeMask = HexMask(allModes);
    std::vector<ReplyField> fields;
    const auto line = [&fields](std::string text) { fields.push_back({"", std::move(text)}); };
    // Protocol 1. Clients count these lines: any change of layout stalls them.
    line("1");  // protocol version
    line("2");  // model
    line("0");  // ITU region
    // receive range: start end modes low_power high_power vfos antennas
    line("20000.000000 30000000.000000 " + modeMask + " -1 -1 " + (twoVfos ? "0x3" : "0x1") +
         " 0xff");
    // The range, tuning step and filter lists carry no count; a row of zeros ends each, so this
    // row closes the receive ranges. The next one closes a transmit list without entries.
    line("0 0 0 0 0 0 0");
    line("0 0 0 0 0 0 0");  // no transmit range
    line(modeMask + " 1");  // tuning steps: to the hertz
    line("0 0");
    // One line per width, in the order FilterLines built, which has a meaning to clients and must
    // not be sorted.
    for (const auto& [mask, width] : FilterLines(modes)) {
        line(HexMask(mask) + " " + std::to_string(width));
    }
    line("0 0");
    // max RIT, max XIT, max IF shift, announces, preamps (none), attenuator steps in dB
    for (const char* rest : {"0", "0", "0", "0", "0", "10 20 0"}) {
        line(rest);
    }
    line(HexMask(functionMask));  // get func
    line(HexMask(functionMask));  // set func
    line(HexMask(getLevels));
    line(HexMask(setLevels));
    for (const char* rest :
         {"0x0",  // get parm
          "0x0",  // set parm
          "vfo_ops=0x0", "ptt_type=0x0", "targetable_vfo=0x0",
          twoVfos ? "has_set_vfo=1" : "has_set_vfo=0", "has_get_vfo=1", "has_set_freq=1",
          "has_get_freq=1", "timeout=0", "rig_model=2", "done"}) {
        line(rest);
    }
    return fields;
}

RigServer::RigServer(RigBackend& backend, std::string versionText)
    : backend_(backend), versionText_(std::move(versionText)) {}

void RigServer::Execute(const Request& request, Session& session, Reply reply) {
    // Run either hands back a result or has passed `reply` on to the backend, never both, which is
    // what keeps the reply to a single call.
    if (std::optional<CommandResult> result = Run(request, session, reply)) {
        reply(*result);
    }
}

CommandResult RigServer::Execute(const Request& request) {
    // Shared: a backend that broke its promise to finish may still call it later.
    const auto result = std::make_shared<std::optional<CommandResult>>();
    // Uses the overload for the server's own session, so a `V` arriving this way stays in force
    // for later requests made the same way.
    Execute(request, [result](const CommandResult& finished) { *result = finished; });
    // The reply may already have come during the call above; only if it has not is the backend
    // told to finish what is pending.
    if (!*result) {
        backend_.FinishPending();
    }
    // Still empty here means the backend did not reply even when asked to finish, and the caller
    // gets an I/O error instead of waiting on.
    return result->value_or(Fail(kRigIoError));
}

std::optional<CommandResult> RigServer::Run(const Request& request, Session& session,
                                            const Reply& reply) {
    // The parser's own verdict comes first and is returned unchanged. The test for a null command
    // must precede the switch, which dereferences it.
    if (request.status != kRigOk || request.command == nullptr) {
        return Fail(request.status != kRigOk ? request.status : kRigNotImplemented);
    }
    // Resolved before the command is looked at, so a token naming a VFO the receiver lacks fails
    // any command, even one that makes no use of the VFO. The handlers read args[0] without a size
    // check and count on the parser to have supplied the required arguments.
    const std::optional<Vfo> target = TargetOf(request.vfo, session);
    if (!target) {
        return Fail(kRigNotAvailable);
    }
    const std::vector<std::string>& args = request.args;
    switch (request.command->id) {
        case CommandId::GetFreq:
            return Ok({{"Frequency", Text(FrequencyOf(*target))}});
        case CommandId::SetFreq:
            return SetFrequency(request, *target, reply);
        case CommandId::GetMode: {
            const RigMode mode = ModeOf(*target);
            return Ok({{"Mode", mode.name}, {"Passband", Text(mode.passbandHz)}});
        }
        case CommandId::SetMode:
            return SetMode(request, *target);
        case CommandId::GetVfo:
            return Ok({{"VFO", session.selected == Vfo::B ? "VFOB" : "VFOA"}});
        case CommandId::SetVfo: {
            // The argument goes through the same lookup as a VFO token, so `V currVFO` succeeds
            // and changes nothing, and `V VFOB` is refused unless the backend offers a second VFO.
            const std::optional<Vfo> chosen = TargetOf(args[0], session);
            if (!chosen) {
                return Fail(kRigNotAvailable);
            }
            session.selected = *chosen;
            return Ok();
        }
        case CommandId::GetSplitVfo:
            return Ok({{"Split", "0"}, {"TX VFO", "VFOA"}});
        case CommandId::SetSplitVfo:
            return SetSplit(request);
        case CommandId::GetPtt:
            return Ok({{"PTT", Text(ptt_)}});
        case CommandId::SetPtt: {
            const auto ptt = ParseInteger(args[0]);
            // The value is only remembered for GetPtt; nothing is sent to the backend, as the
            // board does not transmit.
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
            backend_.SetAntenna(static_cast<int>(*antenna), Replying(reply));
            // Nothing returned means the reply is now the backend's to give, through the callback
            // made by Replying.
            return std::nullopt;
        }
        case CommandId::GetLevel:
            return GetLevel(request);
        case CommandId::SetLevel:
            return SetLevel(request, reply);
        case CommandId::GetFunc:
            return GetFunction(request);
        case CommandId::SetFunc:
            return SetFunction(request);
        case CommandId::ChkVfo:
            return Ok({{"CHKVFO", "0"}});
        case CommandId::DumpState:
            return Ok(DumpStateFields(backend_.OfferedModes(), backend_.OfferedLevels(),
                                      backend_.OfferedFunctions(), backend_.OffersVfoB()));
        case CommandId::DumpCaps:
            return Ok(DumpCapsFields(versionText_, backend_.OfferedModes(), backend_.OffersVfoB()));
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
            // Reports on the VFO named in the argument, not on the request's token; both are
            // resolved, and either can fail the command.
            const std::optional<Vfo> asked = TargetOf(args[0], session);
            if (!asked) {
                return Fail(kRigNotAvailable);
            }
            const RigMode mode = ModeOf(*asked);
            return Ok({{"Freq", Text(FrequencyOf(*asked))},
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
            // Accepted without effect, so that clients which send these as a matter of course
            // carry on.
            return Ok();
        case CommandId::Quit:
            return CommandResult{kRigOk, {}, true};
    }
    return Fail(kRigNotImplemented);
}

std::optional<RigServer::Vfo> RigServer::TargetOf(std::string_view token,
                                                  const Session& session) const {
    if (token.empty() || token == "currVFO" || token == "VFO") {
        return session.selected;
    }
    if (IsMainVfo(token)) {
        return Vfo::A;
    }
    // VFO B exists only while the backend says so. Otherwise the name falls through to nothing,
    // and the caller answers kRigNotAvailable instead of quietly using VFO A.
    if ((token == "VFOB" || token == "Sub") && backend_.OffersVfoB()) {
        return Vfo::B;
    }
    return std::nullopt;
}

std::int64_t RigServer::FrequencyOf(Vfo vfo) const {
    return vfo == Vfo::B ? backend_.VfoBFrequencyHz() : backend_.DialFrequencyHz();
}

RigMode RigServer::ModeOf(Vfo vfo) const {
    return vfo == Vfo::B ? backend_.VfoBMode() : backend_.Mode();
}

std::optional<CommandResult> RigServer::SetFrequency(const Request& request, Vfo vfo,
                                                     const Reply& reply) {
    const std::optional<double> hz = ParseReal(request.args[0]);
    // Unlike an integer argument the frequency may have a fraction; only the size is limited here,
    // and whether the receiver can reach it is left to the backend.
    if (!hz || std::fabs(*hz) > 1e15) {
        return Fail(kRigInvalidArgument);
    }
    // VFO B gives its status at once, while the dial frequency needs a pass and replies later.
    // Both paths take the same value in hertz.
    if (vfo == Vfo::B) {
        return Fail(backend_.SetVfoBFrequencyHz(*hz));
    }
    backend_.SetDialFrequencyHz(*hz, Replying(reply));
    return std::nullopt;
}

CommandResult RigServer::SetMode(const Request& request, Vfo vfo) {
    const std::string& name = request.args[0];
    const std::vector<OfferedMode> offered = backend_.OfferedModes();
    const OfferedMode* chosen = FindOffered(offered, name);
    // A mode without passbands is refused too, so that front() below has an element to return.
    if (chosen == nullptr || chosen->passbandsHz.empty()) {
        return Fail(kRigInvalidArgument);
    }
    // Starts from the mode in force on that VFO, which is how its passband survives when the
    // request names none. With USB at 2400 set, `M LSB` and `M LSB -1` keep 2400, `M LSB 0` takes
    // the first width offered for LSB, and `M LSB 1800` sets 1800.
    RigMode mode = ModeOf(vfo);
    // No passband or -1 keeps the one set, 0 asks for the mode's usual one.
    if (request.args.size() > 1) {
        const auto passband = ParseInteger(request.args[1]);
        if (!passband || *passband < -1 || *passband > kMaxPassbandHz) {
            return Fail(kRigInvalidArgument);
        }
        if (*passband == 0) {
            mode.passbandHz = chosen->passbandsHz.front();
        } else if (*passband > 0) {
            mode.passbandHz = *passband;
        }
    }
    mode.name = name;
    return Fail(vfo == Vfo::B ? backend_.SetVfoBMode(mode) : backend_.SetMode(mode));
}

CommandResult RigServer::SetSplit(const Request& request) {
    const auto split = ParseInteger(request.args[0]);
    // The second argument must be a VFO name even when split is switched off; a malformed request
    // is an invalid argument, a proper request for split is merely not available.
    if (!split || (*split != 0 && *split != 1) || !IsVfoName(request.args[1])) {
        return Fail(kRigInvalidArgument);
    }
    // Receive only, one VFO: there is nothing to split to.
    return Fail(*split == 0 ? kRigOk : kRigNotAvailable);
}

CommandResult RigServer::GetLevel(const Request& request) {
    const std::string& name = request.args[0];
    const std::vector<RigLevel> offered = backend_.OfferedLevels();
    if (name == "?") {
        return Ok({{"", LevelNames(offered, false)}});
    }
    // ATT is answered before the table search because it has no row there, and it works whatever
    // levels the backend offers.
    if (name == "ATT") {
        return Ok({{"Level Value", Text(backend_.AttenuationDb())}});
    }
    const LevelName* level = FindNamed(kLevelNames, offered, name, &LevelName::level);
    if (level == nullptr) {
        return Fail(kRigNotAvailable);
    }
    const double value = backend_.Level(level->level);
    // Rounds to the nearest whole number, halves away from zero: -54.6 is sent as "-55". A
    // fraction of 0.5 goes out as "0.500000".
    if (level->format == LevelFormat::Integer) {
        return Ok({{"Level Value", Text(std::llround(value))}});
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return Ok({{"Level Value", text}});
}

std::optional<CommandResult> RigServer::SetLevel(const Request& request, const Reply& reply) {
    const std::string& name = request.args[0];
    const std::vector<RigLevel> offered = backend_.OfferedLevels();
    if (name == "?") {
        return Ok({{"", LevelNames(offered, true)}});
    }
    const LevelName* level = FindNamed(kLevelNames, offered, name, &LevelName::level);
    // `level` is null for ATT, so this test lets the name through by itself, and the ATT branch
    // below must return before `level` is dereferenced. The name is judged before the value: an
    // unknown level without a value is not available rather than an invalid argument.
    if (name != "ATT" && (level == nullptr || !level->settable)) {
        return Fail(kRigNotAvailable);
    }
    if (request.args.size() < 2) {
        return Fail(kRigInvalidArgument);
    }
    if (name == "ATT") {
        const auto db = ParseInteger(request.args[1]);
        // Only the attenuator's real steps are taken; 15 is refused, not rounded to the nearest.
        if (!db || (*db != 0 && *db != 10 && *db != 20)) {
            return Fail(kRigInvalidArgument);
        }
        backend_.SetAttenuationDb(static_cast<int>(*db), Replying(reply));
        return std::nullopt;
    }
    std::optional<double> value = ParseReal(request.args[1]);
    // Parsed again as an integer so that 1.5 for AGC is refused instead of being cut to 1; the
    // empty value then fails the range test below.
    if (level->format == LevelFormat::Integer) {
        const auto whole = ParseInteger(request.args[1]);
        value = whole ? std::optional<double>(static_cast<double>(*whole)) : std::nullopt;
    }
    // `highest` is inclusive and comes from the table: 1.0 for a fraction, the value of
    // RigAgcValue::Auto for AGC.
    if (!value || *value < 0.0 || *value > level->highest) {
        return Fail(kRigInvalidArgument);
    }
    return Fail(backend_.SetLevel(level->level, *value));
}

CommandResult RigServer::GetFunction(const Request& request) {
    const std::string& name = request.args[0];
    const std::vector<RigFunction> offered = backend_.OfferedFunctions();
    if (name == "?") {
        return Ok({{"", FunctionNames(offered)}});
    }
    const FunctionName* function =
        FindNamed(kFunctionNames, offered, name, &FunctionName::function);
    if (function == nullptr) {
        return Fail(kRigNotAvailable);
    }
    return Ok({{"Func Status", backend_.Function(function->function) ? "1" : "0"}});
}

CommandResult RigServer::SetFunction(const Request& request) {
    const std::string& name = request.args[0];
    const std::vector<RigFunction> offered = backend_.OfferedFunctions();
    if (name == "?") {
        return Ok({{"", FunctionNames(offered)}});
    }
    const FunctionName* function =
        FindNamed(kFunctionNames, offered, name, &FunctionName::function);
    if (function == nullptr) {
        return Fail(kRigNotAvailable);
    }
    // A missing value and one that is no number end up the same, as nothing, and both give an
    // invalid argument.
    const auto on = request.args.size() < 2 ? std::nullopt : ParseInteger(request.args[1]);
    if (!on || (*on != 0 && *on != 1)) {
        return Fail(kRigInvalidArgument);
    }
    return Fail(backend_.SetFunction(function->function, *on == 1));
}

std::string RigServer::HandleLine(std::string_view line, bool* closeConnection) {
    std::string replies;
    // Requests run strictly in order, each finished before the next starts, so a set earlier in
    // the line is seen by a get later in it.
    for (const Request& request : ParseLine(line)) {
        const CommandResult result = Execute(request);
        replies += FormatReply(request, result);
        if (result.closeConnection) {
            // Only ever set to true, never cleared: the caller has to start it as false. Requests
            // after the closing one in the same line are dropped, but replies gathered so far, its
            // own included, are still returned.
            if (closeConnection != nullptr) {
                *closeConnection = true;
            }
            break;
        }
    }
    return replies;
}

}  // namespace quendal::rigctl

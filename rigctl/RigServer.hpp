#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rigctl/CommandParser.hpp"
#include "rigctl/RigBackend.hpp"

namespace quendal::rigctl {

// One line of a reply: "Key: value" in extended replies, the value alone in plain ones.
// An empty key makes a line of its own in both (the capability blocks).
struct ReplyField {
    std::string key;
    std::string value;
};

struct CommandResult {
    RigStatus status = kRigOk;
    std::vector<ReplyField> fields;  // only when status is kRigOk
    bool closeConnection = false;
};

// The protocol's side of one server: runs requests against the receiver and keeps what the
// board itself does not have (PTT) for the clients that insist on it; all clients of one
// server share that. A receiver with a second VFO has VFO B selected by `V VFOB` (or named in
// a request's VFO token) for `f`, `F`, `m`, `M` and `\get_vfo_info`; the VFO selected is each
// connection's own (its Session), so that one client's `V` never changes what another tunes.
class RigServer {
public:
    using Reply = std::function<void(const CommandResult&)>;
    enum class Vfo { A, B };
    // What one connection has chosen.
    struct Session {
        Vfo selected = Vfo::A;
    };

    explicit RigServer(RigBackend& backend, std::string versionText = "Quendal SDR");

    // Runs `request` for `session`'s connection; `reply` hears its result once: before this
    // returns, or, for a command whose pass the backend finishes later, when it has. Other
    // requests may run meanwhile.
    void Execute(const Request& request, Session& session, Reply reply);
    // The same for the server's one connection without a session of its own (a pipe).
    void Execute(const Request& request, Reply reply) {
        Execute(request, ownSession_, std::move(reply));
    }
    // The same, waiting for a command's pass where the backend finishes it later.
    CommandResult Execute(const Request& request);

    // Parses, runs and formats a whole line, waiting as Execute does.
    std::string HandleLine(std::string_view line, bool* closeConnection = nullptr);

private:
    // The result; nothing while a command's pass is under way, `reply` to hear of it.
    std::optional<CommandResult> Run(const Request& request, Session& session, const Reply& reply);
    // The VFO a request's token names (none: the one `session` selected);
    // nothing for one the receiver lacks.
    std::optional<Vfo> TargetOf(std::string_view token, const Session& session) const;
    std::optional<CommandResult> SetFrequency(const Request& request, Vfo vfo, const Reply& reply);
    CommandResult SetMode(const Request& request, Vfo vfo);
    RigMode ModeOf(Vfo vfo) const;
    std::int64_t FrequencyOf(Vfo vfo) const;
    CommandResult SetSplit(const Request& request);
    CommandResult GetLevel(const Request& request);
    std::optional<CommandResult> SetLevel(const Request& request, const Reply& reply);
    CommandResult GetFunction(const Request& request);
    CommandResult SetFunction(const Request& request);

    RigBackend& backend_;
    std::string versionText_;
    int ptt_ = 0;
    Session ownSession_;
};

// The board's capability block, as `\dump_state` sends it, for the modes,
// levels and functions offered (the attenuator always), with VFO B when `twoVfos`.
std::vector<ReplyField> DumpStateFields(const std::vector<OfferedMode>& modes,
                                        const std::vector<RigLevel>& levels = {},
                                        const std::vector<RigFunction>& functions = {},
                                        bool twoVfos = false);

// The protocol's bit for a mode name in the capability block's masks; 0 for a name it lacks.
std::uint32_t ModeBit(std::string_view name);

}  // namespace quendal::rigctl

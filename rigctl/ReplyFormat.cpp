/*
 * Builds the text of one reply from a request and its result. Plain replies hold either the values
 * or a status line, with a few gets giving both; the other styles echo the command, list the
 * values and end with the status. The lines are collected first and joined last, so the separator
 * is applied in one place.
 */
#include "rigctl/ReplyFormat.hpp"

#include <vector>

namespace quendal::rigctl {
namespace {

std::string StatusLine(RigStatus status) {
    return "RPRT " + std::to_string(static_cast<int>(status));
}

}  // namespace

std::string FormatReply(const Request& request, const CommandResult& result) {
    if (request.command != nullptr && request.command->id == CommandId::Quit &&
        request.status == kRigOk) {
        return {};
    }
    const bool succeeded = request.status == kRigOk && result.status == kRigOk;
    // A request that failed to parse reports its own code, whatever the result holds.
    const RigStatus status = request.status != kRigOk ? request.status : result.status;
    std::vector<std::string> lines;
    // The command may be read only once `succeeded` is known to be true: requests without a
    // command carry a failure status, and the || stops there.
    if (request.style == ReplyStyle::Plain) {
        // A set answers its status, unless it lists names ("L ?").
        if (!succeeded || (request.command->isSet && result.fields.empty())) {
            lines.push_back(StatusLine(status));
        } else {
            for (const ReplyField& field : result.fields) {
                lines.push_back(field.value);
            }
            if (request.command->plainRprtAfterValues) {
                lines.push_back(StatusLine(kRigOk));
            }
        }
    } else {
        // Clients that ask \chk_vfo in extended mode expect the value line first.
        if (request.command != nullptr && request.command->id != CommandId::ChkVfo) {
            // For "+F VFOA 7000000" the echo is "set_freq: VFOA 7000000", followed by "RPRT 0" on
            // success.
            std::string echo = std::string(request.command->longName) + ":";
            if (!request.vfo.empty()) {
                echo += " " + request.vfo;
            }
            for (const std::string& arg : request.args) {
                echo += " " + arg;
            }
            lines.push_back(std::move(echo));
        }
        if (succeeded) {
            for (const ReplyField& field : result.fields) {
                lines.push_back(field.key.empty() ? field.value : field.key + ": " + field.value);
            }
        }
        lines.push_back(StatusLine(status));
    }
    std::string reply;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        reply += lines[i];
        // The last line ends in LF in every style, so ";F 7000000" is answered "set_freq:
        // 7000000;RPRT 0" and a line end.
        reply += i + 1 < lines.size() ? request.separator : '\n';
    }
    return reply;
}

}  // namespace quendal::rigctl

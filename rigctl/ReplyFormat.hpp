#pragma once

#include <string>

#include "rigctl/CommandParser.hpp"
#include "rigctl/RigServer.hpp"

namespace quendal::rigctl {

// The whole reply to one request, ready to be sent in one write; empty for `q`.
std::string FormatReply(const Request& request, const CommandResult& result);

}  // namespace quendal::rigctl

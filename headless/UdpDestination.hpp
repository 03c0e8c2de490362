// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quendal::headless {

// Where the UDP audio for decoders goes, as the command line names it.
struct UdpDestination {
    std::string host;  // an address or a name, looked up when the audio starts
    int port = 0;

    // "127.0.0.1:7355", "[::1]:7355".
    std::string ToString() const;
    bool operator==(const UdpDestination&) const = default;
};

// "[HOST:]PORT" as for --listen: "7355" (the loopback, 127.0.0.1),
// "192.168.1.20:7355", "decoder.lan:7355", "[::1]:7355"; the port 1..65535.
// Nothing and the reason ("\"x\" is not [HOST:]PORT: ...") otherwise.
std::optional<UdpDestination> ParseUdpDestination(std::string_view text, std::string& error);

}  // namespace quendal::headless

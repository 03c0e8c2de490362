// SPDX-License-Identifier: GPL-3.0-or-later
#include "headless/UdpDestination.hpp"

#include <algorithm>
#include <cctype>

namespace quendal::headless {
namespace {

// Reads a UDP destination from command-line text and writes one back as text. The parser first
// splits the text by its shape (bracketed address, host and port, or port alone), then checks host
// and port in one place for all shapes. Names are not looked up here.
constexpr const char* kLoopback = "127.0.0.1";

// The test for empty is needed because all_of is true for an empty range. The cast is needed
// because isdigit is undefined for negative char values.
bool IsDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

}  // namespace

std::string UdpDestination::ToString() const {
    // Without the brackets, the parser would refuse an address that contains colons.
    const std::string shown =
        host.find(':') != std::string::npos ? std::string("[").append(host).append("]") : host;
    return shown + ":" + std::to_string(port);
}

std::optional<UdpDestination> ParseUdpDestination(std::string_view text, std::string& error) {
    const auto fail = [&](const char* why) -> std::optional<UdpDestination> {
        // Appended piece by piece: GCC 12 at -O3 takes "\"" + a string for an overlapping copy.
        error = std::string("\"").append(text).append("\" is not [HOST:]PORT: ").append(why);
        return std::nullopt;
    };
    std::string_view host = kLoopback;
    std::string_view port = text;
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        // The length is tested before text[close + 1] is read, so "[::1]" is refused without
        // reading past the end.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return fail("write an IPv6 address as [ADDRESS]:PORT");
        }
        // In "[::1]:7355" the bracket closes at 4, so the host is the 3 characters from 1 and the
        // port starts at 6.
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // "::1:7355" splits at its last colon and leaves "::1", which still holds a colon.
        if (host.find(':') != std::string_view::npos) {
            return fail("write an IPv6 address as [ADDRESS]:PORT");
        }
    }
    if (host.empty()) {
        return fail("the host is missing");
    }
    // At most five digits, so that a long number cannot overflow.
    const int number = IsDigits(port) && port.size() <= 5 ? std::stoi(std::string(port)) : 0;
    // 0 stands for text that is not one to five digits, so this test refuses it together with
    // numbers such as 70000.
    if (number < 1 || number > 65535) {
        return fail("the port must be a number 1..65535");
    }
    return UdpDestination{std::string(host), number};
}

}  // namespace quendal::headless

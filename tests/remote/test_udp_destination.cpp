// Where `serve --udp` sends the audio: [HOST:]PORT, names allowed, the loopback
// without a host.
#include <gtest/gtest.h>

#include <string>

#include "headless/UdpDestination.hpp"

namespace quendal::headless {
namespace {

struct DestinationCase {
    const char* text;
    const char* destination;  // nullptr: refused
};

class UdpDestinations : public ::testing::TestWithParam<DestinationCase> {};

// Accepted and refused texts share this body; the row's null or non-null destination picks the
// branch.
TEST_P(UdpDestinations, ReadAsWritten) {
    std::string error;
    const auto destination = ParseUdpDestination(GetParam().text, error);
    if (GetParam().destination == nullptr) {
        // The streamed operand is evaluated only when the expectation fails, that is when a
        // destination exists, so the dereference never meets an empty result.
        EXPECT_FALSE(destination) << destination->ToString();
        // The error has to open with the refused text in quotes, so for 65536 it starts with
        // "65536" is not; the wording after that is left free.
        const std::string quoted = std::string("\"").append(GetParam().text).append("\" is not");
        EXPECT_TRUE(error.starts_with(quoted)) << error;
    } else {
        // ASSERT rather than EXPECT, because the next line dereferences the result.
        ASSERT_TRUE(destination) << error;
        EXPECT_EQ(destination->ToString(), GetParam().destination);
    }
}

// Ports are pinned at both ends: 1 and 65535 pass, 0 and 65536 are refused, as is a number too
// long for 64 bits. An IPv6 host needs its brackets, which ToString keeps; bare ::1:7355 is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, UdpDestinations,
    ::testing::Values(DestinationCase{"7355", "127.0.0.1:7355"},
                      DestinationCase{"127.0.0.1:7356", "127.0.0.1:7356"},
                      DestinationCase{"192.168.1.20:7355", "192.168.1.20:7355"},
                      DestinationCase{"decoder.lan:65535", "decoder.lan:65535"},
                      DestinationCase{"[::1]:7355", "[::1]:7355"},
                      DestinationCase{"localhost:1", "localhost:1"}, DestinationCase{"", nullptr},
                      DestinationCase{"0", nullptr}, DestinationCase{"65536", nullptr},
                      DestinationCase{"99999999999999999999", nullptr},
                      DestinationCase{"host", nullptr}, DestinationCase{"host:", nullptr},
                      DestinationCase{":7355", nullptr}, DestinationCase{"host:http", nullptr},
                      DestinationCase{"host:+7355", nullptr}, DestinationCase{"::1:7355", nullptr},
                      DestinationCase{"[::1]", nullptr}, DestinationCase{"[::1", nullptr},
                      DestinationCase{"[]:7355", nullptr}));

}  // namespace
}  // namespace quendal::headless

// SPDX-License-Identifier: GPL-3.0-or-later
// Audio for decoders over UDP: a socket in the test receives the samples in
// order, 16-bit little-endian, in datagrams of 480 samples.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "operating/Pcm16.hpp"
#include "operating/UdpAudioSender.hpp"

namespace quendal::operating {
namespace {

// A UDP socket on the loopback, on a port of the system's choosing.
class Receiver {
public:
    // Port 0 in the zeroed address asks the system for a free port, and getsockname then reads
    // back which one it gave, so test runs side by side don't collide. A failed bind is only noted
    // in bound_, which lets a test skip where there is no IPv6 loopback.
    explicit Receiver(int family = AF_INET) : family_(family) {
        socket_ = ::socket(family, SOCK_DGRAM, 0);
        EXPECT_GE(socket_, 0);
        // 4 << 20 is 4194304 bytes. The tests send first and read afterwards, so the datagrams
        // have to wait in the socket, and a small buffer would lose some. The system may grant
        // less than asked.
        const int buffer = 4 << 20;
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        if (family == AF_INET) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bound_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            socklen_t length = sizeof address;
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
            port_ = ntohs(address.sin_port);
        } else {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
            bound_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            socklen_t length = sizeof address;
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
            port_ = ntohs(address.sin6_port);
        }
    }
    ~Receiver() { ::close(socket_); }

    bool Bound() const { return bound_; }
    int Port() const { return port_; }

    // Datagrams until none comes for `quiet`.
    std::vector<std::string> Receive(
        std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
        std::vector<std::string> datagrams;
        for (;;) {
            pollfd ready{socket_, POLLIN, 0};
            // The wait starts anew after each datagram. 0 means the quiet time has passed and -1
            // an error; both end the collection with what has come so far.
            if (::poll(&ready, 1, static_cast<int>(quiet.count())) <= 0) {
                return datagrams;
            }
            // Larger than any UDP payload, so recv cannot cut a datagram short.
            char buffer[65536];
            const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
            if (n < 0) {
                return datagrams;
            }
            // The length is passed because samples contain zero bytes; it also keeps an empty
            // datagram as an entry of its own.
            datagrams.emplace_back(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int family_;
    int socket_ = -1;
    int port_ = 0;
    bool bound_ = false;
};

// Joins the datagrams into one run of samples, low byte first: the bytes C8 32 give 0x32C8 =
// 13000. The casts to unsigned char stop a low byte of 0x80 or more from being sign-extended over
// the high byte. An odd last byte of a datagram is left out.
std::vector<std::int16_t> Decode(const std::vector<std::string>& datagrams) {
    std::vector<std::int16_t> samples;
    for (const std::string& datagram : datagrams) {
        for (std::size_t at = 0; at + 1 < datagram.size(); at += 2) {
            samples.push_back(
                static_cast<std::int16_t>(static_cast<unsigned char>(datagram[at]) |
                                          static_cast<unsigned char>(datagram[at + 1]) << 8));
        }
    }
    return samples;
}

// Rises by one 16-bit step a sample, from -35000 to 35000 before it starts again, so sample 35000
// is 0. The first 2232 samples lie below -1.0 and exercise the clipping. The cast to int comes
// before the subtraction, which would wrap in std::size_t.
std::vector<float> Ramp(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        samples[n] = static_cast<float>(static_cast<int>(n % 70001) - 35000) / 32768.0f;
    }
    return samples;
}

TEST(UdpAudio, TheReceiverGetsTheSamplesInOrderWithTheirValues) {
    Receiver receiver;
    ASSERT_TRUE(receiver.Bound());
    UdpAudioSender sender;
    std::string error;
    ASSERT_TRUE(sender.Open("127.0.0.1", receiver.Port(), error)) << error;
    EXPECT_TRUE(sender.IsOpen());

    // A second and a bit in blocks of uneven sizes; the last datagram is partial.
    const std::size_t count = 48000 + 123;
    const std::vector<float> samples = Ramp(count);
    // Blocks run 1, 8, 57, 400, 802 and so on, some shorter and some longer than a datagram. The
    // remainder plus 1 lies between 1 and 1999, so the loop always moves on.
    for (std::size_t at = 0, block = 1; at < count; block = block * 7 % 1999 + 1) {
        const std::size_t n = std::min(block, count - at);
        sender.Write(samples.data() + at, n);
        at += n;
    }
    // 48123 = 100 * 480 + 123: the 123 samples left over wait in the sender until Close.
    EXPECT_EQ(sender.DatagramsSent(), 100u) << "the full ones so far";
    sender.Close();
    EXPECT_FALSE(sender.IsOpen());
    EXPECT_EQ(sender.DatagramsSent(), 101u) << "Close sends the partial one";
    EXPECT_EQ(sender.DatagramsDropped(), 0u);
    EXPECT_EQ(sender.LastSendError(), "");

    const std::vector<std::string> datagrams = receiver.Receive();
    ASSERT_EQ(datagrams.size(), 101u);
    for (std::size_t i = 0; i + 1 < datagrams.size(); ++i) {
        ASSERT_EQ(datagrams[i].size(), UdpAudioSender::kDatagramBytes) << i;
    }
    EXPECT_EQ(datagrams.back().size(), 123u * 2);
    const std::vector<std::int16_t> received = Decode(datagrams);
    ASSERT_EQ(received.size(), count);
    for (std::size_t n = 0; n < count; ++n) {
        ASSERT_EQ(received[n], ToPcm16(samples[n])) << "sample " << n;
    }
    // Spot checks of the values themselves: beyond full scale clips, the steps are exact.
    EXPECT_EQ(received[0], -32768);
    EXPECT_EQ(received[35000], 0);
    EXPECT_EQ(received[35001], 1);
    EXPECT_EQ(received[48000], 13000);

    // Closed: nothing more is sent.
    sender.Write(samples.data(), 4800);
    EXPECT_TRUE(receiver.Receive(std::chrono::milliseconds(100)).empty());
}

TEST(UdpAudio, ReopensToAnotherPortAndOverIpv6) {
    Receiver first;
    Receiver second;
    UdpAudioSender sender;
    std::string error;
    const std::vector<float> samples = Ramp(960);
    ASSERT_TRUE(sender.Open(UdpAudioSender::kDefaultHost, first.Port(), error)) << error;
    sender.Write(samples.data(), 480);
    sender.Write(samples.data(), 100);  // pending when reopened: sent to the first
    ASSERT_TRUE(sender.Open("localhost", second.Port(), error)) << error;
    sender.Write(samples.data() + 480, 480);
    // 480 + 100 = 580. Had the pending samples moved to the new destination, the second receiver
    // would count 580 instead.
    EXPECT_EQ(Decode(first.Receive()).size(), 580u);
    EXPECT_EQ(Decode(second.Receive()).size(), 480u);

    Receiver v6(AF_INET6);
    if (!v6.Bound()) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    ASSERT_TRUE(sender.Open("::1", v6.Port(), error)) << error;
    sender.Write(samples.data(), 960);
    const std::vector<std::int16_t> received = Decode(v6.Receive());
    ASSERT_EQ(received.size(), 960u);
    EXPECT_EQ(received[5], ToPcm16(samples[5]));
}

TEST(UdpAudio, RefusesBadDestinations) {
    UdpAudioSender sender;
    std::string error;
    EXPECT_FALSE(sender.Open("127.0.0.1", 0, error));
    EXPECT_NE(error.find("port"), std::string::npos);
    EXPECT_FALSE(sender.Open("127.0.0.1", 65536, error));
    // The .invalid domain is reserved for names that do not exist, so the lookup has to fail.
    EXPECT_FALSE(sender.Open("no-such-host.invalid", 7355, error));
    EXPECT_NE(error.find("no-such-host.invalid"), std::string::npos);
    EXPECT_FALSE(sender.IsOpen());
    const float silence[480] = {};
    sender.Write(silence, 480);  // closed: nothing, no crash
    EXPECT_EQ(sender.DatagramsSent(), 0u);
}

// Nobody reading, a large burst: every datagram is sent or counted as
// dropped, and the writes return at once.
TEST(UdpAudio, NeverWaitsForAReceiver) {
    Receiver deaf;
    UdpAudioSender sender;
    std::string error;
    ASSERT_TRUE(sender.Open("127.0.0.1", deaf.Port(), error)) << error;
    const std::vector<float> samples = Ramp(480 * 2000);
    const auto before = std::chrono::steady_clock::now();
    sender.Write(samples.data(), samples.size());
    const auto took = std::chrono::steady_clock::now() - before;
    // 960000 samples make 2000 datagrams. How many of them the system takes can vary, so only the
    // sum is fixed.
    EXPECT_EQ(sender.DatagramsSent() + sender.DatagramsDropped(), 2000u);
    // At the 48000 samples a second used above, this burst is 20 seconds of audio, so a sender
    // that kept pace with the sound would miss the limit by far.
    EXPECT_LT(took, std::chrono::seconds(2));
    // And to a port where nobody listens at all.
    UdpAudioSender nowhere;
    // Port 9, unless the receiver happens to hold it. A send there may fail, which is why sent and
    // dropped are added again: 4800 / 480 = 10.
    ASSERT_TRUE(nowhere.Open("127.0.0.1", deaf.Port() == 9 ? 10 : 9, error)) << error;
    nowhere.Write(samples.data(), 4800);
    EXPECT_EQ(nowhere.DatagramsSent() + nowhere.DatagramsDropped(), 10u);
}

}  // namespace
}  // namespace quendal::operating

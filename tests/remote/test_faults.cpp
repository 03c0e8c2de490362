/*
 * Sends a served rig hostile or careless traffic over TCP and checks that only the offending
 * client pays for it. Bad lines from a table, a half line cut off by a disconnect and a client
 * that never reads its replies are tried in turn. In each test a second client asks for the dial,
 * and its answers show that the server kept going. The client code runs inside RunClients, and the
 * rig's own records are checked after that has returned.
 */
#include <gtest/gtest.h>

#include "RemoteTesting.hpp"
#include "WaitUntil.hpp"

namespace quendal::remote {
namespace {

using remote_testing::Client;
using remote_testing::RunClients;
using remote_testing::ServedRig;
using remote_testing::ServeUntil;

// A second client, connected all along, must be answered after the first one's fault.
std::string ProbeReply(Client& probe) {
    probe.Send("f\n");
    return probe.ReceiveLine();
}

struct BadInput {
    const char* name;
    std::string sent;
    std::string reply;
};

class BadInputs : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, CostOnlyAnErrorReply) {
    ServedRig rig;
    std::string reply, probeBefore, probeAfter;
    ASSERT_TRUE(RunClients({[&] {
        Client probe(rig.Port());
        probeBefore = ProbeReply(probe);
        Client client(rig.Port());
        client.Send(GetParam().sent + "f\n");
        // The count covers the error reply and one dial line, so the f sent behind the bad input
        // proves that the same connection still works.
        reply = client.Receive(GetParam().reply.size() + std::string("7074000\n").size());
        probeAfter = ProbeReply(probe);
    }}));
    EXPECT_EQ(reply, GetParam().reply + "7074000\n");
    EXPECT_EQ(probeBefore, "7074000\n");
    EXPECT_EQ(probeAfter, "7074000\n");
    EXPECT_TRUE(rig.driver.passes.empty());
}

// The explicit lengths keep a NUL byte from ending a string early. In the last case the literal is
// split because \0 followed by 74 would be read as the one octal escape \074; its 11 bytes are F,
// a space, 70, NUL, 74000 and the newline.
INSTANTIATE_TEST_SUITE_P(
    Faults, BadInputs,
    ::testing::Values(BadInput{"line_over_1_KiB", std::string(1025, 'f') + "\n", "RPRT -8\n"},
                      BadInput{"long_set", "F " + std::string(5000, '7') + "\n", "RPRT -8\n"},
                      BadInput{"megabyte_without_newline", std::string(1 << 20, 'x') + "\n",
                               "RPRT -8\n"},
                      BadInput{"binary", std::string("\0\xff\xfe\x80 garbage\n", 13), "RPRT -4\n"},
                      BadInput{"binary_after_command", std::string("F\x01\x02\n", 4), "RPRT -1\n"},
                      BadInput{"nul_inside_number",
                               std::string("F 70\0"
                                           "74000\n",
                                           11),
                               "RPRT -1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Whole lines sent before leaving still run; the half line after them does not.
TEST(RigTcpServerFaults, HalfLineThenDisconnect) {
    ServedRig rig;
    std::string seen;
    ASSERT_TRUE(RunClients({[&] {
        {
            Client leaving(rig.Port());
            leaving.Send("F 3585000\nF 1400");
        }
        Client probe(rig.Port());
        // The lines of the other connection run when the server reads them, in no set order
        // with the probe's.
        quendal::testing::WaitUntil([&] {
            seen = ProbeReply(probe);
            return seen == "3585000\n";
        });
    }}));
    EXPECT_EQ(seen, "3585000\n");
    EXPECT_TRUE(ServeUntil([&] { return rig.server.ClientCount() == 0; }));
    // F 1400 was sent without its newline, so 3585 is the one dial change.
    EXPECT_EQ(rig.PassChanges(), std::vector<std::string>{"dial 3585"});
}

// A client that sends and never reads is dropped once its unread replies pile up; the
// others are answered all the while.
TEST(RigTcpServerFaults, ClientThatNeverReadsIsDropped) {
    ServedRig rig;
    std::string line;
    // 80 copies of 12 characters and the newline make 961 bytes, which stays under the 1025 that
    // earn RPRT -8 above.
    for (int i = 0; i < 80; ++i) {
        line += "\\dump_state ";
    }
    line += "\n";
    bool dropped = false;
    int probesAnswered = 0;
    ASSERT_TRUE(RunClients({[&] {
        Client probe(rig.Port());
        Client hog(rig.Port(), 4096);
        bool stuck = false;
        for (int sent = 0; sent < 20000 && !dropped && !stuck; ++sent) {
            std::size_t taken = 0;
            while (taken < line.size()) {
                // A send may take only part of the line; the next round offers the rest, so
                // commands are not cut in the middle.
                const ssize_t n = hog.SendSome(line.substr(taken));
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    dropped = true;
                    break;
                }
                if (n > 0) {
                    taken += static_cast<std::size_t>(n);
                } else if (!hog.Writable()) {
                    stuck = true;  // neither read nor dropped
                    break;
                }
            }
            if (sent % 20 == 0 && ProbeReply(probe) == "7074000\n") {
                ++probesAnswered;
            }
        }
        // A send can still succeed after the other side has closed, so the connection itself is
        // asked as well.
        dropped = dropped || hog.ClosedByServer();
    }}));
    EXPECT_TRUE(dropped);
    EXPECT_GT(probesAnswered, 0);
    ASSERT_FALSE(rig.failures.empty());
    EXPECT_NE(rig.failures.back().find("does not read its replies"), std::string::npos)
        << rig.failures.back();
    EXPECT_TRUE(ServeUntil([&] { return rig.server.ClientCount() == 0; }));
}

}  // namespace
}  // namespace quendal::remote

// A rig-control command that makes a pass, with the passes on the device link's worker: the
// command starts on the panel's thread and its reply goes out when the pass comes back.
// Meanwhile the panel and the other clients go on, and the client's own later commands wait
// for that reply, so that its replies keep their order.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "RemoteTesting.hpp"

namespace quendal::remote_testing {
namespace {

std::string Hz(std::int32_t kilohertz) {
    return std::to_string(static_cast<std::int64_t>(kilohertz) * 1000);
}

// The served rig, its adapter held once `first`'s pass has reached it.
void HoldFirstPass(ServedRig& rig, Client& first, const std::string& commands) {
    rig.driver.Hold();
    ASSERT_TRUE(first.Send(commands));
    ASSERT_TRUE(ServeUntil([&] { return rig.driver.Arrived() >= 1; }));
}

TEST(AsyncReplies, WhileAClientsPassWaitsThePanelAndTheOtherClientsGoOn) {
    ServedRig rig({}, true);
    Client first(rig.Port());
    Client second(rig.Port());
    HoldFirstPass(rig, first, "F 7100000\nf\n");

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    EXPECT_TRUE(ServeUntil([&] { return ticks >= 5; }));
    ASSERT_TRUE(second.Send("f\n"));
    ASSERT_TRUE(ServeUntil([&] { return second.Readable(0); }));
    // The receiver listens at the new frequency already; only the reply waits.
    EXPECT_EQ(second.ReceiveLine(), "7100000\n");
    EXPECT_FALSE(first.Readable(0));

    rig.driver.LetGo();
    std::string replies;
    ASSERT_TRUE(RunClients({[&] {
        replies = first.ReceiveLine();
        replies += first.ReceiveLine();
    }}));
    EXPECT_EQ(replies, "RPRT 0\n7100000\n");
    EXPECT_EQ(rig.PassChanges(), std::vector<std::string>{"dial 7100"});
    EXPECT_TRUE(rig.failures.empty());
}

TEST(AsyncReplies, OneClientsCommandsWaitForEachReplyInTurn) {
    ServedRig rig({}, true);
    Client client(rig.Port());
    std::string commands;
    std::string expected;
    std::vector<std::string> passes;
    for (std::int32_t step = 0; step < 20; ++step) {
        commands += "F " + Hz(7100 + step) + "\nf\n";
        expected += "RPRT 0\n" + Hz(7100 + step) + "\n";
        passes.push_back("dial " + std::to_string(7100 + step));
    }
    HoldFirstPass(rig, client, commands);
    // Its other commands wait at the server, not at the worker.
    EXPECT_EQ(rig.worker->Pending(), 1u);
    EXPECT_FALSE(client.Readable(0));

    rig.driver.LetGo();
    std::string replies;
    ASSERT_TRUE(RunClients({[&] {
        for (int line = 0; line < 40; ++line) {
            replies += client.ReceiveLine();
        }
    }}));
    EXPECT_EQ(replies, expected);
    EXPECT_EQ(rig.PassChanges(), passes);
}

TEST(AsyncReplies, RetunesOfManyClientsWaitingForTheAdapterGoOutAsOne) {
    remote::ClientLimits limits;
    limits.perAddress = remote::kMaxRigClients;
    ServedRig rig(limits, true);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < remote::kMaxRigClients; ++i) {
        clients.push_back(std::make_unique<Client>(rig.Port()));
    }
    HoldFirstPass(rig, *clients[0], "F " + Hz(7100) + "\n");
    const auto last = static_cast<std::int32_t>(clients.size()) - 1;
    for (std::int32_t i = 1; i <= last; ++i) {
        ASSERT_TRUE(clients[i]->Send("F " + Hz(7100 + i) + "\n"));
        // In turn: the latest retune is the one that goes out.
        ASSERT_TRUE(
            ServeUntil([&] { return std::llround(rig.receiver.DialHz()) == 1000 * (7100 + i); }));
    }
    // The one held at the adapter, and one for all those behind it.
    EXPECT_EQ(rig.worker->Pending(), 2u);

    rig.driver.LetGo();
    std::vector<std::string> replies(clients.size());
    ASSERT_TRUE(RunClients({[&] {
        for (std::size_t i = 0; i < clients.size(); ++i) {
            replies[i] = clients[i]->ReceiveLine();
        }
    }}));
    EXPECT_EQ(replies, std::vector<std::string>(clients.size(), "RPRT 0\n"));
    EXPECT_EQ(rig.PassChanges(),
              (std::vector<std::string>{"dial 7100", "dial " + std::to_string(7100 + last)}));
}

TEST(AsyncReplies, AFailingAdapterStillGivesAnIoError) {
    struct Case {
        const char* sent;
        const char* reply;
    };
    const Case cases[] = {
        {"F 3585000\n", "RPRT -6\n"},        {"Y 3\n", "RPRT -6\n"},
        {"L ATT 10\n", "RPRT -6\n"},         {"+F 3586000\n", "set_freq: 3586000\nRPRT -6\n"},
        {"+Y 4\n", "set_ant: 4\nRPRT -6\n"}, {"+L ATT 20\n", "set_level: ATT 20\nRPRT -6\n"},
    };
    ServedRig rig({}, true);
    rig.driver.failing = true;
    for (const Case& c : cases) {
        std::string reply;
        ASSERT_TRUE(RunClients({[&] {
            Client client(rig.Port());
            client.Send(c.sent);
            // Up to its status line.
            for (std::string line; line.rfind("RPRT", 0) != 0;) {
                line = client.ReceiveLine();
                if (line.empty()) {
                    break;
                }
                reply += line;
            }
        }}));
        EXPECT_EQ(reply, c.reply) << c.sent;
    }
    EXPECT_TRUE(rig.box.messages.empty());
    EXPECT_GE(rig.failures.size(), std::size(cases));
}

TEST(AsyncReplies, AHalfClosedClientIsClosedOnlyOnceItsRepliesAreOut) {
    ServedRig rig({}, true);
    Client client(rig.Port());
    HoldFirstPass(rig, client, "F 7100000\nf\n");
    client.ShutdownSending();
    ASSERT_TRUE(ServeUntil([&] { return rig.server.ClientCount() == 0; }));
    EXPECT_EQ(rig.server.ConnectionCount(), 1);

    rig.driver.LetGo();
    Client::Rest rest;
    ASSERT_TRUE(RunClients({[&] { rest = client.ReceiveToEnd(); }}));
    EXPECT_EQ(rest.bytes, "RPRT 0\n7100000\n");
    EXPECT_TRUE(rest.closed);
}

TEST(AsyncReplies, AClientWaitingForItsReplyIsNotIdle) {
    remote::ClientLimits limits;
    limits.idleTimeout = std::chrono::milliseconds(20);
    ServedRig rig(limits, true);
    Client client(rig.Port());
    HoldFirstPass(rig, client, "F 7100000\n");
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(ServeUntil([&] { return clock.elapsed() > 3 * limits.idleTimeout.count(); }));
    EXPECT_EQ(rig.server.ConnectionCount(), 1);

    rig.driver.LetGo();
    std::string reply;
    ASSERT_TRUE(RunClients({[&] { reply = client.ReceiveLine(); }}));
    EXPECT_EQ(reply, "RPRT 0\n");
    EXPECT_TRUE(rig.failures.empty());
}

}  // namespace
}  // namespace quendal::remote_testing

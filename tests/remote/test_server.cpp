#include <gtest/gtest.h>

#include "RemoteTesting.hpp"
#include "Transcripts.hpp"
#include "receiver/ReceiverPipeline.hpp"

namespace quendal::remote {
namespace {

using remote_testing::Client;
using remote_testing::RunClients;
using remote_testing::ServedRig;
using remote_testing::ServeUntil;
using testing::Transcript;

class SocketTranscripts : public ::testing::TestWithParam<Transcript> {};

// Each exchange as the client writes it, each reply read back to the byte.
TEST_P(SocketTranscripts, ReplayedOverTcp) {
    ServedRig rig;
    const Transcript& transcript = GetParam();
    std::vector<std::string> received;
    bool closed = false;
    std::string afterLast;
    ASSERT_TRUE(RunClients({[&] {
        Client client(rig.Port());
        for (const auto& exchange : transcript.exchanges) {
            client.Send(exchange.sent);
            received.push_back(client.Receive(exchange.reply.size()));
        }
        if (transcript.closesConnection) {
            closed = client.ClosedByServer();
        } else {
            // A later request's reply comes next: nothing else came before it.
            client.Send("\\chk_vfo\n");
            afterLast = client.Receive(2);
        }
    }}));
    for (std::size_t i = 0; i < transcript.exchanges.size(); ++i) {
        EXPECT_EQ(received[i], transcript.exchanges[i].reply) << transcript.exchanges[i].sent;
    }
    if (!transcript.closesConnection) {
        EXPECT_EQ(afterLast, "0\n") << "more than the replies arrived";
    }
    EXPECT_EQ(closed, transcript.closesConnection);
    EXPECT_EQ(rig.PassChanges(), transcript.passes);
    EXPECT_TRUE(rig.box.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Clients, SocketTranscripts,
                         ::testing::ValuesIn(testing::ClientTranscripts()),
                         [](const auto& info) { return std::string(info.param.name); });

// The tracker reads each reply with a single recv() of at most 127 bytes and takes a set as
// done only if that starts with "RPRT 0": each reply must arrive whole, in one piece.
TEST(RigTcpServer, TrackerGetsEachReplyInOneReceive) {
    ServedRig rig;
    const std::vector<std::pair<std::string, std::string>> exchanges = {
        {"F   10000000\n", "RPRT 0\n"}, {"f\n", "10000000\n"}, {"S 1 VFOB\n", "RPRT -11\n"},
        {"T 1\n", "RPRT 0\n"},          {"t\n", "1\n"},        {"AOS\n", "RPRT 0\n"},
        {"F   10005000\n", "RPRT 0\n"}, {"f\n", "10005000\n"}, {"LOS\n", "RPRT 0\n"},
    };
    std::vector<std::string> received;
    bool closed = false;
    ASSERT_TRUE(RunClients({[&] {
        Client client(rig.Port());
        for (const auto& [sent, reply] : exchanges) {
            client.Send(sent);
            received.push_back(client.ReceiveOnce(127));
        }
        client.Send("q\n");
        closed = client.ClosedByServer();
    }}));
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        EXPECT_EQ(received[i], exchanges[i].second) << exchanges[i].first;
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(rig.PassChanges(), (std::vector<std::string>{"dial 10000", "dial 10005"}));
}

// What the operator does by hand is what clients read next, and what clients do shows in
// the panel's own controls.
TEST(RigTcpServer, ClientsAndOperatorSeeOneBoard) {
    ServedRig rig;
    std::string beforeOperator, afterOperator;
    std::atomic<bool> operatorDone{false};
    ASSERT_TRUE(RunClients({[&] {
        Client client(rig.Port());
        client.Send("F 3585000 Y 4 L ATT 10\n");
        beforeOperator = client.Receive(std::string("RPRT 0\nRPRT 0\nRPRT 0\n").size());
        QMetaObject::invokeMethod(
            &remote_testing::Application(),
            [&] {
                rig.form.Dispatch([&] { rig.form.Input7Click(); });
                rig.controller.TuneDial(14200, ui::Origin::Operator);
                operatorDone = true;
                operatorDone.notify_all();
            },
            Qt::QueuedConnection);
        operatorDone.wait(false);
        client.Send("f y l ATT\n");
        afterOperator = client.Receive(std::string("14200000\n7\n10\n").size());
    }}));
    EXPECT_EQ(beforeOperator, "RPRT 0\nRPRT 0\nRPRT 0\n");
    EXPECT_EQ(afterOperator, "14200000\n7\n10\n");
    EXPECT_EQ(rig.PassChanges(), (std::vector<std::string>{"dial 3585", "input 4", "att 10",
                                                           "input 7", "dial 14200"}));
}

TEST(RigTcpServer, DriverFailureGoesToTheClientWithoutABox) {
    ServedRig rig;
    rig.driver.failing = true;
    std::string reply;
    ASSERT_TRUE(RunClients({[&] {
        Client client(rig.Port());
        client.Send("F 3585000\n");
        reply = client.ReceiveLine();
        client.Send("f\n");
        reply += client.ReceiveLine();
    }}));
    // The tuning bar moved all the same, as when the operator's pass fails.
    EXPECT_EQ(reply, "RPRT -6\n3585000\n");
    EXPECT_TRUE(rig.box.messages.empty());
    ASSERT_FALSE(rig.failures.empty());
    EXPECT_NE(rig.failures.front().find("FT_Open"), std::string::npos) << rig.failures.front();
}

TEST(RigTcpServer, OutOfRangeSendsNothing) {
    ServedRig rig;
    std::string reply;
    ASSERT_TRUE(RunClients({[&] {
        Client client(rig.Port());
        // The offset is 12: positions 20..30000 are dials 32..30012 kHz.
        client.Send("F 31499 F 30012500 F 30012000 F -5 F 1e12 f\n");
        reply = client.Receive(
            std::string("RPRT -1\nRPRT -1\nRPRT 0\nRPRT -1\nRPRT -1\n30012000\n").size());
    }}));
    EXPECT_EQ(reply, "RPRT -1\nRPRT -1\nRPRT 0\nRPRT -1\nRPRT -1\n30012000\n");
    EXPECT_EQ(rig.PassChanges(), (std::vector<std::string>{"dial 30012"}));
    EXPECT_TRUE(rig.box.messages.empty());
}

// VFO B lies in the band the board gives (the dial's position 7062 kHz, 96 kHz
// wide, less 3 kHz at each edge). When VFO A moves the board away from it, it
// keeps its frequency but is muted with a note; VFO A's return brings it back,
// and so does VFO B tuned into the new band.
TEST(RigTcpServer, VfoBIsMutedWhileVfoAHasMovedTheBoardAwayFromIt) {
    ServedRig rig;
    std::vector<QString> problems;
    QObject::connect(&rig.receiver, &receiver::Receiver::Problem,
                     [&problems](const QString& message) { problems.push_back(message); });
    const auto exchange = [&rig](const std::string& lines, const std::string& expected) {
        std::string reply;
        EXPECT_TRUE(RunClients({[&] {
            Client client(rig.Port());
            client.Send(lines);
            reply = client.Receive(expected.size());
        }}));
        EXPECT_EQ(reply, expected) << lines;
    };
    const auto subChannel = [&rig] {
        const std::vector<receiver::ChannelId> channels =
            rig.receiver.Pipeline().Channels().Channels();
        EXPECT_EQ(channels.size(), 2U);
        return rig.receiver.Pipeline().Channels().SettingsOf(channels.back()).value();
    };

    exchange("F VFOB 7110000 F VFOB 7014000 F VFOB 7104000 f VFOB\n",
             "RPRT -1\nRPRT -1\nRPRT 0\n7104000\n");
    EXPECT_FALSE(subChannel().muted);
    EXPECT_NEAR(subChannel().channelOffsetHz, 7104000.0 - rig.receiver.CentreHz(), 1e-6);
    EXPECT_TRUE(problems.empty());

    exchange("F 7300000 f f VFOB F VFOB 7104000\n", "RPRT 0\n7300000\n7104000\nRPRT -1\n");
    EXPECT_TRUE(rig.receiver.SubReceiverOutsideBand());
    EXPECT_TRUE(subChannel().muted);
    ASSERT_EQ(problems.size(), 1U);
    EXPECT_TRUE(problems.front().contains(QStringLiteral("muted")))
        << problems.front().toStdString();

    exchange("F 7074000\n", "RPRT 0\n");
    EXPECT_FALSE(rig.receiver.SubReceiverOutsideBand());
    EXPECT_FALSE(subChannel().muted);

    exchange("F 7300000 F VFOB 7290000 f VFOB\n", "RPRT 0\nRPRT 0\n7290000\n");
    EXPECT_FALSE(subChannel().muted);
    EXPECT_NEAR(subChannel().channelOffsetHz, 7290000.0 - rig.receiver.CentreHz(), 1e-6);
    EXPECT_EQ(problems.size(), 2U);
    EXPECT_EQ(rig.PassChanges(), (std::vector<std::string>{"dial 7300", "dial 7074", "dial 7300"}));
    EXPECT_TRUE(rig.box.messages.empty());
}

// The VFO selected is each connection's own: one client's `V VFOB` leaves
// what another client's `F`, `f` and `v` mean alone, also while both are connected.
TEST(RigTcpServer, EachConnectionSelectsItsOwnVfo) {
    ServedRig rig;
    std::string first;
    std::string second;
    std::string later;
    ASSERT_TRUE(RunClients({[&] {
        Client selectsB(rig.Port());
        Client keepsA(rig.Port());
        selectsB.Send("V VFOB\nv\n");
        first = selectsB.Receive(std::string("RPRT 0\nVFOB\n").size());
        keepsA.Send("v\nF 7080000\nf\n");
        second = keepsA.Receive(std::string("VFOA\nRPRT 0\n7080000\n").size());
        selectsB.Send("F 7090000\nf\nv\n");
        first += selectsB.Receive(std::string("RPRT 0\n7090000\nVFOB\n").size());
        // A new connection starts on VFO A.
        Client newcomer(rig.Port());
        newcomer.Send("v\nf\n");
        later = newcomer.Receive(std::string("VFOA\n7080000\n").size());
    }}));
    EXPECT_EQ(first, "RPRT 0\nVFOB\nRPRT 0\n7090000\nVFOB\n");
    EXPECT_EQ(second, "VFOA\nRPRT 0\n7080000\n");
    EXPECT_EQ(later, "VFOA\n7080000\n");
    EXPECT_DOUBLE_EQ(rig.receiver.DialHz(), 7080000);
    EXPECT_DOUBLE_EQ(rig.receiver.SubReceiverHz(), 7090000);
}

// While the operator's error box is open, a client's command waits; it runs after the box.
TEST(RigTcpServer, CommandsWaitWhileAnErrorBoxIsOpen) {
    ServedRig rig;
    std::atomic<bool> queued{false};
    std::atomic<bool> clientLooked{false};
    std::atomic<bool> replied{false};
    bool answeredWhileOpen = true;
    std::string reply;
    std::size_t passesWhileOpen = 99;
    std::thread client;
    // A failing pass shows a box for each failing call; the client comes during the first.
    rig.box.whileOpen = [&] {
        if (client.joinable()) {
            return;
        }
        rig.driver.failing = false;
        client = std::thread([&] {
            Client connection(rig.Port());
            connection.Send("F 3585000\nf\n");
            queued.wait(false);
            answeredWhileOpen = connection.Readable(0);
            clientLooked = true;
            reply = connection.Receive(std::string("RPRT 0\n3585000\n").size());
            replied = true;
        });
        // The box's own event loop: the socket is served, both commands wait for the panel.
        ServeUntil([&] { return rig.form.WaitingWork() == 2; });
        passesWhileOpen = rig.driver.passes.size();
        queued = true;
        queued.notify_all();
        ServeUntil([&] { return clientLooked.load(); });
    };
    rig.driver.failing = true;
    rig.form.Dispatch([&] { rig.form.Preset1Click(); });
    ASSERT_TRUE(client.joinable()) << "no error box opened";
    ServeUntil([&] { return replied.load(); });
    client.join();
    EXPECT_FALSE(rig.box.messages.empty());
    EXPECT_FALSE(answeredWhileOpen);
    EXPECT_EQ(passesWhileOpen, 0u);
    EXPECT_EQ(reply, "RPRT 0\n3585000\n");
    EXPECT_EQ(rig.PassChanges(), std::vector<std::string>{"dial 3585"});
}

}  // namespace
}  // namespace quendal::remote

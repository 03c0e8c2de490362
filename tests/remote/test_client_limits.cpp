/*
 * Checks how many clients a rig-control TCP server accepts, in all and per address, how long it
 * waits for a complete line, and what a client hears when it is refused, timed out or half-closes.
 * The first suite needs no server: it runs settings values and option texts through
 * ChooseClientLimits. The others start a ServedRig and let client closures talk to it over
 * loopback addresses. Those closures store what they receive in locals, and the expectations
 * follow once the clients are done. Waits are mostly tied to an event, such as a reply or a close,
 * so the order of sends and receives inside a closure matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "RemoteTesting.hpp"
#include "WaitUntil.hpp"
#include "remote/ClientLimits.hpp"

namespace quendal::remote {
namespace {

using remote_testing::Client;
using remote_testing::RunClients;
using remote_testing::ServedRig;
using remote_testing::ServeUntil;
using remote_testing::TempFolder;

// kIdleClose spells this duration out as 0.2 s, so the two must change together.
constexpr std::chrono::milliseconds kShortIdle{200};
const std::string kIdleClose = "closed: no complete line in 0.2 s\n";

// --- The limits as the operator gives them ---

struct LimitsCase {
    // Becomes the suffix of the test's name, so it must be unique in its suite and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<std::pair<const char*, const char*>> file;  // key, value
    // Without a value the option was not given at all, which is different from an option given
    // with a bad text.
    std::optional<QString> idleSeconds;                     // the options
    std::optional<QString> perAddress;
    bool understood;
    // This and clientsPerAddress are compared only when the choice is understood; the rejected
    // rows just fill in 0.
    int seconds;
    int clientsPerAddress;
    // Empty means that nothing at all may be said; otherwise it is a part that the message must
    // contain.
    std::string said;  // in the error if not understood, else in the warnings
};

class ChosenLimits : public ::testing::TestWithParam<LimitsCase> {};

TEST_P(ChosenLimits, FromTheFileAndTheOptions) {
    const LimitsCase& given = GetParam();
    // Declared before settings and so destroyed after it: QSettings writes unsaved values to its
    // file in its destructor.
    TempFolder folder;
    QSettings settings(QString::fromStdString((folder.path / "quendal-sdr.conf").string()),
                       QSettings::IniFormat);
    for (const auto& [key, value] : given.file) {
        settings.setValue(QLatin1String(key), QLatin1String(value));
    }
    ClientLimits limits;
    QString error;
    QStringList warnings;
    EXPECT_EQ(
        ChooseClientLimits(settings, given.idleSeconds, given.perAddress, limits, error, warnings),
        given.understood);
    // A rejected choice is judged by its error alone, an accepted one by its warnings alone.
    const std::string said = (given.understood ? warnings.join('\n') : error).toStdString();
    if (given.said.empty()) {
        EXPECT_EQ(said, "");
    } else {
        EXPECT_NE(said.find(given.said), std::string::npos) << said;
    }
    if (given.understood) {
        EXPECT_EQ(limits.idleTimeout, std::chrono::seconds(given.seconds));
        EXPECT_EQ(limits.perAddress, given.clientsPerAddress);
    }
}

// The rows sit on the edges of the ranges: 86400 seconds is accepted and 86401 rejected, and 16
// clients per address are accepted and 17 rejected. A bad option makes the whole choice fail,
// while a bad file value only gives a warning and leaves the default: "soon" and "0" in the file
// still end in 30 seconds and 8 clients. With 45 and 4 in the file and the options 5 and 16, the
// options win.
INSTANTIATE_TEST_SUITE_P(
    Limits, ChosenLimits,
    ::testing::Values(
        LimitsCase{"defaults", {}, {}, {}, true, 30, 8, ""},
        LimitsCase{
            "file", {{kIdleSecondsKey, "45"}, {kPerAddressKey, "4"}}, {}, {}, true, 45, 4, ""},
        LimitsCase{"options_over_file",
                   {{kIdleSecondsKey, "45"}, {kPerAddressKey, "4"}},
                   "5",
                   "16",
                   true,
                   5,
                   16,
                   ""},
        LimitsCase{"longest_idle", {}, "86400", "1", true, 86400, 1, ""},
        LimitsCase{"idle_zero", {}, "0", {}, false, 0, 0, "--listen-idle-seconds \"0\""},
        LimitsCase{"idle_too_long", {}, "86401", {}, false, 0, 0, "1..86400"},
        LimitsCase{"idle_fraction", {}, "0.5", {}, false, 0, 0, "--listen-idle-seconds \"0.5\""},
        LimitsCase{"more_per_address_than_in_all",
                   {},
                   {},
                   "17",
                   false,
                   0,
                   0,
                   "--listen-per-address \"17\": give a whole number of clients, 1..16"},
        LimitsCase{"per_address_not_a_number", {}, {}, "eight", false, 0, 0, "\"eight\""},
        LimitsCase{"bad_file_values_keep_the_defaults",
                   {{kIdleSecondsKey, "soon"}, {kPerAddressKey, "0"}},
                   {},
                   {},
                   true,
                   30,
                   8,
                   "rig_control/idle_seconds in "},
        LimitsCase{"bad_file_value_and_a_good_option",
                   {{kPerAddressKey, "-3"}},
                   {},
                   "2",
                   true,
                   30,
                   2,
                   "rig_control/clients_per_address in "}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Idle connections ---

struct IdleCase {
    const char* name;
    std::string sent;
    // What comes before any close; its length is also the number of bytes the test waits for.
    std::string reply;
    bool closed;
};

class IdleConnections : public ::testing::TestWithParam<IdleCase> {};

// Only a connection without a whole line for the timeout is closed, told why. Another
// connection that leaves a line open serves as the clock: once the server has closed it, a
// connection whose last whole line came before it has waited longer than the timeout.
TEST_P(IdleConnections, ClosedOnlyWithoutAWholeLine) {
    const IdleCase& idle = GetParam();
    ServedRig rig({kShortIdle, 8});
    std::string reply, clockLine, after;
    bool clockClosed = false;
    bool closed = false;
    ASSERT_TRUE(RunClients({[&] {
        Client client(rig.Port());
        client.Send(idle.sent);
        // The reply has to be in before the clock connects. It proves that the server has handled
        // the last whole line, so this client's wait began earlier than the clock's.
        reply = client.Receive(idle.reply.size());
        Client clock(rig.Port());
        // No line end, so this connection never completes a line and must run into the timeout.
        clock.Send("F 7");
        clockLine = clock.ReceiveLine();
        clockClosed = clock.ClosedByServer();
        // A closed client has the reason waiting as its next line. One that should still be open
        // proves it by getting an answer to a new command, and closed then stays false.
        if (idle.closed) {
            after = client.ReceiveLine();
            closed = client.ClosedByServer();
        } else {
            client.Send("f\n");
            after = client.ReceiveLine();
        }
    }}));
    EXPECT_EQ(reply, idle.reply);
    EXPECT_EQ(clockLine, kIdleClose);
    EXPECT_TRUE(clockClosed);
    EXPECT_EQ(after, idle.closed ? kIdleClose : "7074000\n");
    EXPECT_EQ(closed, idle.closed);
    // An unfinished "F 71" must not be carried out as a command when the timeout ends its
    // connection.
    EXPECT_TRUE(rig.driver.passes.empty());
}

// Silence alone is not what counts: after "f\n" a client may stay quiet, but "f\nF 71" is closed
// because its second line stays open. The 2000 characters without a line end are answered with
// RPRT -8 straight away and still do not count as a complete line.
INSTANTIATE_TEST_SUITE_P(
    Idle, IdleConnections,
    ::testing::Values(IdleCase{"nothing_sent", "", "", true},
                      IdleCase{"half_line", "F 71", "", true},
                      IdleCase{"whole_line_then_a_half", "f\nF 71", "7074000\n", true},
                      IdleCase{"overlong_line_left_open", std::string(2000, 'F'), "RPRT -8\n",
                               true},
                      IdleCase{"silent_after_a_whole_line", "f\n", "7074000\n", false},
                      IdleCase{"silent_after_cr_lf", "\\chk_vfo\r\n", "0\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Sixteen connections that each hold a line open, from two addresses, fill every place; a
// client from a third address is refused until they have been closed, then served.
TEST(RigClientLimits, SixteenIdleConnectionsGiveWayAfterTheTimeout) {
    // Even and odd clients take turns between two addresses, so each address holds 8, exactly its
    // limit, and together they hold 16. The third address has no client yet, so only the total can
    // refuse it.
    ServedRig rig({kShortIdle, 8});
    const std::string refusal = "refused: the server has the most clients it allows, 16\n";
    std::vector<std::string> idleEnds;
    std::set<std::string> lateLines;
    ASSERT_TRUE(RunClients({[&] {
        std::vector<std::unique_ptr<Client>> idle;
        for (int i = 0; i < RigTcpServer::kMaxClients; ++i) {
            idle.push_back(
                std::make_unique<Client>(rig.Port(), 0, i % 2 == 0 ? "127.0.0.1" : "127.0.0.2"));
            idle.back()->Send("F 71");
        }
        // Each try is a new connection that ends with the try. How many are refused first depends
        // on timing, so the answers go into a set.
        quendal::testing::WaitUntil([&] {
            Client late(rig.Port(), 0, "127.0.0.3");
            late.Send("f\n");
            const std::string line = late.ReceiveLine();
            lateLines.insert(line);
            return line == "7074000\n";
        });
        // One free place is enough for the late client, so some of these may not have been closed
        // yet when the loop starts.
        for (const auto& client : idle) {
            idleEnds.push_back(client->ReceiveLine());
            idleEnds.back() += client->ClosedByServer() ? "<closed>" : "<open>";
        }
    }}));
    // Being served is required, being refused first is not: a place may already be free at the
    // first try. Any third answer fails the test.
    EXPECT_TRUE(lateLines.contains("7074000\n"));
    lateLines.erase("7074000\n");
    EXPECT_TRUE(lateLines.empty() || lateLines == std::set<std::string>{refusal});
    EXPECT_EQ(idleEnds,
              std::vector<std::string>(RigTcpServer::kMaxClients, kIdleClose + "<closed>"));
    EXPECT_TRUE(rig.driver.passes.empty());
}

// --- Places ---

struct PlacesCase {
    const char* name;
    int perAddress;
    // Runs in parallel with ends, one entry there for each source. A row needs at least one served
    // and one refused client, because the test uses the last served client and the first refusal
    // without checking that they exist.
    std::vector<const char*> sources;  // in the order they connect
    std::vector<std::string> ends;     // for each: "" served, else the line before the close
};

class Places : public ::testing::TestWithParam<PlacesCase> {};

// The refused client is told why in one line and closed; the others go on, and a place that
// becomes free is taken again.
TEST_P(Places, RefusedBeyondTheLimits) {
    const PlacesCase& places = GetParam();
    ServedRig rig({std::chrono::seconds(30), places.perAddress});
    std::vector<std::string> ends;
    std::string refusedAddress;
    std::string stillServed;
    std::string afterLeaving;
    ASSERT_TRUE(RunClients({[&] {
        std::vector<std::unique_ptr<Client>> served;
        for (std::size_t i = 0; i < places.sources.size(); ++i) {
            auto client = std::make_unique<Client>(rig.Port(), 0, places.sources[i]);
            // Waiting for the answer makes sure this client has its place before the next one
            // connects. Moving it into served keeps the connection open, and with it the place.
            if (places.ends[i].empty()) {
                client->Send("f\n");
                ends.push_back(client->ReceiveLine() == "7074000\n" ? "" : "not served");
                served.push_back(std::move(client));
            } else {
                ends.push_back(client->ReceiveLine());
                ends.back() += client->ClosedByServer() ? "" : "<still open>";
                refusedAddress = places.sources[i];
            }
        }
        served.back()->Send("f\n");
        stillServed = served.back()->ReceiveLine();
        // The first client's leaving must be what lets the refused address in, so the order of a
        // row's sources matters. In the rows below it either has the refused address itself or
        // frees one of the 16 places. The server notices the close in its own time, hence the
        // repeated tries.
        served.front().reset();
        quendal::testing::WaitUntil([&] {
            Client again(rig.Port(), 0, refusedAddress.c_str());
            again.Send("f\n");
            afterLeaving = again.ReceiveLine();
            return afterLeaving == "7074000\n";
        });
    }}));
    EXPECT_EQ(ends, places.ends);
    EXPECT_EQ(stillServed, "7074000\n");
    EXPECT_EQ(afterLeaving, "7074000\n");
    ASSERT_FALSE(rig.failures.empty());
    const auto refusal = std::find_if(places.ends.begin(), places.ends.end(),
                                      [](const std::string& end) { return !end.empty(); });
    // Only the first failure is looked at, since the tries above may have added further refusals.
    EXPECT_NE(rig.failures.front().find("refused " + refusedAddress + ":"), std::string::npos)
        << rig.failures.front();
    EXPECT_NE(rig.failures.front().find(refusal->substr(9, refusal->size() - 10)),
              std::string::npos)
        << rig.failures.front();
}

// Repeats each address count times, in the order of the groups. Only the pointers are stored, so
// the addresses must outlive the result, as string literals do.
std::vector<const char*> From(std::initializer_list<std::pair<const char*, int>> groups) {
    std::vector<const char*> sources;
    for (const auto& [address, count] : groups) {
        sources.insert(sources.end(), static_cast<std::size_t>(count), address);
    }
    return sources;
}

// Gives count empty entries and then thenRefused, so count + 1 in all: Served(2, text) is {"", "",
// text}.
std::vector<std::string> Served(int count, const std::string& thenRefused = {}) {
    std::vector<std::string> ends(static_cast<std::size_t>(count), "");
    ends.push_back(thenRefused);
    return ends;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, Places,
    ::testing::Values(
        PlacesCase{
            "nine_from_one_address", 8, From({{"127.0.0.1", 9}}),
            Served(8, "refused: 127.0.0.1 has the most clients allowed for one address, 8\n")},
        PlacesCase{"seventeen_from_three_addresses", 8,
                   From({{"127.0.0.1", 8}, {"127.0.0.2", 8}, {"127.0.0.3", 1}}),
                   Served(16, "refused: the server has the most clients it allows, 16\n")},
        PlacesCase{
            "one_per_address", 1, From({{"127.0.0.2", 1}, {"127.0.0.3", 1}, {"127.0.0.2", 1}}),
            Served(2, "refused: 127.0.0.2 has the most clients allowed for one address, 1\n")}),
    [](const auto& info) { return std::string(info.param.name); });

// Clients that come and go quickly, half of them after a command they do not wait for, never
// keep a place from the next: the probe that comes every 100 of them is always served.
TEST(RigClientLimits, QuickConnectionsNeverCrowdOutAClient) {
    constexpr int kCycles = 5000;
    ServedRig rig;
    int probes = 0;
    std::vector<std::string> wrongProbes;
    ASSERT_TRUE(RunClients({[&] {
        for (int cycle = 1; cycle <= kCycles; ++cycle) {
            {
                // The inner block ends this connection before a probe opens. Every hundredth cycle
                // is even, so each probe comes right after a client that left without reading its
                // reply.
                Client quick(rig.Port());
                if (cycle % 2 == 0) {
                    quick.Send("f\n");
                }
            }
            if (cycle % 100 == 0) {
                Client probe(rig.Port());
                probe.Send("f\n");
                if (const std::string line = probe.ReceiveLine(); line != "7074000\n") {
                    wrongProbes.push_back(line);
                }
                ++probes;
            }
        }
    }}));
    EXPECT_EQ(probes, kCycles / 100);
    EXPECT_EQ(wrongProbes, std::vector<std::string>{});
    // Refusals are recorded here, as the Places tests show, so an empty list means that no quick
    // client was turned away either.
    EXPECT_EQ(rig.failures, std::vector<std::string>{});
    // The last closes may still be unread, so the server is kept running until it has dropped
    // every connection.
    EXPECT_TRUE(ServeUntil([&] { return rig.server.ConnectionCount() == 0; }));
}

// --- Clients that half-close ---

struct HalfCloseCase {
    const char* name;
    std::string sent;
    std::string replies;
    std::vector<std::string> passes;
};

class HalfClosedClients : public ::testing::TestWithParam<HalfCloseCase> {};

// The client sends its commands and shuts down its sending side, as `nc -N` and `nc -q1` do:
// every reply comes, then the close.
TEST_P(HalfClosedClients, GetEveryReplyThenTheClose) {
    const HalfCloseCase& half = GetParam();
    ServedRig rig;
    Client::Rest rest;
    ASSERT_TRUE(RunClients({[&] {
        Client client(rig.Port());
        client.Send(half.sent);
        // Ends only the sending direction; the client can still read, which the next line relies
        // on.
        client.ShutdownSending();
        rest = client.ReceiveToEnd();
    }}));
    EXPECT_EQ(rest.bytes, half.replies);
    EXPECT_TRUE(rest.closed);
    EXPECT_EQ(rig.PassChanges(), half.passes);
    EXPECT_TRUE(ServeUntil([&] { return rig.server.ConnectionCount() == 0; }));
}

// A thousand commands, every other one switching to the next input.
HalfCloseCase ThousandCommands() {
    HalfCloseCase many{"thousand_commands", "", "", {}};
    for (int i = 1; i <= 500; ++i) {
        // Runs 2, 3, up to 8, then 1 and round again, so neighbouring inputs always differ and
        // each Y is expected to cause a pass of its own. The first round sends "Y 2" and "y" and
        // expects "RPRT 0" and "2".
        const std::string input = std::to_string(i % 8 + 1);
        many.sent += "Y " + input + "\ny\n";
        many.replies += "RPRT 0\n" + input + "\n";
        many.passes.push_back("input " + input);
    }
    return many;
}

// The unfinished "F 14" at the end gets neither a reply nor a pass. After q the remaining F is not
// carried out, though it arrived in the same bytes.
INSTANTIATE_TEST_SUITE_P(
    HalfClose, HalfClosedClients,
    ::testing::Values(HalfCloseCase{"one_command", "f\n", "7074000\n", {}}, ThousandCommands(),
                      HalfCloseCase{
                          "half_line_at_the_end", "F 3585000\nF 14", "RPRT 0\n", {"dial 3585"}},
                      HalfCloseCase{"quit_before_the_end", "f\nq\nF 3585000\n", "7074000\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// While the operator's error box is open, a client's commands wait; one that has stopped
// sending holds no place meanwhile, and gets its replies and the close after the box.
TEST(RigClientLimits, HalfClosedClientIsAnsweredAfterAnErrorBox) {
    ServedRig rig;
    std::atomic<bool> done{false};
    Client::Rest rest;
    int waitingWhileOpen = 0;
    // Starts at -1, so that the expected 0 can only come from the callback.
    int placesWhileOpen = -1;
    int openWhileOpen = -1;
    std::thread client;
    rig.box.whileOpen = [&] {
        // Assigning to a std::thread that is still joinable ends the program, so if a box opens
        // again this does nothing.
        if (client.joinable()) {
            return;
        }
        // Only the operator's own pass is meant to fail; the client's F, carried out after the
        // box, must succeed.
        rig.driver.failing = false;
        client = std::thread([&] {
            Client connection(rig.Port());
            connection.Send("F 3585000\nf\n");
            connection.ShutdownSending();
            rest = connection.ReceiveToEnd();
            done = true;
        });
        // The box's own event loop: the server reads the end while both commands wait.
        ServeUntil([&] {
            return rig.form.WaitingWork() == 2 && rig.server.ClientCount() == 0 &&
                   rig.server.ConnectionCount() == 1;
        });
        // Noted while the box is open, because the counts change once the waiting commands run.
        waitingWhileOpen = static_cast<int>(rig.form.WaitingWork());
        placesWhileOpen = rig.server.ClientCount();
        openWhileOpen = rig.server.ConnectionCount();
    };
    rig.driver.failing = true;
    rig.form.Dispatch([&] { rig.form.Preset1Click(); });
    ASSERT_TRUE(client.joinable()) << "no error box opened";
    // Serving must come before the join: the client ends only after its replies and the close, so
    // joining first would wait for a thread that is itself waiting to be served. After the join,
    // rest can be read here.
    ServeUntil([&] { return done.load(); });
    client.join();
    EXPECT_EQ(waitingWhileOpen, 2);
    EXPECT_EQ(placesWhileOpen, 0);
    EXPECT_EQ(openWhileOpen, 1);
    EXPECT_EQ(rest.bytes, "RPRT 0\n3585000\n");
    EXPECT_TRUE(rest.closed);
    EXPECT_EQ(rig.PassChanges(), std::vector<std::string>{"dial 3585"});
}

}  // namespace
}  // namespace quendal::remote

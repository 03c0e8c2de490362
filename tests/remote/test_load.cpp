#include <gtest/gtest.h>

#include <random>

#include "RemoteTesting.hpp"
#include "tuning/Synth.hpp"

namespace quendal::remote {
namespace {

using remote_testing::Client;
using remote_testing::RunClients;
using remote_testing::ServedRig;

constexpr int kClients = 8;
constexpr int kCommandsPerClient = 10000;
constexpr int kLinesInFlight = 4;

// One line of the mix and what must come back for it. Lines that set and read on one line
// read their own value: nothing of another client runs between the commands of one line.
// The dial reads back as the panel shows it: the frequency the synthesizer reaches for the
// position, rounded, plus the offset of 12.
struct Line {
    std::string text;
    std::string reply;     // exact, unless `anyDial`
    bool anyDial = false;  // one dial frequency in the panel's range
    int commands = 1;
};

Line NextLine(std::mt19937& random) {
    // The offset is 12: the dial spans 32..30012 kHz.
    std::uniform_int_distribution<int> kilohertz(43, 30011);
    std::uniform_int_distribution<int> belowHalf(-499, 499);
    switch (std::uniform_int_distribution<int>(0, 7)(random)) {
        case 0: {
            const int dial = kilohertz(random);
            const int hz = dial * 1000 + belowHalf(random);
            // To the hertz: the rest beside the board's position is tuned in the receiver.
            return {"F " + std::to_string(hz) + " f", "RPRT 0\n" + std::to_string(hz) + "\n", false,
                    2};
        }
        case 1: {
            const int dial = kilohertz(random);
            const std::string hz = std::to_string(dial) + "000.000000";
            return {"|F " + hz, "set_freq: " + hz + "|RPRT 0\n"};
        }
        case 2: {
            const std::string input =
                std::to_string(std::uniform_int_distribution<int>(1, 8)(random));
            return {"Y " + input + " y", "RPRT 0\n" + input + "\n", false, 2};
        }
        case 3: {
            const std::string db =
                std::to_string(10 * std::uniform_int_distribution<int>(0, 2)(random));
            return {"L ATT " + db + " l ATT", "RPRT 0\n" + db + "\n", false, 2};
        }
        case 4:
            return {"+m", "get_mode:\nMode: AM\nPassband: 6000\nRPRT 0\n"};
        case 5:
            return {"v t", "VFOA\n0\n", false, 2};
        case 6:
            return {"F 19000", "RPRT -1\n"};
        default:
            return {"f", "", true};
    }
}

bool IsDial(const std::string& line) {
    if (line.size() < 2 || line.back() != '\n') {
        return false;
    }
    try {
        const long long hz = std::stoll(line);
        return std::to_string(hz) + "\n" == line && hz >= 32000 && hz <= 30012000;
    } catch (const std::exception&) {
        return false;
    }
}

// 8 clients, 10,000 mixed commands each, a few lines in flight at a time: every reply
// correct and in order, and after every change the board holds what the panel shows.
// (A button pressed again makes a pass without a change, so passes may outnumber changes.)
TEST(RigTcpServerLoad, EightClientsTenThousandCommandsEach) {
    ServedRig rig;
    std::size_t changes = 0;
    std::size_t mismatches = 0;
    const auto subscription = rig.controller.Subscribe([&] {
        ++changes;
        const auto& passes = rig.driver.passes;
        if (passes.empty() ||
            std::fabs(passes.back().kilohertz - rig.controller.TunedKHz()) > 1e-6 ||
            passes.back().input != rig.controller.Input() ||
            passes.back().attenuator != rig.controller.Attenuator()) {
            ++mismatches;
        }
    });

    std::vector<std::string> firstWrong(kClients);
    std::vector<int> commandsAnswered(kClients, 0);
    std::vector<std::function<void()>> bodies;
    for (int c = 0; c < kClients; ++c) {
        bodies.push_back([&, c] {
            std::mt19937 random(static_cast<unsigned>(c + 1));
            Client client(rig.Port());
            while (commandsAnswered[c] < kCommandsPerClient && firstWrong[c].empty()) {
                std::vector<Line> batch;
                std::string text;
                int commands = commandsAnswered[c];
                while (batch.size() < kLinesInFlight && commands < kCommandsPerClient) {
                    batch.push_back(NextLine(random));
                    text += batch.back().text + "\n";
                    commands += batch.back().commands;
                }
                client.Send(text);
                for (const Line& line : batch) {
                    const std::string reply =
                        line.anyDial ? client.ReceiveLine() : client.Receive(line.reply.size());
                    if (line.anyDial ? !IsDial(reply) : reply != line.reply) {
                        firstWrong[c] = line.text + " -> " + reply;
                        break;
                    }
                    commandsAnswered[c] += line.commands;
                }
            }
        });
    }
    ASSERT_TRUE(RunClients(bodies, 900));
    for (int c = 0; c < kClients; ++c) {
        EXPECT_EQ(firstWrong[c], "") << "client " << c;
        EXPECT_GE(commandsAnswered[c], kCommandsPerClient) << "client " << c;
    }
    EXPECT_GT(changes, 1000u);
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GE(rig.driver.passes.size(), changes);
    ASSERT_FALSE(rig.driver.passes.empty());
    EXPECT_NEAR(rig.driver.passes.back().kilohertz, rig.controller.TunedKHz(), 1e-6);
    EXPECT_TRUE(rig.box.messages.empty());
}

}  // namespace
}  // namespace quendal::remote

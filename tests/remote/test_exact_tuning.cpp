// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver tuned to the hertz by rig-control clients, on the panel of a
// simulated board: what `f` answers, what the board is sent, where a station's
// tone comes out, the panel's limits, and the modes offered.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DemodSignals.hpp"
#include "RemoteTesting.hpp"
#include "VirtualTimer.hpp"
#include "dsp/Demodulator.hpp"
#include "receiver/ReceiverPipeline.hpp"
#include "receiver/SettingsFile.hpp"
#include "remote/ReceiverRigBackend.hpp"
#include "rigctl/RigServer.hpp"
#include "tuning/Synth.hpp"

namespace quendal::remote_testing {
namespace {

// A client's lines against the served rig's receiver, without a socket.
struct Client {
    explicit Client(ServedRig& rig) : backend(rig.receiver), protocol(backend) {}
    std::string operator()(const std::string& line) { return protocol.HandleLine(line); }
    std::int64_t Frequency() { return std::stoll((*this)("f")); }

    remote::ReceiverRigBackend backend;
    rigctl::RigServer protocol;
};

// Where a USB carrier 1500 Hz above the dial comes out of the demodulator, with
// the channel where the receiver has put it and the I/Q centred on what the
// board decoded.
double UsbToneHz(ServedRig& rig, double dialHz) {
    return testing::UsbToneHz(dialHz + 1500.0,
                              rig.driver.sim.Board().Frequency()->Kilohertz() * 1000.0,
                              rig.receiver.DialHz() - rig.receiver.CentreHz());
}

class DialRequests : public ::testing::TestWithParam<std::int64_t> {};

// Anywhere in the range: `f` answers what was asked, the board gets one pass
// for a new position and none for the same one, and a USB station's tone is
// where it belongs.
TEST_P(DialRequests, FAnswersTheHertzAskedForAndTheToneIsExact) {
    ServedRig rig;
    Client client(rig);
    const std::int64_t hz = GetParam();
    const std::int32_t before = rig.controller.TuningPositionKHz();
    EXPECT_EQ(client("F " + std::to_string(hz)), "RPRT 0\n");
    const bool moved = rig.controller.TuningPositionKHz() != before;
    EXPECT_EQ(rig.driver.passes.size(), moved ? 1U : 0U);
    EXPECT_EQ(client.Frequency(), hz);
    EXPECT_NEAR(rig.receiver.DialHz(), static_cast<double>(hz), 0.5);
    EXPECT_LE(std::abs(rig.receiver.FineOffsetHz()), receiver::kFineOffsetLimitHz);
    EXPECT_NEAR(UsbToneHz(rig, static_cast<double>(hz)), 1500.0, 2.0);

    // The same again, and 37 Hz beside it: no pass.
    EXPECT_EQ(client("F " + std::to_string(hz)), "RPRT 0\n");
    EXPECT_EQ(client("F " + std::to_string(hz + 37)), "RPRT 0\n");
    EXPECT_EQ(client.Frequency(), hz + 37);
    EXPECT_EQ(rig.driver.passes.size(), moved ? 1U : 0U);
    EXPECT_TRUE(rig.box.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(AcrossTheRange, DialRequests,
                         ::testing::Values(32'000, 137'450, 1'999'300, 2'013'337, 6'075'000,
                                           6'075'291, 7'074'000, 14'074'600, 21'074'123, 29'449'559,
                                           29'995'000, 30'011'999),
                         [](const auto& info) { return std::to_string(info.param) + "Hz"; });

// A satellite tracker's Doppler correction: a frequency a second, 1..2 Hz apart.
// The receiver follows to the hertz; the board gets a pass only when its
// position changes, and each pass goes to the position the receiver chose.
TEST(TrackerReplay, FollowsToTheHertzWithPassesOnlyAtPositionChanges) {
    ServedRig rig;
    Client client(rig);
    std::int64_t hz = 29'449'559;
    std::size_t positionChanges = 0;
    std::int32_t position = rig.controller.TuningPositionKHz();
    for (int second = 0; second < 120; ++second) {
        hz += 1 + second % 2;
        char line[32];
        std::snprintf(line, sizeof line, "F %10lld", static_cast<long long>(hz));
        ASSERT_EQ(client(line), "RPRT 0\n") << line;
        ASSERT_EQ(client.Frequency(), hz) << line;
        if (rig.controller.TuningPositionKHz() != position) {
            position = rig.controller.TuningPositionKHz();
            ++positionChanges;
        }
        ASSERT_EQ(rig.driver.passes.size(), positionChanges) << line;
    }
    // 180 Hz of Doppler move the board at most once.
    EXPECT_LE(positionChanges, 1U);
}

// The panel's designed limits are 30..30000 kHz: a dial of 32 kHz is position 20
// with the offset of 12. It widens the lower limit as the operator would and is
// reached exactly; what lies outside the board's range is refused untouched.
TEST(PanelLimits, AreWidenedForAPositionInsideTheRangeAndNothingElseSucceeds) {
    ServedRig rig;
    Client client(rig);
    ASSERT_EQ(rig.form.LowerLimitEdit.Text(), "30");
    EXPECT_EQ(client("F 32000"), "RPRT 0\n");
    EXPECT_EQ(client.Frequency(), 32000);
    EXPECT_EQ(rig.controller.TuningPositionKHz(), 20);
    EXPECT_EQ(rig.form.LowerLimitEdit.Text(), "20");
    EXPECT_EQ(rig.form.TuningBar.Min(), 20);
    EXPECT_EQ(rig.form.Freq.Caption(), "32 kHz");
    ASSERT_EQ(rig.driver.passes.size(), 1U);
    EXPECT_DOUBLE_EQ(rig.driver.passes.back().kilohertz, 20.0);

    for (const char* outside : {"F 31000", "F 7000", "F 30012500", "F 45000000"}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(client(outside), "RPRT -1\n");
        EXPECT_EQ(client.Frequency(), 32000);
        EXPECT_EQ(rig.driver.passes.size(), 1U);
        EXPECT_EQ(rig.form.LowerLimitEdit.Text(), "20");
        EXPECT_EQ(rig.form.UpperLimitEdit.Text(), "30000");
    }
    EXPECT_TRUE(rig.box.messages.empty());
}

// The operator's own tuning (a preset) is heard exactly at the dial the panel
// shows, though the synthesizer's real frequency lies beside the whole kHz.
TEST(OperatorTuning, ListensExactlyAtThePanelsDial) {
    ServedRig rig;
    Client client(rig);
    ASSERT_TRUE(rig.controller.TuneDial(6075, ui::Origin::Operator).Succeeded());
    EXPECT_NE(rig.receiver.CentreHz() + 12000.0, 6075000.0);
    EXPECT_EQ(client.Frequency(), 6075000);
    EXPECT_NEAR(UsbToneHz(rig, 6075000.0), 1500.0, 2.0);
    ASSERT_TRUE(rig.controller.StepTuning(1, ui::Origin::Operator).Succeeded());
    EXPECT_EQ(client.Frequency(), 1000 * rig.controller.DialKHz());
}

// A reference crystal 10 ppm fast: the receiver still listens where it was
// asked, the board's real centre being 10 ppm higher than its words say.
TEST(ReferenceCorrection, EntersTheRealFrequency) {
    ServedRig rig;
    Client client(rig);
    ASSERT_EQ(client("F 14074000"), "RPRT 0\n");
    const double nominalCentre = rig.receiver.CentreHz();
    receiver::SourceSettings source = rig.receiver.Source();
    source.referencePpm = 10.0;
    rig.receiver.SetSource(source);
    EXPECT_NEAR(rig.receiver.CentreHz(), nominalCentre * (1.0 + 10e-6), 1e-3);
    EXPECT_EQ(client.Frequency(), 14074000);
    ASSERT_EQ(client("F 14080000"), "RPRT 0\n");
    EXPECT_EQ(client.Frequency(), 14080000);
    const double realDial =
        rig.receiver.CentreHz() + rig.controller.OffsetKHz() * 1000.0 + rig.receiver.FineOffsetHz();
    EXPECT_NEAR(realDial, 14080000.0, 0.5);
}

// Every mode the capability block announces is accepted by `M`, with the
// filter the band view starts that mode with; a mode not announced is refused.
TEST(ModeTable, EveryModeAnnouncedIsAcceptedWithTheBandViewsDefaultWidth) {
    ServedRig rig;
    Client client(rig);
    std::istringstream block(client("\\dump_state"));
    std::string line;
    for (int i = 0; i < 4; ++i) {
        std::getline(block, line);
    }
    std::istringstream range(line);  // start end modes ...
    std::string start, end, maskText;
    range >> start >> end >> maskText;
    const auto announced = static_cast<std::uint32_t>(std::stoul(maskText, nullptr, 16));
    std::uint32_t accepted = 0;
    for (const rigctl::OfferedMode& mode : client.backend.OfferedModes()) {
        SCOPED_TRACE(mode.name);
        ASSERT_EQ(client("M " + mode.name + " 0"), "RPRT 0\n");
        EXPECT_EQ(client("m"), mode.name + "\n" + std::to_string(mode.passbandsHz.front()) + "\n");
        EXPECT_EQ(rig.receiver.Settings().PassbandHz(),
                  receiver::DefaultFilterWidthHz(rig.receiver.Settings().CurrentMode()));
        accepted |= rigctl::ModeBit(mode.name);
    }
    EXPECT_EQ(accepted, announced);
    for (const char* other : {"CWR", "RTTY", "WFM", "PKTFM"}) {
        EXPECT_EQ(client(std::string("M ") + other + " 0"), "RPRT -1\n") << other;
    }
}

// A channel's audio as it plays, for `samples` in a row: begun again
// whenever its tap lost some (the test's thread held up by a busy machine).
class Listener {
public:
    explicit Listener(std::shared_ptr<receiver::ChannelTap> tap) : tap_(std::move(tap)) {}
    void Take() {
        if (tap_->Dropped() != dropped_) {
            dropped_ = tap_->Dropped();
            audio.clear();
        }
        std::vector<float> block(tap_->Available());
        block.resize(tap_->Read(block.data(), block.size()));
        audio.insert(audio.end(), block.begin(), block.end());
    }
    std::vector<float> audio;

private:
    std::shared_ptr<receiver::ChannelTap> tap_;
    std::uint64_t dropped_ = 0;
};

// The operator listens to two stations of the simulated band at once: VFO A
// on an AM station's 1 kHz tone, VFO B, set by a client, on a USB station's
// 1500 Hz tone; each channel hears its own.
TEST(TwoVfos, EachHearsItsOwnStationOfTheSimulatedBand) {
    ServedRig rig;
    Client client(rig);
    ASSERT_EQ(client("F 6075000 M AM 0 M VFOB USB 0 F VFOB 6068000"),
              "RPRT 0\nRPRT 0\nRPRT 0\nRPRT 0\n");
    ASSERT_TRUE(rig.receiver.StartSource());
    receiver::ChannelSet& channels = rig.receiver.Pipeline().Channels();
    ASSERT_EQ(channels.Channels().size(), 2U);
    Listener first(channels.Tap(receiver::kFirstChannel));
    Listener second(channels.Tap(channels.Channels().back()));
    // A tenth of a second to settle, then a window to look at.
    constexpr std::size_t kSettle = 4800;
    constexpr std::size_t kWindow = 8192;
    EXPECT_TRUE(quendal::testing::WaitUntil([&] {
        QCoreApplication::processEvents();
        first.Take();
        second.Take();
        return first.audio.size() >= kSettle + kWindow && second.audio.size() >= kSettle + kWindow;
    }));
    rig.receiver.StopSource();
    ASSERT_GE(first.audio.size(), kSettle + kWindow);
    ASSERT_GE(second.audio.size(), kSettle + kWindow);
    EXPECT_NEAR(testing::Spectrum(first.audio, kSettle, kWindow, 48000).PeakHz(), 1000, 2);
    EXPECT_NEAR(testing::Spectrum(second.audio, kSettle, kWindow, 48000).PeakHz(), 1500, 2);
}

struct Retunes {
    const char* name;
    std::int64_t firstHz;
    std::int64_t stepHz;
    std::size_t passes;
    std::int32_t lastPosition;  // the dial less the panel's offset of 12 kHz
};

class FiftyRetunes : public ::testing::TestWithParam<Retunes> {};

// A client retuning every 100 ms for five seconds (a tracker), inside one board position or
// across fifty: the board gets the passes it always got, and the settings file, with its
// writes counted on a virtual clock, is written at most once a second.
TEST_P(FiftyRetunes, PassAsEverAndWriteTheSettingsFileAtMostOnceASecond) {
    ServedRig rig;
    testing::VirtualTimer timer;
    std::vector<std::chrono::milliseconds> writes;
    rig.settings.SetTimer(timer.Starter());
    rig.settings.SetWriter([&](QSettings& settings) {
        writes.push_back(timer.Now());
        return receiver::SaveSettingsFile(settings);
    });
    Client client(rig);
    std::int64_t hz = 0;
    for (int i = 0; i < 50; ++i) {
        hz = GetParam().firstHz + i * GetParam().stepHz;
        ASSERT_EQ(client("F " + std::to_string(hz)), "RPRT 0\n") << hz;
        timer.Advance(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(client.Frequency(), hz);
    EXPECT_EQ(rig.driver.passes.size(), GetParam().passes);
    EXPECT_EQ(rig.controller.TuningPositionKHz(), GetParam().lastPosition);
    timer.Advance(receiver::kSettingsSaveInterval);
    EXPECT_EQ(writes.size(), 5U);
    for (std::size_t i = 1; i < writes.size(); ++i) {
        EXPECT_GE(writes[i] - writes[i - 1], receiver::kSettingsSaveInterval) << "write " << i;
    }
    EXPECT_TRUE(rig.box.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Tracker, FiftyRetunes,
                         ::testing::Values(Retunes{"within_one_position", 3585000, 5, 1, 3573},
                                           Retunes{"across_positions", 3585000, 1000, 50, 3622}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quendal::remote_testing

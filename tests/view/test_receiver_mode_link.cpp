// SPDX-License-Identifier: GPL-3.0-or-later
// The rig-control clients' mode commands on the band view's demodulator.

#include <gtest/gtest.h>

#include <string>

#include "rigctl/RigServer.hpp"
#include "ui/ReceiverModeLink.hpp"

namespace quendal::ui {
namespace {

// Only the mode reaches the link; the rest of the receiver is not asked.
class ModesOnly : public rigctl::RigBackend {
public:
    // Keeps a reference, so the control must outlive this backend. The test declares the link
    // first, which makes it the last of the two to be destroyed.
    explicit ModesOnly(rigctl::ModeControl& control) : control_(control) {}
    rigctl::RigStatus SetDialFrequencyHz(double) override { return rigctl::kRigOk; }
    // Fixed answers that satisfy the interface; the mode commands under test don't depend on them.
    std::int64_t DialFrequencyHz() const override { return 6075000; }
    rigctl::RigStatus SetAntenna(int) override { return rigctl::kRigOk; }
    int Antenna() const override { return 1; }
    rigctl::RigStatus SetAttenuationDb(int) override { return rigctl::kRigOk; }
    int AttenuationDb() const override { return 0; }
    rigctl::RigStatus SetMode(const rigctl::RigMode& mode) override {
        return control_.SetMode(mode);
    }
    rigctl::RigMode Mode() const override { return control_.Mode(); }

private:
    rigctl::ModeControl& control_;
};

struct ModeCase {
    const char* name;
    const char* command;
    // The raw answer to the command. The mode and the passband are what the receiver itself must
    // hold afterwards, also when the command was refused.
    const char* reply;
    band::Mode mode;
    int passbandHz;
    const char* readBack;  // what "m" answers afterwards
};

class ModeCommands : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeCommands, SetTheDemodulatorAndReadItBack) {
    const ModeCase& c = GetParam();
    band::ReceiverSettings receiver;
    ReceiverModeLink link(receiver);
    ModesOnly backend(link);
    rigctl::RigServer server(backend, "test");

    // The command passes through server, backend and link to the receiver. Reading the receiver
    // directly and then asking "m" checks both directions separately.
    EXPECT_EQ(server.HandleLine(c.command), c.reply);
    EXPECT_EQ(receiver.CurrentMode(), c.mode);
    EXPECT_EQ(receiver.PassbandHz(), c.passbandHz);
    EXPECT_EQ(server.HandleLine("m"), c.readBack);
}

// A passband of 0 selects the mode's default width, and 480 Hz for CW lands on 500. PKTUSB sets
// plain USB but is read back under its own name. The refused CWR leaves a fresh receiver at AM and
// 6000 Hz.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeCommands,
    ::testing::Values(
        ModeCase{"Usb", "M USB 2700", "RPRT 0\n", band::Mode::USB, 2700, "USB\n2700\n"},
        ModeCase{"FmIsOurNarrowFm", "M FM 0", "RPRT 0\n", band::Mode::FM,
                 band::DefaultFilterWidthHz(band::Mode::FM), "FM\n12000\n"},
        ModeCase{"AmDefaultWidth", "M AM 0", "RPRT 0\n", band::Mode::AM, 6000, "AM\n6000\n"},
        ModeCase{"CwNearestWidth", "M CW 480", "RPRT 0\n", band::Mode::CW, 500, "CW\n500\n"},
        ModeCase{"DataModeIsItsSideband", "M PKTUSB 2700", "RPRT 0\n", band::Mode::USB, 2700,
                 "PKTUSB\n2700\n"},
        ModeCase{"LowerCwIsRefused", "M CWR 500", "RPRT -1\n", band::Mode::AM,
                 band::DefaultFilterWidthHz(band::Mode::AM), "AM\n6000\n"}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

TEST(ModeLink, TheOperatorsChoiceIsWhatClientsReadNext) {
    band::ReceiverSettings receiver;
    ReceiverModeLink link(receiver);
    EXPECT_EQ(link.SetMode({"PKTLSB", 2700}), rigctl::kRigOk);
    // Changes the receiver behind the link's back. The data-mode name the link was given must not
    // outlive this, so Mode() has to answer CW with the receiver's current width.
    receiver.SetMode(band::Mode::CW);
    EXPECT_EQ(link.Mode().name, "CW");
    EXPECT_EQ(link.Mode().passbandHz, receiver.PassbandHz());
}

}  // namespace
}  // namespace quendal::ui

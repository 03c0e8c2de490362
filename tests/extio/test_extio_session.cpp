// SPDX-License-Identifier: GPL-3.0-or-later
// The session behind the ExtIO calls, without a host: the board decodes the
// LO that the host is told, and every refusal and failure is reported with
// its reason.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Recorders.hpp"
#include "TempFolder.hpp"
#include "device/sim/SimDriver.hpp"
#include "extio/ExtioSession.hpp"

namespace quendal::extio {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Drives the session through settings, open, start and tuning with adapters registered here in
// place of hardware. The session gets its driver from the registry, and sim_ keeps a raw pointer
// to the simulated one, so a test can compare the frequency the board decodes with the LO the
// session reports. Messages from the session collect in reported_, so tests check the wording as
// well as the return value. An adapter has to be chosen and opened before Start, which is refused
// otherwise.
class Session : public ::testing::Test {
protected:
    Session() {
        registry_.Register("sim", "simulated board", [this] {
            auto driver = std::make_unique<device::sim::SimDriver>();
            // The pointer is taken before ownership leaves with the return, so sim_ stays null
            // until this factory runs and is usable only while that driver lives.
            sim_ = driver.get();
            return driver;
        });
        registry_.Register("unplugged", "no adapter there", [] {
            auto driver = std::make_unique<testing::RecordingDriver>();
            // Only the Open call is scripted to fail, so choosing this adapter still succeeds.
            driver->failWith[testing::Call::Open] = device::status::kDeviceNotFound;
            return driver;
        });
        session_ = std::make_unique<ExtioSession>(
            registry_, [this](const std::string& message) { reported_.push_back(message); });
    }

    device::AdapterRegistry registry_;
    device::sim::SimDriver* sim_ = nullptr;
    std::vector<std::string> reported_;
    // Declared last and so destroyed first, while the vector its callback appends to still exists.
    std::unique_ptr<ExtioSession> session_;
};

// What the host is told is what the board decodes from the passes, to the hertz.
TEST_F(Session, TheLoReportedIsWhatTheBoardTunes) {
    ASSERT_TRUE(session_->ChangeSetting(0, "sim"));
    ASSERT_TRUE(session_->Open(std::nullopt));
    HostNotices notices;
    ASSERT_TRUE(session_->Start(6063291, notices));
    for (const std::int64_t lo : {7074000, 20000, 29984756, 14074321, 4002500}) {
        SCOPED_TRACE(lo);
        EXPECT_EQ(session_->SetLo(lo, notices), 0);
        const auto decoded = sim_->DecodedFrequency();
        ASSERT_TRUE(decoded);
        EXPECT_NEAR(decoded->Kilohertz() * 1000.0, static_cast<double>(session_->Lo()), 0.5);
        // The same notices object serves every call, so the flag must fit the latest LO and not
        // linger from an earlier one.
        EXPECT_EQ(notices.loChanged, session_->Lo() != lo);
    }
    EXPECT_TRUE(reported_.empty());
}

TEST_F(Session, RefusalsSayWhy) {
    struct Case {
        const char* name;
        std::function<bool(ExtioSession&)> call;
        const char* reason;
    };
    HostNotices notices;
    // Setting 0 is the adapter, 1 the input, 2 the offset and 3 the crystal trim; each value lies
    // just outside its range or list.
    const Case cases[] = {
        {"start before open", [&](ExtioSession& s) { return s.Start(7074000, notices); },
         "the board is not open"},
        {"unknown adapter", [](ExtioSession& s) { return s.ChangeSetting(0, "usb9"); },
         "unknown adapter \"usb9\" (known adapters: sim, unplugged)"},
        {"input 9", [](ExtioSession& s) { return s.ChangeSetting(1, "9"); },
         "no input \"9\" (1..8)"},
        {"offset 21", [](ExtioSession& s) { return s.ChangeSetting(2, "21"); },
         "no offset \"21\" (-20..20 kHz)"},
        {"trim -1", [](ExtioSession& s) { return s.ChangeSetting(3, "-1"); },
         "no crystal trim \"-1\" (0..255)"},
        {"setting 4", [](ExtioSession& s) { return s.ChangeSetting(4, "1"); }, "no setting 4"},
        {"step 3", [&](ExtioSession& s) { return s.SetAttenuator(3, notices); },
         "no attenuator step 3 (0..2 for -20, -10, 0 dB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so ElementsAre demands exactly one message from each refusal.
        reported_.clear();
        EXPECT_FALSE(c.call(*session_));
        EXPECT_THAT(reported_, ElementsAre(c.reason));
    }
    EXPECT_EQ(session_->Status(), kStatusReady);
}

// An adapter that is not there fails the open with the device link's own
// texts; a trace that cannot be written fails it with the file's name.
TEST_F(Session, OpenFailuresSayWhy) {
    ASSERT_TRUE(session_->ChangeSetting(0, "unplugged"));
    EXPECT_FALSE(session_->Open(std::nullopt));
    EXPECT_FALSE(session_->IsOpen());
    EXPECT_EQ(session_->Status(), kStatusAdapterFailed);
    EXPECT_THAT(reported_, ElementsAre("FT_Open - Device not found..."));

    reported_.clear();
    ASSERT_TRUE(session_->ChangeSetting(0, "sim"));
    const testing::TempFolder folder;
    // The parent folder does not exist, so the trace file cannot be created.
    const std::string trace = (folder.path / "no-such-folder" / "trace.txt").string();
    EXPECT_FALSE(session_->Open(trace));
    ASSERT_EQ(reported_.size(), 1u);
    EXPECT_THAT(reported_[0], HasSubstr(trace));
    // The same session opens once the trace is left out: a failed open does not block the next.
    EXPECT_TRUE(session_->Open(std::nullopt));
    EXPECT_EQ(session_->Status(), kStatusReady);
}

}  // namespace
}  // namespace quendal::extio

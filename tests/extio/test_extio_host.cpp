// SPDX-License-Identifier: GPL-3.0-or-later
// A host of our own drives the ExtIO library as HDSDR does: LoadLibrary,
// GetProcAddress by the plain names, InitHW, the stored settings, SetCallback,
// OpenHW, StartHW, SetHWLO..., StopHW, CloseHW. What reaches the adapter is
// read from the library's trace (every byte) or the D2XX stand-in's record and
// compared with the panel's stream for the same position.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Environment.hpp"
#include "Recorders.hpp"
#include "TempFolder.hpp"
#include "device/d2xx/SharedLibrary.hpp"
#include "extio/ExtioApi.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal {
namespace {

namespace api = extio::api;
using ::testing::ElementsAre;

using testing::SetEnvironment;

// The board's state that a pass carries besides the position.
struct Selection {
    std::int32_t input = 0;
    std::int32_t attenuator = 0;
    std::int32_t trim = 127;
};

// The stand-in's checksum of a write.
std::uint32_t StandInSum(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t sum = 0;
    for (const std::uint8_t byte : bytes) {
        sum = sum * 31 + byte;
    }
    return sum;
}

// What the host's callback heard: each status with the LO read back inside it,
// as a host reads it on "LO changed".
struct Heard {
    int status;
    long lo;
    friend bool operator==(const Heard&, const Heard&) = default;
};
std::vector<Heard> heard;
api::GetHWLOFunction readBackLo = nullptr;

int HostCallback(int count, int status, float, void*) {
    EXPECT_EQ(count, -1);
    heard.push_back({status, readBackLo()});
    return 0;
}

class ExtioHost : public ::testing::Test {
protected:
    void SetUp() override {
        trace_ = (folder_.path / "extio-trace.txt").string();
        SetEnvironment("QUENDAL_EXTIO_TRACE", trace_.c_str());
        SetEnvironment("QUENDAL_D2XX_LIBRARY", STAND_IN_D2XX);
        std::string error;
        library_ = device::SharedLibrary::Load(EXTIO_LIBRARY, error);
        ASSERT_TRUE(library_.IsLoaded()) << error;
        Find(initHW, "InitHW");
        Find(openHW, "OpenHW");
        Find(startHW, "StartHW");
        Find(startHW64, "StartHW64");
        Find(stopHW, "StopHW");
        Find(closeHW, "CloseHW");
        Find(setHWLO, "SetHWLO");
        Find(setHWLO64, "SetHWLO64");
        Find(getHWLO, "GetHWLO");
        Find(getHWLO64, "GetHWLO64");
        Find(getStatus, "GetStatus");
        Find(setCallback, "SetCallback");
        Find(getAttenuators, "GetAttenuators");
        Find(getActualAttIdx, "GetActualAttIdx");
        Find(setAttenuator, "SetAttenuator");
        Find(getSetting, "ExtIoGetSetting");
        Find(setSetting, "ExtIoSetSetting");
        readBackLo = getHWLO;
        heard.clear();
    }

    void TearDown() override {
        if (closeHW != nullptr) {
            closeHW();
        }
    }

    template <typename Function>
    void Find(Function& function, const char* name) {
        function = reinterpret_cast<Function>(library_.Symbol(name));
        ASSERT_NE(function, nullptr) << name << " is not exported under its plain name";
    }

    // What the panel writes for `position` with `selection` after the passes
    // before it: the tuning control's designed operations, a retune after the
    // buttons. The lines keep their bus levels from one pass to the next.
    std::vector<std::uint8_t> PanelPass(std::int32_t position, const Selection& selection) {
        panel_->tuning.ApplyInput(selection.input);
        panel_->tuning.ApplyAttenuator(selection.attenuator);
        panel_->tuning.ComputeSynth(position);
        panel_->tuning.SendSynth(selection.trim);
        return panelDriver_.Writes().back();
    }

    // InitHW, the settings the host stored, the callback and OpenHW, in HDSDR's
    // order. Each open is a fresh start of the link, as a start of the panel is.
    bool Open(const std::vector<std::string>& storedSettings) {
        panel_ = std::make_unique<tuning::ReceiverLink>(panelDriver_, panelBox_);
        char name[api::kNameSize] = {};
        char model[api::kNameSize] = {};
        int type = 0;
        EXPECT_TRUE(initHW(name, model, type));
        EXPECT_EQ(type, api::kSoundCardHardware);
        EXPECT_STREQ(name, "Quendal SDR");
        for (std::size_t index = 0; index < storedSettings.size(); ++index) {
            setSetting(static_cast<int>(index), storedSettings[index].c_str());
        }
        setSetting(-1, nullptr);
        setCallback(HostCallback);
        return openHW();
    }

    std::vector<std::string> Settings() {
        std::vector<std::string> values;
        char description[api::kSettingTextSize];
        char value[api::kSettingTextSize];
        for (int index = 0; getSetting(index, description, value) == 0; ++index) {
            EXPECT_GT(std::string(description).size(), 0u);
            values.push_back(value);
        }
        return values;
    }

    // Every write in the library's trace so far, byte by byte.
    std::vector<std::vector<std::uint8_t>> TracedWrites() const {
        std::vector<std::vector<std::uint8_t>> writes;
        std::ifstream file(trace_);
        for (std::string line; std::getline(file, line);) {
            std::istringstream words(line);
            std::string call;
            std::size_t count = 0;
            if (!(words >> call >> count) || call != "FT_Write") {
                continue;
            }
            std::vector<std::uint8_t> bytes;
            for (std::string hex; bytes.size() < count && words >> hex;) {
                bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
            }
            writes.push_back(bytes);
        }
        return writes;
    }

    testing::TempFolder folder_;
    std::string trace_;
    testing::RecordingDriver panelDriver_;
    testing::RecordingErrorBox panelBox_;
    std::unique_ptr<tuning::ReceiverLink> panel_;
    device::SharedLibrary library_;
    api::InitHWFunction initHW = nullptr;
    api::OpenHWFunction openHW = nullptr;
    api::StartHWFunction startHW = nullptr;
    api::StartHW64Function startHW64 = nullptr;
    api::StopHWFunction stopHW = nullptr;
    api::CloseHWFunction closeHW = nullptr;
    api::SetHWLOFunction setHWLO = nullptr;
    api::SetHWLO64Function setHWLO64 = nullptr;
    api::GetHWLOFunction getHWLO = nullptr;
    api::GetHWLO64Function getHWLO64 = nullptr;
    api::GetStatusFunction getStatus = nullptr;
    api::SetCallbackFunction setCallback = nullptr;
    api::GetAttenuatorsFunction getAttenuators = nullptr;
    api::GetActualAttIdxFunction getActualAttIdx = nullptr;
    api::SetAttenuatorFunction setAttenuator = nullptr;
    api::ExtIoGetSettingFunction getSetting = nullptr;
    api::ExtIoSetSettingFunction setSetting = nullptr;
};

// The host's LO across the range: each goes to the position whose real
// frequency lies nearest (a pass only when the position changes), the LO read
// back is that real frequency, and the callback says so whenever it differs
// from what the host set. Out of range: the nearest limit, tuned and returned.
TEST_F(ExtioHost, TunesTheBoardAsThePanelDoesAcrossTheRange) {
    enum class Call { Start, SetLo, SetLo64 };
    struct Row {
        Call call;
        std::int64_t lo;
        std::int64_t returned;
        std::int32_t position;
        long loReadBack;
        bool passes;
    };
    const Row rows[] = {
        {Call::Start, 6063291, 0, 6063, 6063291, true},
        {Call::SetLo, 7074000, 0, 7074, 7074074, true},
        {Call::SetLo, 7074321, 0, 7074, 7074074, false},
        {Call::SetLo, 20000, 0, 20, 20000, true},
        {Call::SetLo, 19999, -20000, 20, 20000, false},
        {Call::SetLo, 0, -20000, 20, 20000, false},
        {Call::SetLo, 30000000, 0, 30000, 30000000, true},
        {Call::SetLo, 30000001, 30000000, 30000, 30000000, false},
        {Call::SetLo64, 29984756, 0, 29992, 29984756, true},
        {Call::SetLo, 3998600, 0, 3998, 3998000, true},
        {Call::SetLo, 4002500, 0, 4002, 4002500, true},
        {Call::SetLo64, -5, -20000, 20, 20000, true},
    };
    ASSERT_TRUE(Open({"sim"}));
    std::size_t writes = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("LO " + std::to_string(row.lo));
        heard.clear();
        switch (row.call) {
            case Call::Start:
                EXPECT_EQ(startHW(static_cast<long>(row.lo)), 0);
                break;
            case Call::SetLo:
                EXPECT_EQ(setHWLO(static_cast<long>(row.lo)), row.returned);
                break;
            case Call::SetLo64:
                EXPECT_EQ(setHWLO64(row.lo), row.returned);
                break;
        }
        EXPECT_EQ(getHWLO(), row.loReadBack);
        EXPECT_EQ(getHWLO64(), row.loReadBack);
        if (row.loReadBack != row.lo) {
            EXPECT_THAT(heard, ElementsAre(Heard{api::kLoChanged, row.loReadBack}));
        } else {
            EXPECT_TRUE(heard.empty());
        }
        const auto traced = TracedWrites();
        ASSERT_EQ(traced.size(), writes + (row.passes ? 1 : 0));
        writes = traced.size();
        if (row.passes) {
            EXPECT_EQ(traced.back(), PanelPass(row.position, {}));
        }
        EXPECT_EQ(getStatus(), 0);
    }
    stopHW();
    closeHW();
    EXPECT_EQ(TracedWrites().size(), writes);  // stopping and closing send nothing
}

// The steps from the most attenuation to none; each takes a pass with the
// step's lines, the callback tells the host of a new step, and an index past
// the last is refused without a pass.
TEST_F(ExtioHost, AttenuatorStepsArePassesWithTheirLines) {
    std::vector<float> steps;
    float decibels = 1.0f;
    for (int index = 0; getAttenuators(index, &decibels) == 0; ++index) {
        steps.push_back(decibels);
    }
    EXPECT_THAT(steps, ElementsAre(-20.0f, -10.0f, 0.0f));
    ASSERT_TRUE(Open({"sim"}));
    ASSERT_EQ(startHW(6063291), 0);
    EXPECT_EQ(TracedWrites().back(), PanelPass(6063, {}));
    EXPECT_EQ(getActualAttIdx(), 2);

    struct Row {
        int index;
        int returned;
        std::int32_t boardStep;
        bool changed;
    };
    const Row rows[] = {{0, 0, 2, true},   {0, 0, 2, false},   {1, 0, 1, true},
                        {3, -1, 1, false}, {-1, -1, 1, false}, {2, 0, 0, true}};
    std::size_t writes = TracedWrites().size();
    for (const Row& row : rows) {
        SCOPED_TRACE("index " + std::to_string(row.index));
        heard.clear();
        EXPECT_EQ(setAttenuator(row.index), row.returned);
        EXPECT_EQ(getActualAttIdx(), 2 - row.boardStep);
        EXPECT_EQ(heard.size(), row.changed ? 1u : 0u);
        if (row.changed) {
            EXPECT_EQ(heard[0].status, api::kAttenuatorChanged);
        }
        const auto traced = TracedWrites();
        // Choosing the step already chosen still sends, as the panel's button does.
        ASSERT_EQ(traced.size(), writes + (row.returned == 0 ? 1 : 0));
        writes = traced.size();
        if (row.returned == 0) {
            Selection selection;
            selection.attenuator = row.boardStep;
            EXPECT_EQ(traced.back(), PanelPass(6063, selection));
        }
    }
}

// The host stores the settings and hands them back at the next start: the
// board then starts with them, and what the host reads equals what it stored.
// A value that is no valid one is refused and the setting keeps its value;
// a change while open takes a pass.
TEST_F(ExtioHost, SettingsRoundTripAndReachTheBoard) {
    const std::vector<std::string> defaults = Settings();
#ifdef _WIN32
    EXPECT_THAT(defaults, ElementsAre("d2xx", "1", "12", "127"));
#else
    EXPECT_EQ(defaults.size(), 4u);
#endif
    const std::vector<std::string> stored = {"sim", "8", "-5", "200"};
    ASSERT_TRUE(Open(stored));
    EXPECT_EQ(Settings(), stored);
    ASSERT_EQ(startHW(7074000), 0);
    Selection selection{7, 0, 200};
    EXPECT_EQ(TracedWrites().back(), PanelPass(7074, selection));

    for (const auto& [index, value] :
         std::vector<std::pair<int, std::string>>{{0, "no-such-adapter"},
                                                  {1, "9"},
                                                  {1, "0"},
                                                  {1, "In2"},
                                                  {2, "21"},
                                                  {2, ""},
                                                  {3, "256"},
                                                  {3, "12.5"},
                                                  {3, " 7"},
                                                  {4, "1"}}) {
        setSetting(index, value.c_str());
    }
    EXPECT_EQ(Settings(), stored);
    const std::size_t writes = TracedWrites().size();

    setSetting(1, "3");
    setSetting(3, "0");
    setSetting(3, "0");  // unchanged: no pass
    setSetting(2, "-20");
    const auto traced = TracedWrites();
    ASSERT_EQ(traced.size(), writes + 3);
    // The input's pass, the trim's, and the offset's, which leaves the words as they are.
    const std::vector<std::vector<std::uint8_t>> panel = {
        PanelPass(7074, {2, 0, 200}), PanelPass(7074, {2, 0, 0}), PanelPass(7074, {2, 0, 0})};
    EXPECT_EQ(std::vector(traced.end() - 3, traced.end()), panel);
    EXPECT_EQ(Settings(), (std::vector<std::string>{"sim", "3", "-20", "0"}));
}

// The D2XX adapter through the stand-in: OpenHW opens and closes it once, each
// pass is the panel's five calls with the panel's bytes; a failing adapter
// fails the call and the status, and the next LO sends the board its state
// again even at the same position.
TEST_F(ExtioHost, DrivesTheD2xxStandInAndReportsItsFailures) {
    std::string error;
    const device::SharedLibrary standIn = device::SharedLibrary::Load(STAND_IN_D2XX, error);
    ASSERT_TRUE(standIn.IsLoaded()) << error;
    const auto record = reinterpret_cast<const char* (*)()>(standIn.Symbol("StandInRecord"));
    const auto reset = reinterpret_cast<void (*)()>(standIn.Symbol("StandInReset"));
    const auto fail =
        reinterpret_cast<void (*)(const char*, std::uint32_t)>(standIn.Symbol("StandInFail"));
    ASSERT_TRUE(record && reset && fail);
    reset();
    auto lines = [&] {
        std::vector<std::string> result;
        std::istringstream text(record());
        for (std::string line; std::getline(text, line);) {
            result.push_back(line);
        }
        reset();
        return result;
    };

    ASSERT_TRUE(Open({"d2xx"}));
    EXPECT_THAT(lines(), ElementsAre("FT_Open 0", "FT_Close adapter"));
    ASSERT_EQ(startHW(14074000), 0);
    const std::string write =
        "FT_Write adapter 317 " + std::to_string(StandInSum(PanelPass(14074, {})));
    EXPECT_THAT(lines(), ElementsAre("FT_Open 0", "FT_SetBitMode adapter FF 01",
                                     "FT_SetBaudRate adapter 38400", write, "FT_Close adapter"));

    fail("FT_Write", 4);
    EXPECT_EQ(setHWLO(10000000), 0);
    EXPECT_EQ(getStatus(), 1);
    EXPECT_THAT(lines(), ::testing::Contains("FT_Write adapter 317 " +
                                             std::to_string(StandInSum(PanelPass(10000, {})))));
    // The same position again: the board did not get it, so it is sent again.
    EXPECT_EQ(setHWLO(10000000), 0);
    EXPECT_EQ(getStatus(), 0);
    EXPECT_THAT(lines(), ::testing::Contains("FT_Write adapter 317 " +
                                             std::to_string(StandInSum(PanelPass(10000, {})))));
    EXPECT_EQ(setHWLO(10000000), 0);
    EXPECT_TRUE(lines().empty());

    closeHW();
    fail("FT_Open", 2);
    EXPECT_FALSE(openHW());
    EXPECT_EQ(getStatus(), 1);
    EXPECT_EQ(startHW(14074000), -1);
}

// Without the adapter maker's library the adapter cannot open: OpenHW fails.
TEST_F(ExtioHost, OpenFailsWithoutTheAdaptersLibrary) {
    SetEnvironment("QUENDAL_D2XX_LIBRARY", "no-such-folder/no-such-d2xx-library");
    EXPECT_FALSE(Open({"d2xx"}));
    EXPECT_EQ(getStatus(), 1);
    EXPECT_EQ(startHW(6063291), -1);
    EXPECT_TRUE(TracedWrites().empty());
}

}  // namespace
}  // namespace quendal

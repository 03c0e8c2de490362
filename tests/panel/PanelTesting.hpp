#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Recorders.hpp"
#include "TempFolder.hpp"
#include "device/TraceDriver.hpp"
#include "device/sim/SimDriver.hpp"
#include "panel/PanelController.hpp"
#include "panel/PanelModel.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal::ui::panel_testing {

using testing::RecordingDriver;
using testing::RecordingErrorBox;

// A dialog that remembers what it was given and answers as scripted.
class FakeOpenDialog : public OpenFileDialog {
public:
    void SetFileName(const std::string& name) override { fileName = name; }
    std::string FileName() const override { return fileName; }
    bool Execute() override {
        namesShown.push_back(fileName);
        if (!choice) {
            return false;
        }
        fileName = *choice;
        return true;
    }

    std::optional<std::string> choice;  // nothing: the operator cancels
    std::string fileName;
    std::vector<std::string> namesShown;
};

using testing::TempFolder;

// One program run: the recording driver and error box below a window.
struct Panel {
    explicit Panel(const std::string& setupFileName)
        : form(
              link.tuning, link.errors, dialog, [this](int ms) { pauses.push_back(ms); },
              setupFileName) {}

    std::size_t Passes() const { return driver.Writes().size(); }

    RecordingDriver driver;
    RecordingErrorBox box;
    FakeOpenDialog dialog;
    std::vector<int> pauses;
    tuning::ReceiverLink link{driver, box};
    PanelModel form;
    PanelController controller{form, link.errors};
};

// A programming pass as it should reach the adapter: the words that
// `wordsPosition` gives, the trim, the input and the attenuator step.
struct Pass {
    std::int32_t wordsPosition;
    std::int32_t trim = 127;
    std::int32_t input = 0;
    std::int32_t attenuator = 0;
};

// The streams a run of `passes` sends, made on a tuning control of its own. The
// bus lines carry over from one pass to the next, so the whole run is replayed.
inline std::vector<std::vector<std::uint8_t>> ExpectedStreams(const std::vector<Pass>& passes) {
    RecordingDriver driver;
    RecordingErrorBox box;
    tuning::ReceiverLink link(driver, box);
    for (const Pass& pass : passes) {
        link.tuning.ApplyInput(pass.input);
        link.tuning.ApplyAttenuator(pass.attenuator);
        link.tuning.ComputeSynth(pass.wordsPosition);
        link.tuning.SendSynth(pass.trim);
    }
    return driver.Writes();
}

inline void ExpectPasses(const RecordingDriver& driver, const std::vector<Pass>& passes) {
    const auto writes = driver.Writes();
    ASSERT_EQ(writes.size(), passes.size());
    const auto expected = ExpectedStreams(passes);
    for (std::size_t i = 0; i < passes.size(); ++i) {
        EXPECT_EQ(writes[i], expected[i])
            << "pass " << i << " (words of " << passes[i].wordsPosition << ", trim "
            << passes[i].trim << ")";
    }
}

// The dial text for `position` and `offset` with the words of `wordsPosition`.
inline std::string Dial(std::int32_t wordsPosition, std::int32_t position, std::int32_t offset) {
    tuning::SynthWords words;
    tuning::ComputeSynth(wordsPosition, words);
    return tuning::DialFrequency(position, offset, words);
}

inline std::string CrLfLines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The ten lines a start without a setup file leaves.
inline const std::string kFreshSetup =
    CrLfLines({"30", "30000", "549", "3995", "6075", "6095", "15440", "6063", "12", "127"});

inline std::string ReadFile(const std::filesystem::path& path) {
    return ReadBytes(path);
}

struct StartTrace {
    std::string trace;
    bool endsInErrorBox = false;
};

// The trace the panel's own behaviour makes at a start in `folder`, replayed
// in this process on a simulated board, and whether that start shows an error box.
inline StartTrace ExpectedStartTrace(const std::filesystem::path& folder) {
    const std::filesystem::path trace = folder / "expected-trace.txt";
    StartTrace expected;
    {
        device::TraceDriver driver(std::make_unique<device::sim::SimDriver>(), trace.string());
        RecordingErrorBox box;
        FakeOpenDialog dialog;
        tuning::ReceiverLink link(driver, box);
        PanelModel form(link.tuning, box, dialog, nullptr, (folder / kSetupFileName).string());
        form.Create();
        expected.endsInErrorBox = !box.messages.empty();
    }
    expected.trace = ReadFile(trace);
    std::filesystem::remove(trace);
    return expected;
}

// The range error as the error box shows it.
inline const std::string kRangeErrorMessage = std::string(kRangeErrorText) + ".";

}  // namespace quendal::ui::panel_testing

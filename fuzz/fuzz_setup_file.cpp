// SPDX-License-Identifier: GPL-3.0-or-later
// The fuzzer's input is "init.txt": it is loaded into a freshly created panel,
// handed out in small pieces. Whatever it holds, nothing escapes the dispatch
// point, the lines land in the controls as the reading rules split them, every
// bar stays in its range, and a start makes two to seven 317-byte passes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Recorders.hpp"
#include "TextToIntReference.hpp"
#include "panel/PanelModel.hpp"

namespace {

using quendal::ui::ScrollBar;

// Runs one fuzz input through a whole panel whose surroundings are recording or in-memory doubles.
// The entry point wraps the bytes in MemoryFiles, hands them to the panel, calls Create() and then
// compares the recorded writes, error boxes and control values with what SplitLines and Clamp work
// out on their own. The setup files must be given to the panel before Create(), which does the
// reading. A failed check prints its name and aborts, which the fuzzer takes as a crash and keeps
// the input.
void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// The ten lines as the reading rules give them, written out separately.
std::array<std::string, 10> SplitLines(const std::uint8_t* data, std::size_t size) {
    std::array<std::string, 10> lines;
    std::size_t at = 0;
    // Shared by all ten lines: once the input or byte 26 ends one, the rest stay empty.
    bool ended = false;
    for (std::string& line : lines) {
        while (!ended) {
            if (at == size || data[at] == 26) {
                ended = true;
                break;
            }
            const char c = static_cast<char>(data[at++]);
            if (c == '\r') {
                // A CR ends the line and takes a following LF with it, but an LF alone is ordinary
                // text. "a\r\nb\nc\rd" gives "a", "b\nc" and "d", then seven empty lines.
                if (at < size && data[at] == '\n') {
                    ++at;
                }
                break;
            }
            line += c;
        }
    }
    return lines;
}

// Borrows the input bytes, which must outlive it. Every opened Source has its own position and so
// reads from the start.
class MemoryFiles : public quendal::ui::SetupFiles {
public:
    MemoryFiles(const std::uint8_t* data, std::size_t size, std::size_t piece)
        : data_(data), size_(size), piece_(piece) {}

    std::unique_ptr<quendal::ui::SetupSource> OpenForReading(const std::string&) override {
        return std::make_unique<Source>(*this);
    }
    std::unique_ptr<quendal::ui::SetupSink> CreateForWriting(const std::string&) override {
        std::abort();  // a load never writes
    }

private:
    class Source : public quendal::ui::SetupSource {
    public:
        explicit Source(MemoryFiles& files) : files_(files) {}
        std::size_t Read(char* buffer, std::size_t size) override {
            // The smallest of three limits, so the position never passes the end, where Read
            // returns 0. For 20 bytes the piece is 8, and a large buffer gets 8, 8, 4, then 0.
            const std::size_t count = std::min({size, files_.piece_, files_.size_ - position_});
            std::memcpy(buffer, files_.data_ + position_, count);
            position_ += count;
            return count;
        }

    private:
        MemoryFiles& files_;
        std::size_t position_ = 0;
    };

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t piece_;
};

class NoDialog : public quendal::ui::OpenFileDialog {
public:
    void SetFileName(const std::string&) override {}
    std::string FileName() const override { return ""; }
    bool Execute() override { return false; }
};

bool InRange(const ScrollBar& bar) {
    return bar.Min() <= bar.Position() && bar.Position() <= bar.Max();
}

// Uses the value even when the text as a whole is not a number. A value of 300 within 0 to 255
// becomes 255.
std::int32_t Clamp(const std::string& text, std::int32_t low, std::int32_t high) {
    return std::clamp(quendal::reliability::ReferenceTextToInt(text).value, low, high);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quendal::testing::RecordingDriver driver;
    quendal::testing::RecordingErrorBox box;
    quendal::tuning::ReceiverLink link(driver, box);
    NoDialog dialog;
    quendal::ui::PanelModel form(link.tuning, link.errors, dialog, [](int) {});
    // Pieces of 1 to 13 bytes, set by the input's size alone, so a CR and its LF can fall into
    // different reads and a crash still repeats.
    MemoryFiles files(data, size, 1 + size % 13);
    form.UseSetupFiles(files);

    form.Create();

    // Checked ahead of the early return below, since the ranges must hold after a stopped load
    // too.
    Require(InRange(form.TuningBar) && InRange(form.OffsetBar) && InRange(form.TrimBar),
            "every bar within its range");
    const auto writes = driver.Writes();
    Require(writes.size() >= 2 && writes.size() <= 7, "two to seven passes");
    for (const auto& write : writes) {
        Require(write.size() == quendal::tuning::kPassLength, "317 bytes a pass");
    }
    Require(box.messages.size() <= 1, "at most one error box");
    if (!box.messages.empty()) {
        // Only the range error can stop a load from memory.
        Require(box.messages[0] == quendal::ui::HandlerErrorMessage(quendal::ui::kRangeErrorText),
                "the range error");
        // A load that stopped part way need not have reached every control, so the lines are not
        // compared.
        return 0;
    }

    const auto lines = SplitLines(data, size);
    const quendal::ui::Edit* const edits[] = {
        &form.LowerLimitEdit, &form.UpperLimitEdit, &form.Preset1Edit, &form.Preset2Edit,
        &form.Preset3Edit,    &form.Preset4Edit,    &form.Preset5Edit};
    for (std::size_t i = 0; i < 7; ++i) {
        Require(edits[i]->Text() == lines[i], "text lines land unchanged");
    }
    // Clamped to the limits the bar has after the load, unlike the two bars below with their fixed
    // ranges.
    Require(
        form.TuningBar.Position() == Clamp(lines[7], form.TuningBar.Min(), form.TuningBar.Max()),
        "tuning position");
    Require(form.OffsetBar.Position() == Clamp(lines[8], -20, 20), "offset");
    Require(form.TrimBar.Position() == Clamp(lines[9], 0, 255), "trim");
    return 0;
}

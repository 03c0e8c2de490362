// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quendal::operating {

// A stored channel: where to tune and how to listen.
struct Memory {
    std::string name;  // UTF-8, not empty, no control characters
    std::int64_t dialHz = 0;
    std::string mode = "USB";  // one of MemoryModes()
    int filterWidthHz = 2700;
    std::optional<int> input;         // 1..8; nothing leaves the input as it is
    std::optional<int> attenuatorDb;  // 0, 10 or 20; nothing leaves it as it is

    friend bool operator==(const Memory&, const Memory&) = default;
};

// "AM", "USB", "LSB", "CW", "FM".
std::span<const std::string_view> MemoryModes();
// The width a memory gets when its file names none: AM 6000, SSB 2700, CW 500,
// FM 12000 Hz (the receiver's defaults); 0 for an unknown mode.
int DefaultFilterWidthHz(std::string_view mode);

inline constexpr int kWidestMemoryFilterHz = 1000000;

// Why the memory cannot be kept, or empty when it can: a name (not empty, no
// control character), a dial above 0 Hz, a known mode, a width of
// 1..kWidestMemoryFilterHz Hz, an input of 1..8, an attenuator of 0, 10 or 20 dB.
std::string MemoryProblem(const Memory& memory);

// A line of a file that was skipped, and why.
struct LineProblem {
    int line = 0;  // from 1
    std::string message;

    friend bool operator==(const LineProblem&, const LineProblem&) = default;
};

// What an import holds each memory to. A dial outside lowestDialHz ..
// highestDialHz (what the board tunes, 20..30000 kHz, shifted by the panel's
// offset) is refused with the reason; a filter width outside its mode's range
// (the receiver's narrowest to widest filter) is set to the nearest end of it,
// and that is said.
struct ImportLimits {
    std::int64_t lowestDialHz = 0;
    std::int64_t highestDialHz = 0;
    int offsetKHz = 0;  // named in the reason
};

enum class MemoryFileFormat { Csv, GqrxBookmarks };

// What a memory file holds: the memories of its good lines in file order,
// the lines skipped, the lines kept with a change (by ImportLimits), or
// (error not empty) why the file as a whole is none.
struct ParsedMemories {
    MemoryFileFormat format = MemoryFileFormat::Csv;
    std::vector<Memory> memories;
    std::vector<LineProblem> problems;
    std::vector<LineProblem> adjusted;
    std::string error;
};

// Our CSV: a header line naming the columns, in any order,
//   name,dial_hz,mode,filter_width_hz,input,attenuator_db
// (name, dial_hz and mode required; other columns ignored), then one memory a
// line. An empty filter_width_hz is the mode's default; an empty input or
// attenuator_db is none. Fields are quoted as RFC 4180 has it. With `limits`
// (an import), each memory is held to them.
ParsedMemories ParseMemoryCsv(std::string_view text,
                              const std::optional<ImportLimits>& limits = std::nullopt);

// gqrx's bookmarks.csv: an optional "# Tag name ; color" section, then
//   # Frequency ; Name ; Modulation ; Bandwidth ; Tags
// and one bookmark a line, fields separated by ';' (further fields ignored).
// Modulations: "AM", "AM-Sync" -> AM; "USB"; "LSB"; "CW-U", "CW-L", "CW" ->
// CW; "Narrow FM", "NFM", "FM", "WFM (mono)", "WFM (stereo)", "WFM (oirt)" ->
// FM; anything else ("Raw I/Q", "Demod Off") is a problem of its line. A
// bandwidth of 0 or none is the mode's default. Tags are dropped.
ParsedMemories ParseGqrxBookmarks(std::string_view text,
                                  const std::optional<ImportLimits>& limits = std::nullopt);

// Either of the two, told apart by gqrx's "# Frequency" header line.
ParsedMemories ParseMemoryFile(std::string_view text,
                               const std::optional<ImportLimits>& limits = std::nullopt);

// The header line of our CSV, then one line per memory, in the order given.
std::string MemoriesToCsv(std::span<const Memory> memories);

}  // namespace quendal::operating

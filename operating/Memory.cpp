// SPDX-License-Identifier: GPL-3.0-or-later
#include "operating/Memory.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>

#include "dsp/Demodulator.hpp"
#include "operating/Csv.hpp"

namespace quendal::operating {
namespace {

// Turns the text of a memory file into checked Memory values and turns such values back into CSV
// text. ParseMemoryFile picks the format by looking for gqrx's header line; the chosen parser then
// builds one Memory per record or bookmark and hands it to Keep. Keep applies the import limits
// and MemoryProblem for both formats, so a rule changed there holds for either. A line that fails
// leaves a numbered reason in problems and parsing goes on, while error is for a file refused as a
// whole. Nothing that changes is kept between calls.
constexpr std::array<std::string_view, 5> kModes = {"AM", "USB", "LSB", "CW", "FM"};

// The position in this list is the column's number everywhere below: ParseMemoryCsv reads field(0)
// as the name and field(5) as the attenuator, takes the first three as required, and MemoriesToCsv
// writes its values in this order. A reordering has to be made in all these places together.
const char* const kColumns[] = {"name",  "dial_hz",      "mode", "filter_width_hz",
                                "input", "attenuator_db"};

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        // Only ASCII letters change, whatever the locale, so the bytes of a UTF-8 character pass
        // through as they are.
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

// A whole number written with digits only (spaces around allowed).
template <typename Integer>
std::optional<Integer> ParseInteger(std::string_view text) {
    text = Trimmed(text);
    // A sign, a decimal point or an exponent is refused here, so "-5", "+5" and "7.1" give nothing
    // and a parsed value is never negative.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still be too large for the type: from_chars then reports an error, and the
    // text counts as no number instead of wrapping round.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Our mode for one of gqrx's modulation names, or nothing.
std::optional<std::string> ModeFromGqrx(std::string_view modulation) {
    // The keys are in upper case because the lookup folds the file's text first: "AM-Sync" is
    // sought as "AM-SYNC". A key added in mixed case would never be found.
    static const std::map<std::string, std::string> kNames = {
        {"AM", "AM"},         {"AM-SYNC", "AM"}, {"USB", "USB"},       {"LSB", "LSB"},
        {"CW-U", "CW"},       {"CW-L", "CW"},    {"CW", "CW"},         {"NARROW FM", "FM"},
        {"NFM", "FM"},        {"FM", "FM"},      {"WFM (MONO)", "FM"}, {"WFM (STEREO)", "FM"},
        {"WFM (OIRT)", "FM"}, {"WFM", "FM"},
    };
    const auto found = kNames.find(Upper(Trimmed(modulation)));
    if (found == kNames.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Every ';' separates, with no quoting, so a line with n of them gives n + 1 fields: "a;;b;"
// becomes "a", "", "b" and "". The views point into the caller's text and must not outlive it.
std::vector<std::string_view> SplitSemicolons(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t end = line.find(';');
        fields.push_back(Trimmed(line.substr(0, end)));
        if (end == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(end + 1);
    }
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    // substr stops at the end of a shorter text, so such a text compares unequal and nothing is
    // read past it.
    return text.substr(0, prefix.size()) == prefix;
}

// gqrx's bookmark header: "# Frequency ; Name ; ...".
bool IsGqrxBookmarkHeader(std::string_view line) {
    line = Trimmed(line);
    if (!StartsWith(line, "#")) {
        return false;
    }
    line = Trimmed(line.substr(1));
    // 9 is the length of "FREQUENCY". The ';' is asked for as well, so that a remark such as "#
    // Frequency list" does not pass for the header.
    return Upper(line.substr(0, 9)) == "FREQUENCY" && line.find(';') != std::string_view::npos;
}

// The text's lines without their line ends, numbered from 1.
std::vector<std::string_view> Lines(std::string_view text) {
    // A UTF-8 byte order mark would otherwise be part of the first line, and a header there would
    // not begin with '#'.
    if (StartsWith(text, "\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::vector<std::string_view> lines;
    // Blank lines are kept, so that index + 1 stays the line's number in the file. A line end at
    // the very end adds no further line: "a\n" gives one.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// "7074", "7074.5", "31.999": kHz as the dial shows them, to the hertz.
std::string KiloHertzText(std::int64_t hz) {
    const bool negative = hz < 0;
    // Negated as unsigned, because the lowest std::int64_t has no positive counterpart and
    // negating it as signed would overflow.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(hz) : static_cast<std::uint64_t>(hz);
    // Appended, not "-" + a string: GCC 12 at -O3 takes that for an overlapping copy.
    std::string text = negative ? "-" : "";
    text.append(std::to_string(magnitude / 1000));
    if (const std::uint64_t rest = magnitude % 1000; rest != 0) {
        // Adding 1000 keeps the leading zeros: for 7074050 Hz the rest is 50, "1050" loses its
        // first digit to give "050", the trailing zero goes, and the text is "7074.05".
        std::string digits = std::to_string(rest + 1000).substr(1);
        // The rest is not 0 here, so there is always a digit other than '0' to find.
        digits.erase(digits.find_last_not_of('0') + 1);
        text += "." + digits;
    }
    return text;
}

// Why an import refuses a dial; empty when the board reaches it.
std::string DialProblem(std::int64_t dialHz, const ImportLimits& limits) {
    if (dialHz >= limits.lowestDialHz && dialHz <= limits.highestDialHz) {
        return {};
    }
    // Widened before the multiplication, so that a large offset cannot overflow an int.
    const std::int64_t offsetHz = std::int64_t{limits.offsetKHz} * 1000;
    // The limits already include the offset, so it is taken off again to name the board's own
    // range: limits of 120000 and 30100000 Hz with an offset of 100 kHz read "120 to 30100 kHz (20
    // to 30000 kHz plus the offset of 100 kHz)".
    return KiloHertzText(dialHz) +
           " kHz is outside what the board tunes: " + KiloHertzText(limits.lowestDialHz) + " to " +
           KiloHertzText(limits.highestDialHz) + " kHz (" +
           KiloHertzText(limits.lowestDialHz - offsetHz) + " to " +
           KiloHertzText(limits.highestDialHz - offsetHz) + " kHz plus the offset of " +
           std::to_string(limits.offsetKHz) + " kHz)";
}

// Brings the width into the range of the receiver's filters for its mode;
// what was changed, or empty.
std::string FitWidth(Memory& memory) {
    const std::optional<dsp::DemodMode> mode = dsp::ModeFromName(memory.mode);
    if (!mode) {
        return {};  // refused by MemoryProblem
    }
    const std::span<const double> widths = dsp::FilterWidths(*mode);
    // The first width is taken as the narrowest and the last as the widest, so this relies on a
    // list that is not empty and runs upwards; std::clamp also requires its lower bound not to
    // exceed the upper.
    const int narrowest = static_cast<int>(std::lround(widths.front()));
    const int widest = static_cast<int>(std::lround(widths.back()));
    const int fitted = std::clamp(memory.filterWidthHz, narrowest, widest);
    if (fitted == memory.filterWidthHz) {
        return {};
    }
    // The note quotes the old width, so it has to be put together before the width is replaced.
    std::string note = "the " + memory.mode + " filter width " +
                       std::to_string(memory.filterWidthHz) + " Hz is outside " + memory.mode +
                       "'s " + std::to_string(narrowest) + " to " + std::to_string(widest) +
                       " Hz: set to " + std::to_string(fitted) + " Hz";
    memory.filterWidthHz = fitted;
    return note;
}

// The last checks of a memory read from `line`, for both file formats: true
// when it is kept; otherwise the reason is among the problems.
bool Keep(Memory& memory, int line, const std::optional<ImportLimits>& limits,
          ParsedMemories& parsed) {
    // The width is fitted before MemoryProblem looks at it, so an import keeps a line whose width
    // of 0 or 2000000 Hz would be refused without limits.
    std::string adjustment = limits ? FitWidth(memory) : std::string();
    std::string why = MemoryProblem(memory);
    // The dial is held to the limits only when nothing else is wrong, so a line gets one reason at
    // most.
    if (why.empty() && limits) {
        why = DialProblem(memory.dialHz, *limits);
    }
    if (!why.empty()) {
        parsed.problems.push_back({line, std::move(why)});
        return false;
    }
    // Reported only now that the memory is kept: a refused line appears among the problems and not
    // here as well.
    if (!adjustment.empty()) {
        parsed.adjusted.push_back({line, std::move(adjustment)});
    }
    return true;
}

}  // namespace

std::span<const std::string_view> MemoryModes() {
    // The array lives as long as the program, so the span stays valid for any caller.
    return kModes;
}

int DefaultFilterWidthHz(std::string_view mode) {
    if (mode == "AM") {
        return 6000;
    }
    if (mode == "USB" || mode == "LSB") {
        return 2700;
    }
    if (mode == "CW") {
        return 500;
    }
    if (mode == "FM") {
        return 12000;
    }
    // An unknown mode's 0 is not reported by the parser that stores it; MemoryProblem refuses the
    // memory later, and names the mode because it checks that before the width.
    return 0;
}

std::string MemoryProblem(const Memory& memory) {
    if (Trimmed(memory.name).empty()) {
        return "the name is empty";
    }
    for (const char c : memory.name) {
        // The cast matters where char is signed: the bytes of a UTF-8 letter such as "é" would be
        // negative there, count as below 0x20 and have the name refused.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return "the name holds a control character";
        }
    }
    if (memory.dialHz <= 0) {
        return "the frequency must be above 0 Hz";
    }
    bool known = false;
    for (const std::string_view mode : kModes) {
        known = known || memory.mode == mode;
    }
    if (!known) {
        return "unknown mode \"" + memory.mode + "\" (AM, USB, LSB, CW or FM)";
    }
    if (memory.filterWidthHz < 1 || memory.filterWidthHz > kWidestMemoryFilterHz) {
        return "the filter width must be 1.." + std::to_string(kWidestMemoryFilterHz) + " Hz";
    }
    // An input that is not set passes, since it means leaving the input as it is; the attenuator
    // below is treated alike.
    if (memory.input && (*memory.input < 1 || *memory.input > 8)) {
        return "the input must be 1..8";
    }
    if (memory.attenuatorDb && *memory.attenuatorDb != 0 && *memory.attenuatorDb != 10 &&
        *memory.attenuatorDb != 20) {
        return "the attenuator must be 0, 10 or 20 dB";
    }
    return {};
}

ParsedMemories ParseMemoryCsv(std::string_view text, const std::optional<ImportLimits>& limits) {
    ParsedMemories parsed;
    parsed.format = MemoryFileFormat::Csv;
    const std::vector<CsvRecord> records = ReadCsv(text);
    if (records.empty()) {
        parsed.error = "the file is empty: a memory file starts with the line " +
                       std::string("name,dial_hz,mode,filter_width_hz,input,attenuator_db");
        return parsed;
    }
    const CsvRecord& header = records.front();
    // Without a readable header no column can be placed, so this ends the whole file, while an
    // error in a later record costs only that record.
    if (!header.error.empty()) {
        parsed.error = "line " + std::to_string(header.line) + ": " + header.error;
        return parsed;
    }
    // Where each of our columns is; -1 when absent.
    int column[6] = {-1, -1, -1, -1, -1, -1};
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        std::string name(Trimmed(header.fields[i]));
        for (char& c : name) {
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        for (int k = 0; k < 6; ++k) {
            // When a column is named twice the first one counts. A name that matches none of ours
            // sets nothing, which is how foreign columns are ignored.
            if (name == kColumns[k] && column[k] < 0) {
                column[k] = static_cast<int>(i);
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (column[k] < 0) {
            parsed.error = "line " + std::to_string(header.line) +
                           ": not a memory file: the header names no column \"" + kColumns[k] +
                           "\"";
            return parsed;
        }
    }
    for (std::size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& record = records[r];
        auto problem = [&](std::string message) {
            parsed.problems.push_back({record.line, std::move(message)});
        };
        if (!record.error.empty()) {
            problem(record.error);
            continue;
        }
        // Besides catching shifted values, this makes every index in column[] valid for the
        // record, which field() below relies on.
        if (record.fields.size() != header.fields.size()) {
            problem(std::to_string(record.fields.size()) + " fields where the header has " +
                    std::to_string(header.fields.size()));
            continue;
        }
        auto field = [&](int k) -> std::string_view {
            // An absent column reads as an empty field, so a file without the optional columns
            // gets the same defaults as one that leaves them blank.
            return column[k] < 0 ? std::string_view() : Trimmed(record.fields[column[k]]);
        };
        Memory memory;
        memory.name = std::string(field(0));
        const std::optional<std::int64_t> dial = ParseInteger<std::int64_t>(field(1));
        if (!dial) {
            problem("the frequency \"" + std::string(field(1)) + "\" is not a whole number of Hz");
            continue;
        }
        memory.dialHz = *dial;
        memory.mode = Upper(field(2));
        // Only an empty field takes the default. A written 0 goes on to Keep, which refuses it, or
        // raises it to the mode's narrowest width when there are limits.
        if (field(3).empty()) {
            memory.filterWidthHz = DefaultFilterWidthHz(memory.mode);
        } else if (const auto width = ParseInteger<int>(field(3))) {
            memory.filterWidthHz = *width;
        } else {
            problem("the filter width \"" + std::string(field(3)) +
                    "\" is not a whole number of Hz");
            continue;
        }
        if (!field(4).empty()) {
            // This tells only whether the text is a number: "9" is stored here and refused by
            // MemoryProblem in Keep.
            memory.input = ParseInteger<int>(field(4));
            if (!memory.input) {
                problem("the input \"" + std::string(field(4)) + "\" is not a number 1..8");
                continue;
            }
        }
        if (!field(5).empty()) {
            memory.attenuatorDb = ParseInteger<int>(field(5));
            if (!memory.attenuatorDb) {
                problem("the attenuator \"" + std::string(field(5)) + "\" is not 0, 10 or 20");
                continue;
            }
        }
        if (Keep(memory, record.line, limits, parsed)) {
            parsed.memories.push_back(std::move(memory));
        }
    }
    return parsed;
}

ParsedMemories ParseGqrxBookmarks(std::string_view text,
                                  const std::optional<ImportLimits>& limits) {
    ParsedMemories parsed;
    parsed.format = MemoryFileFormat::GqrxBookmarks;
    const std::vector<std::string_view> lines = Lines(text);
    bool inBookmarks = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int lineNumber = static_cast<int>(i + 1);
        const std::string_view line = Trimmed(lines[i]);
        if (line.empty()) {
            continue;
        }
        if (StartsWith(line, "#")) {
            // Lines with '#' switch between the sections: the bookmark header turns bookmarks on,
            // a tag header turns them off, and any other remark leaves the section as it was.
            if (IsGqrxBookmarkHeader(line)) {
                inBookmarks = true;
            } else if (Upper(Trimmed(line.substr(1)).substr(0, 3)) == "TAG") {
                inBookmarks = false;
            }
            continue;
        }
        if (!inBookmarks) {
            continue;  // a tag and its colour
        }
        auto problem = [&](std::string message) {
            parsed.problems.push_back({lineNumber, std::move(message)});
        };
        const std::vector<std::string_view> fields = SplitSemicolons(line);
        if (fields.size() < 3) {
            problem("a bookmark has at least frequency, name and modulation, separated by ';'");
            continue;
        }
        Memory memory;
        const std::optional<std::int64_t> frequency = ParseInteger<std::int64_t>(fields[0]);
        if (!frequency) {
            problem("the frequency \"" + std::string(fields[0]) + "\" is not a whole number of Hz");
            continue;
        }
        memory.dialHz = *frequency;
        memory.name = std::string(fields[1]);
        const std::optional<std::string> mode = ModeFromGqrx(fields[2]);
        if (!mode) {
            problem("the modulation \"" + std::string(fields[2]) +
                    "\" has no counterpart here (AM, USB, LSB, CW, FM)");
            continue;
        }
        memory.mode = *mode;
        // Set first and replaced below only by a width above 0, so a missing, empty or zero
        // bandwidth all end with the mode's default.
        memory.filterWidthHz = DefaultFilterWidthHz(memory.mode);
        if (fields.size() >= 4 && !fields[3].empty()) {
            const std::optional<int> width = ParseInteger<int>(fields[3]);
            if (!width) {
                problem("the bandwidth \"" + std::string(fields[3]) +
                        "\" is not a whole number of Hz");
                continue;
            }
            if (*width > 0) {
                memory.filterWidthHz = *width;
            }
        }
        if (Keep(memory, lineNumber, limits, parsed)) {
            parsed.memories.push_back(std::move(memory));
        }
    }
    // A tag header further down turns inBookmarks off again, so lines already taken or refused
    // also count as a sign that the file had its header.
    if (!inBookmarks && parsed.memories.empty() && parsed.problems.empty()) {
        parsed.error =
            "no \"# Frequency ; Name ; Modulation ; Bandwidth ; Tags\" line: "
            "not a gqrx bookmark file";
    }
    return parsed;
}

ParsedMemories ParseMemoryFile(std::string_view text, const std::optional<ImportLimits>& limits) {
    // The header may stand below a section of tags, so the search goes through all lines and not
    // just the first.
    for (const std::string_view line : Lines(text)) {
        if (IsGqrxBookmarkHeader(line)) {
            return ParseGqrxBookmarks(text, limits);
        }
    }
    // Whatever is not gqrx's goes here, and text that is neither format gets its error from the
    // CSV header check.
    return ParseMemoryCsv(text, limits);
}

std::string MemoriesToCsv(std::span<const Memory> memories) {
    std::string text;
    const std::vector<std::string> header(std::begin(kColumns), std::end(kColumns));
    text += CsvLine(header);
    for (const Memory& memory : memories) {
        // In the order of kColumns. An unset input or attenuator is written as an empty field,
        // which ParseMemoryCsv reads back as unset.
        const std::vector<std::string> fields = {
            memory.name,
            std::to_string(memory.dialHz),
            memory.mode,
            std::to_string(memory.filterWidthHz),
            memory.input ? std::to_string(*memory.input) : std::string(),
            memory.attenuatorDb ? std::to_string(*memory.attenuatorDb) : std::string(),
        };
        text += CsvLine(fields);
    }
    return text;
}

}  // namespace quendal::operating

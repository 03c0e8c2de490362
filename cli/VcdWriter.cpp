/*
 * Writes a series of 8-bit line states as a Value Change Dump, the text format of waveform
 * viewers. The index of a state is its time in microseconds, and after the first state only lines
 * that changed are written.
 */
#include "cli/VcdWriter.hpp"

namespace quendal::cli {

namespace {

constexpr int kLines = 8;

// One printable identifier per wire, "!" for D0 up to "(" for D7.
char Identifier(int line) {
    return static_cast<char>('!' + line);
}

// `changed` selects the lines, `state` supplies their values.
void WriteChanges(std::ostream& out, std::uint8_t state, std::uint8_t changed) {
    for (int line = 0; line < kLines; ++line) {
        if (((changed >> line) & 1) != 0) {
            out << (((state >> line) & 1) != 0 ? '1' : '0') << Identifier(line) << '\n';
        }
    }
}

}  // namespace

void WriteVcd(std::ostream& out, std::span<const std::uint8_t> states, std::string_view comment) {
    if (!comment.empty()) {
        out << "$comment\n  " << comment << "\n$end\n";
    }
    out << "$timescale 1 us $end\n";
    out << "$scope module adapter $end\n";
    for (int line = 0; line < kLines; ++line) {
        out << "$var wire 1 " << Identifier(line) << " D" << line << " $end\n";
    }
    out << "$upscope $end\n";
    out << "$enddefinitions $end\n";
    if (states.empty()) {
        return;
    }
    out << "#0\n$dumpvars\n";
    // The full mask gives all eight wires a starting value.
    WriteChanges(out, states[0], 0xFF);
    out << "$end\n";
    for (std::size_t i = 1; i < states.size(); ++i) {
        // From 0x05 to 0x04 the XOR is 0x01, so only D0 is written, as "0!". Equal states write no
        // time stamp.
        const std::uint8_t changed = states[i] ^ states[i - 1];
        if (changed != 0) {
            out << '#' << i << '\n';
            WriteChanges(out, states[i], changed);
        }
    }
    // The last state lasts one step like every other.
    out << '#' << states.size() << '\n';
}

}  // namespace quendal::cli

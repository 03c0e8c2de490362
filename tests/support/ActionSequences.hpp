// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quendal::testing {

// What the operator does to the window, with the controls' designed names, as
// the Linux and the Windows window tests both read it from
// tests/win32/sequences/<name>.txt. One action a line:
// - "click CMD1_4": a button clicked;
// - "type Edit1 7000 kHz": the edit's whole text selected and typed over, key
//   by key ("\b" is Backspace);
// - "key ScrollBar1 PageDown": a key on the focused bar (Left, Right, Up, Down,
//   PageUp, PageDown, Home, End);
// - "arrow ScrollBar1 right": a click on the bar's right (or left) arrow;
// - "trough ScrollBar3": a click into the trough right of the thumb;
// - "thumb ScrollBar1": the thumb dragged to the right end, then to the left
//   end, and released there;
// - "restart": the program ended and started again in the same folder;
// - "image 300": the open-file dialog chooses an image of 300 bytes.
// Blank lines and lines starting with '#' are left out.
struct OperatorAction {
    enum class Kind { Click, Type, Key, Arrow, Trough, Thumb, Restart };
    Kind kind;
    std::string control;
    std::string argument;  // the keys typed, the key's name or the arrow's side
};

struct ActionSequence {
    std::vector<OperatorAction> actions;
    std::size_t imageSize = 0;  // no image file when 0
};

inline const std::array<const char*, 8> kActionSequenceNames{
    "Presets", "RangeErrors",         "LimitEditsKeyByKey",  "ScrollBarArrowsTroughAndThumb",
    "Keys",    "InputsAndAttenuator", "SaveSetupAndRestart", "UploadWithProgress"};

// The keys of a "type" line, with "\b" turned into Backspace.
inline std::string TypedKeys(const std::string& written) {
    std::string keys;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '\\' && i + 1 < written.size() && written[i + 1] == 'b') {
            keys += '\b';
            ++i;
        } else {
            keys += written[i];
        }
    }
    return keys;
}

// Throws std::runtime_error on a file that is missing or has a line of no known action.
inline ActionSequence ReadActionSequence(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    struct Word {
        const char* word;
        OperatorAction::Kind kind;
    };
    const Word words[] = {
        {"click", OperatorAction::Kind::Click},    {"type", OperatorAction::Kind::Type},
        {"key", OperatorAction::Kind::Key},        {"arrow", OperatorAction::Kind::Arrow},
        {"trough", OperatorAction::Kind::Trough},  {"thumb", OperatorAction::Kind::Thumb},
        {"restart", OperatorAction::Kind::Restart}};
    ActionSequence sequence;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string word;
        std::string control;
        fields >> word >> control;
        if (word == "image") {
            sequence.imageSize = std::stoul(control);
            continue;
        }
        bool known = false;
        for (const Word& candidate : words) {
            if (word == candidate.word) {
                std::string rest;
                std::getline(fields >> std::ws, rest);
                sequence.actions.push_back({candidate.kind, control, TypedKeys(rest)});
                known = true;
            }
        }
        if (!known) {
            throw std::runtime_error("no such action in " + file.string() + ": " + line);
        }
    }
    return sequence;
}

// The bytes of the image file the dialog chooses.
inline std::string SequenceImage(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 7 + 3);
    }
    return bytes;
}

// A path of the source tree, which wine shows on drive Z:.
inline std::filesystem::path SourceTreePath(const std::string& path) {
#ifdef _WIN32
    return std::filesystem::path("Z:" + path);
#else
    return path;
#endif
}

// The trace file is written in text mode, which on Windows ends each line in
// CR LF; the committed traces, made on Linux, end them in LF.
inline std::string WithLinuxLineEnds(const std::string& trace) {
    std::string lines;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (!(trace[i] == '\r' && i + 1 < trace.size() && trace[i + 1] == '\n')) {
            lines += trace[i];
        }
    }
    return lines;
}

// Nothing when `trace` is `committed` byte for byte; else the first line that
// differs, which says more than two whole traces of hex.
inline std::string TraceDifference(const std::string& trace, const std::string& committed) {
    if (trace == committed) {
        return {};
    }
    std::istringstream made(trace);
    std::istringstream kept(committed);
    std::string madeLine;
    std::string keptLine;
    for (int line = 1;; ++line) {
        const bool moreMade = static_cast<bool>(std::getline(made, madeLine));
        const bool moreKept = static_cast<bool>(std::getline(kept, keptLine));
        if (!moreMade && !moreKept) {
            return "the same lines, but not the same line ends";
        }
        if (!moreMade || !moreKept || madeLine != keptLine) {
            return "line " + std::to_string(line) + ": made \"" + (moreMade ? madeLine : "(end)") +
                   "\", committed \"" + (moreKept ? keptLine : "(end)") + "\"";
        }
    }
}

// The committed traces that both windows must make, byte for byte.
inline std::filesystem::path SequenceTraceFile(const std::filesystem::path& folder,
                                               const std::string& sequence) {
    return folder / "traces" / (sequence + ".trace");
}
inline std::filesystem::path StartTraceFile(const std::filesystem::path& folder,
                                            const std::string& start) {
    return folder / "traces" / ("start-" + start + ".trace");
}

}  // namespace quendal::testing

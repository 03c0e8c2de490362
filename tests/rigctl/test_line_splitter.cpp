/*
 * Feeds text to LineSplitter in chunks, as a socket might deliver it, and checks which lines come
 * out and how many bytes are still held. Split gathers the pieces from all chunks in order, and
 * the table gives the expected result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rigctl/LineSplitter.hpp"

namespace quendal::rigctl {
namespace {

// "!" stands for a line dropped as too long.
std::vector<std::string> Split(const std::vector<std::string>& chunks, LineSplitter& splitter) {
    std::vector<std::string> out;
    for (const std::string& chunk : chunks) {
        for (auto& piece : splitter.Feed(chunk)) {
            out.push_back(piece.overlong ? "!" : piece.text);
        }
    }
    return out;
}

struct SplitCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    // Bytes held back for a line without its newline yet: the last "f" of byte_by_byte leaves 1.
    std::size_t pending;
};

class LineSplitterCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitterCases, CutsAsClientsWrite) {
    LineSplitter splitter;
    // Must run before Pending is read, since one splitter carries its state across the chunks.
    EXPECT_EQ(Split(GetParam().chunks, splitter), GetParam().lines);
    EXPECT_EQ(splitter.Pending(), GetParam().pending);
}

// The longest line still accepted, built from the class's own constant so the cases follow a
// change of the limit.
const std::string kLimit(LineSplitter::kMaxLineBytes, 'f');

// The ending does not count towards the limit: kLimit plus "\r\n" passes, one more "f" gives "!".
INSTANTIATE_TEST_SUITE_P(
    Lines, LineSplitterCases,
    ::testing::Values(
        SplitCase{"lf", {"f\nm\n"}, {"f", "m"}, 0},
        SplitCase{"crlf", {"f\r\nF 7074000\r\n"}, {"f", "F 7074000"}, 0},
        SplitCase{"byte_by_byte", {"F", " ", "1", "\r", "\n", "f"}, {"F 1"}, 1},
        SplitCase{"empty_lines", {"\n\r\n"}, {"", ""}, 0},
        SplitCase{"only_last_cr_is_ending", {"a\r\rb\r\r\n"}, {"a\r\rb\r"}, 0},
        SplitCase{"binary", {std::string("\0\xff\x80\n", 4)}, {std::string("\0\xff\x80", 3)}, 0},
        SplitCase{"at_limit", {kLimit + "\n"}, {kLimit}, 0},
        SplitCase{"at_limit_crlf", {kLimit + "\r\n"}, {kLimit}, 0},
        SplitCase{"one_over_limit", {kLimit + "f\nf\n"}, {"!", "f"}, 0},
        SplitCase{"one_over_limit_crlf", {kLimit + "f\r\nf\n"}, {"!", "f"}, 0},
        // Told once at the moment it overflows; the rest up to the newline is dropped.
        SplitCase{"endless_line", {kLimit, "ff", std::string(100000, 'x')}, {"!"}, 0},
        SplitCase{"endless_then_resync", {kLimit + "ff", "xx\nf\n"}, {"!", "f"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quendal::rigctl

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quendal::rigctl {

// Cuts a client's byte stream into command lines (LF or CR LF). A line longer than
// kMaxLineBytes is dropped up to its end and reported once, so a client cannot make the
// server hold more than that much of its input.
class LineSplitter {
public:
    static constexpr std::size_t kMaxLineBytes = 1024;

    struct Piece {
        bool overlong = false;  // true: the line was dropped, `text` is empty
        std::string text;
    };

    std::vector<Piece> Feed(std::string_view bytes);
    // Bytes of an unfinished line held so far.
    std::size_t Pending() const { return partial_.size(); }

private:
    std::string partial_;
    bool discarding_ = false;
};

}  // namespace quendal::rigctl

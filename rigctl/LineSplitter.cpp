#include "rigctl/LineSplitter.hpp"

namespace quendal::rigctl {

std::vector<LineSplitter::Piece> LineSplitter::Feed(std::string_view bytes) {
    std::vector<Piece> pieces;
    while (!bytes.empty()) {
        const std::size_t newline = bytes.find('\n');
        const std::string_view chunk = bytes.substr(0, newline);
        // One byte of slack for the CR of a CR LF ending.
        if (!discarding_ && partial_.size() + chunk.size() > kMaxLineBytes + 1) {
            // Told at once, so a client that never ends its line still hears why.
            pieces.push_back({true, {}});
            discarding_ = true;
            partial_.clear();
        }
        if (!discarding_) {
            partial_.append(chunk);
        }
        if (newline == std::string_view::npos) {
            break;
        }
        bytes.remove_prefix(newline + 1);
        if (!discarding_) {
            if (!partial_.empty() && partial_.back() == '\r') {
                partial_.pop_back();
            }
            if (partial_.size() > kMaxLineBytes) {
                pieces.push_back({true, {}});
            } else {
                pieces.push_back({false, std::move(partial_)});
            }
        }
        partial_.clear();
        discarding_ = false;
    }
    return pieces;
}

}  // namespace quendal::rigctl

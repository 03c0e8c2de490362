// A client's bytes, handed over in pieces, through the line splitter, the command parser,
// the commands and the reply formatter.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FakeRig.hpp"
#include "rigctl/LineSplitter.hpp"
#include "rigctl/ReplyFormat.hpp"
#include "rigctl/RigServer.hpp"

namespace {

// The context need not end in a null character, so its length is passed to the format explicitly.
void Require(bool condition, const char* what, std::string_view context) {
    if (!condition) {
        std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(context.size()),
                     context.data());
        std::abort();
    }
}

// Every "RPRT" line carries 0 or a negative code, as clients require.
void CheckStatusLines(std::string_view reply, char separator) {
    // The reply must end in a newline, which the caller checks first: with no terminator left, end
    // + 1 would wrap to 0 and the scan would start over for ever.
    std::size_t start = 0;
    while (start < reply.size()) {
        std::size_t end = reply.find_first_of(std::string{separator, '\n'}, start);
        const std::string_view line = reply.substr(start, end - start);
        if (line.rfind("RPRT ", 0) == 0) {
            const std::string_view code = line.substr(5);
            // So "0" and "-11" pass, while "1", "-" and "-0" do not.
            Require(code == "0" || (code.size() >= 2 && code[0] == '-' && code[1] != '0'),
                    "bad status line", reply);
        }
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quendal::rigctl;
    // The first byte is a setting, so there must be at least one.
    if (size == 0) {
        return 0;
    }
    // The first byte chooses how the rest arrives: in pieces of 1..256 bytes.
    const std::size_t piece = data[0] + 1u;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    // A new rig, server and splitter for each input keep a failure reproducible from that input
    // alone.
    quendal::testing::FakeRig rig;
    RigServer server(rig);
    LineSplitter splitter;
    bool closed = false;
    // Steps by whole pieces, with substr shortening the last one: 10 bytes in pieces of 4 arrive
    // as 4, 4 and 2.
    for (std::size_t at = 0; at < input.size() && !closed; at += piece) {
        for (const auto& line : splitter.Feed(input.substr(at, piece))) {
            Require(line.text.size() <= LineSplitter::kMaxLineBytes, "line over the limit",
                    line.text);
            Require(line.text.find('\n') == std::string::npos, "newline inside a line", line.text);
            for (const Request& request : ParseLine(line.text)) {
                const CommandResult result = server.Execute(request);
                const std::string reply = FormatReply(request, result);
                // Only a request that closes the connection may go unanswered. The break ends this
                // line's requests, and the flag keeps further pieces from being fed.
                if (result.closeConnection) {
                    Require(reply.empty(), "reply to quit", reply);
                    closed = true;
                    break;
                }
                // Has to come before CheckStatusLines, which relies on the final newline.
                Require(!reply.empty() && reply.back() == '\n', "unended reply", reply);
                CheckStatusLines(reply, request.separator);
                if (request.style == ReplyStyle::OneLine) {
                    // The first newline must also be the last character.
                    Require(reply.find('\n') == reply.size() - 1, "one-line reply broken", reply);
                }
                // "L ?" and "U ?" list what can be set instead of setting it.
                const bool listsNames =
                    request.command != nullptr &&
                    (request.command->shortName == 'L' || request.command->shortName == 'U') &&
                    !request.args.empty() && request.args[0] == "?";
                // In the plain style, a request without a command or with a set command gets a
                // single RPRT line and nothing else; other commands may return values.
                if (request.style == ReplyStyle::Plain && !listsNames &&
                    (request.command == nullptr || request.command->isSet)) {
                    Require(reply.rfind("RPRT ", 0) == 0 && reply.find('\n') == reply.size() - 1,
                            "set not answered by one status line", reply);
                }
                // Checked after every command that keeps the connection open, not just those that
                // tune. Rounding to whole kHz comes first, so 19500 Hz still counts as 20.
                const long long dialKHz = std::llround(static_cast<double>(rig.dialHz) / 1000);
                Require(dialKHz >= 20 && dialKHz <= 30000, "dial out of range", reply);
            }
        }
        // Checked after each piece, so input that never contains a newline cannot make the
        // splitter's held text grow without bound.
        Require(splitter.Pending() <= LineSplitter::kMaxLineBytes + 1, "held too much", input);
    }
    return 0;
}

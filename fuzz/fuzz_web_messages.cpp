// SPDX-License-Identifier: GPL-3.0-or-later
// What a page sends (its commands) and what the page decodes (audio and waterfall
// frames, as the load generator reads them): never a crash, and every command
// understood means what its plain spelling means.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "web/ImaAdpcm.hpp"
#include "web/ListenerCommand.hpp"
#include "web/WaterfallRow.hpp"

namespace {

// Puts one input through three decoders and aborts when a property does not hold, which the fuzzer
// reports as a crash. Text accepted as a listener command is written out again by Spelled and
// parsed a second time, and both commands must agree in kind, number, mode, switch and password.
// The same bytes are then read as a waterfall frame and as ADPCM data, whatever the command parser
// made of them.
std::string Spelled(const quendal::web::ListenerCommand& command) {
    using Kind = quendal::web::ListenerCommand::Kind;
    switch (command.kind) {
        case Kind::Tune:
            return "tune " + std::to_string(command.hz);
        case Kind::Filter:
            return "filter " + std::to_string(command.hz);
        case Kind::Board:
            return "board " + std::to_string(command.hz);
        case Kind::Input:
            return "input " + std::to_string(command.hz);
        case Kind::Attenuator:
            return "attenuator " + std::to_string(command.hz);
        case Kind::Mode:
            return "mode " + std::string(quendal::web::PageModeName(command.mode));
        case Kind::Login:
            return "login " + command.password;
        case Kind::Squelch:
            // Switched off, the level is left out of the text. The caller still compares hz after
            // the second parse, so the parser has to give "off" the same number each time.
            return command.on ? "squelch " + std::to_string(command.hz) : "squelch off";
        case Kind::Blanker:
            return command.on ? "blanker " + std::to_string(command.hz) : "blanker off";
        case Kind::Reduction:
            return command.on ? "reduction " + std::to_string(command.hz) : "reduction off";
        case Kind::Notch:
            return command.on ? "notch on" : "notch off";
        case Kind::Zoom:
            return "zoom " + std::to_string(command.hz);
        case Kind::Pan:
            return "pan " + std::to_string(command.hz);
        case Kind::Ping:
            return "ping";
    }
    // Reached only by a kind without a case above; the empty text then goes to the second parse
    // like any other spelling.
    return {};
}

}  // namespace

// Size 0 is let through, so the command parser and the waterfall decoder also meet an empty input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string why;
    if (const auto command = quendal::web::ParseListenerCommand(text, why)) {
        // Its plain spelling means the same (leading zeros aside, that is the text).
        std::string again;
        // The parsed commands are compared, not the texts: "tune 007" and "tune 7" differ as text
        // but both mean 7.
        const auto reread = quendal::web::ParseListenerCommand(Spelled(*command), again);
        if (!reread || reread->kind != command->kind || reread->hz != command->hz ||
            reread->mode != command->mode || reread->on != command->on ||
            reread->password != command->password) {
            // The input has no terminating zero, so its length is passed along with the pointer.
            std::fprintf(stderr, "understood \"%.*s\" as \"%s\"\n", static_cast<int>(size),
                         text.data(), Spelled(*command).c_str());
            std::abort();
        }
        // The tools' levels are always within what the channel takes.
        const bool outOfRange =
            (command->kind == quendal::web::ListenerCommand::Kind::Squelch &&
             (command->hz < quendal::web::kMinSquelchDbfs ||
              command->hz > quendal::web::kMaxSquelchDbfs)) ||
            (command->kind == quendal::web::ListenerCommand::Kind::Blanker && command->on &&
             (command->hz < quendal::web::kMinBlankerThreshold ||
              command->hz > quendal::web::kMaxBlankerThreshold)) ||
            (command->kind == quendal::web::ListenerCommand::Kind::Reduction && command->on &&
             (command->hz < quendal::web::kMinReductionPercent ||
              command->hz > quendal::web::kMaxReductionPercent));
        // The blanker and the reduction are checked only when on. The squelch level is checked
        // when off too, so the parser must leave a number within the limits there as well.
        if (outOfRange) {
            std::abort();
        }
    } else if (why.empty()) {
        // A refused command must come with a reason.
        std::abort();
    }
    const std::span<const std::uint8_t> bytes(data, size);
    const auto levels = quendal::web::DecodeWaterfallFrame(bytes);
    if (!levels.empty()) {
        // Whatever decodes, coded again, decodes to the same levels.
        std::vector<float> db(levels.size());
        for (std::size_t i = 0; i < levels.size(); ++i) {
            // Takes the offset off each level to get the dB value that the encoder is given.
            db[i] = static_cast<float>(levels[i] - quendal::web::kWaterfallLevelOffsetDb);
        }
        // Comparing levels instead of bytes accepts an input frame that is coded differently from
        // what WaterfallFrame writes.
        if (quendal::web::DecodeWaterfallFrame(quendal::web::WaterfallFrame(db, db.size())) !=
            levels) {
            std::abort();
        }
    }
    // The first three bytes make the decoder's starting state: a little-endian 16-bit value, then
    // an index that the modulo keeps within 0..88. For example 0x34 0x12 0x5A gives 0x1234 and 90
    // % 89 = 1.
    if (size >= 3) {
        quendal::web::AdpcmState state{static_cast<std::int16_t>(data[0] | (data[1] << 8)),
                                       static_cast<std::uint8_t>(data[2] % 89)};
        const auto samples = quendal::web::DecodeAdpcm(bytes.subspan(3), 2 * (size - 3), state);
        // Each byte holds two 4-bit codes, so an input of 10 bytes leaves 7 to decode and must
        // give 14 samples; an input of 3 bytes must give none.
        if (samples.size() != 2 * (size - 3)) {
            std::abort();
        }
    }
    return 0;
}

#pragma once

#include <cstdint>
#include <string>

// Builds RIFF/WAVE files byte by byte, also malformed ones.
namespace quendal::dsp::testing {

inline std::string Le16(std::uint32_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

inline std::string Le32(std::uint32_t value) {
    return Le16(value & 0xFFFF) + Le16(value >> 16);
}

// A chunk with its header; an odd-sized body gets its pad byte.
inline std::string Chunk(const std::string& id, const std::string& body) {
    return id + Le32(static_cast<std::uint32_t>(body.size())) + body +
           (body.size() % 2 ? std::string(1, '\0') : std::string());
}

struct FormatSpec {
    std::uint16_t tag = 1;
    std::uint16_t channels = 2;
    std::uint32_t rate = 48000;
    std::uint16_t bits = 16;
    int blockAlign = -1;  // -1: channels * bits / 8
    // WAVE_FORMAT_EXTENSIBLE around `tag`, with these valid bits (0: `bits`).
    bool extensible = false;
    std::uint16_t validBits = 0;
    bool knownGuid = true;
};

inline std::string FormatBody(const FormatSpec& f) {
    const std::uint32_t align =
        f.blockAlign >= 0 ? static_cast<std::uint32_t>(f.blockAlign) : f.channels * f.bits / 8u;
    std::string body = Le16(f.extensible ? 0xFFFE : f.tag) + Le16(f.channels) + Le32(f.rate) +
                       Le32(f.rate * align) + Le16(align) + Le16(f.bits);
    if (f.extensible) {
        body += Le16(22) + Le16(f.validBits ? f.validBits : f.bits) + Le32(0x3) + Le16(f.tag) +
                std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B", 13) +
                (f.knownGuid ? "\x71" : "\x72");
    }
    return body;
}

inline std::string Riff(const std::string& chunks) {
    return "RIFF" + Le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// A well-formed file: the format chunk, then `frames` frames of zeros.
inline std::string WavFile(const FormatSpec& f, std::size_t frames) {
    return Riff(Chunk("fmt ", FormatBody(f)) +
                Chunk("data", std::string(frames * f.channels * f.bits / 8, '\0')));
}

}  // namespace quendal::dsp::testing

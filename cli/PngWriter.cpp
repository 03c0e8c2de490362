/*
 * Builds a complete PNG file in memory, without a compression library. EncodePng lays the pixels
 * out as filtered rows, cuts them into stored deflate blocks inside a zlib stream, and hands that
 * stream to PutChunk together with the header fields. Two checksums are nested: Adler32 covers the
 * uncompressed rows and closes the zlib stream, while Crc32 covers a chunk's type and data. PNG's
 * integers are big-endian, but deflate's block lengths are little-endian, so the two are written
 * differently.
 */
#include "cli/PngWriter.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quendal::cli {

namespace {

// Entry n is the CRC register after the eight bits of n have been shifted through it, which lets
// Crc32 take a whole byte per step. It is constexpr, so the table is built at compile time.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// The largest stored deflate block.
constexpr std::size_t kStoredBlock = 65535;

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Length, type, data and the CRC over type and data.
void PutChunk(std::vector<std::uint8_t>& out, std::string_view type,
              std::span<const std::uint8_t> data) {
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // Remembered after the length is written, because the CRC leaves the length out.
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian(out, Crc32(std::span(out).subspan(typeAt)));
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    // Inverting on entry and again on exit cancels out between calls, so Crc32(b, Crc32(a)) equals
    // the CRC of a followed by b.
    crc = ~crc;
    for (const std::uint8_t byte : bytes) {
        crc = kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

std::uint32_t Adler32(std::span<const std::uint8_t> bytes) {
    constexpr std::uint32_t kModulus = 65521;
    // Starting at 1 makes the checksum of empty input 1, not 0.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    // 5552 bytes is the most that cannot overflow 32 bits before the modulus.
    for (std::size_t at = 0; at < bytes.size(); at += 5552) {
        const std::size_t end = std::min(bytes.size(), at + 5552);
        for (std::size_t i = at; i < end; ++i) {
            a += bytes[i];
            b += a;
        }
        a %= kModulus;
        b %= kModulus;
    }
    // Both sums are below 65521 here, so each fits its 16-bit half.
    return b << 16 | a;
}

std::vector<std::uint8_t> EncodePng(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgb) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    if (width == 0 || height == 0 || rgb.size() != rowBytes * height) {
        throw std::invalid_argument("a " + std::to_string(width) + " x " + std::to_string(height) +
                                    " picture with " + std::to_string(rgb.size()) +
                                    " bytes of pixels");
    }
    // The filtered rows: filter type 0 (none) before each.
    std::vector<std::uint8_t> raw;
    raw.reserve((rowBytes + 1) * height);
    for (std::uint32_t row = 0; row < height; ++row) {
        raw.push_back(0);
        const auto begin = rgb.begin() + static_cast<std::ptrdiff_t>(row * rowBytes);
        raw.insert(raw.end(), begin, begin + static_cast<std::ptrdiff_t>(rowBytes));
    }

    // zlib: deflate with a 32 KiB window, no dictionary (0x78 0x01 is a multiple of 31).
    std::vector<std::uint8_t> zlib = {0x78, 0x01};
    // Five bytes of header per full block; the 16 cover the last block's header, the two zlib
    // bytes and the four of the Adler-32.
    zlib.reserve(raw.size() + raw.size() / kStoredBlock * 5 + 16);
    for (std::size_t at = 0; at < raw.size(); at += kStoredBlock) {
        // 70000 raw bytes become blocks of 65535 and 4465, and only the second carries the final
        // flag.
        const std::size_t length = std::min(kStoredBlock, raw.size() - at);
        const bool last = at + length == raw.size();
        zlib.push_back(last ? 0x01 : 0x00);  // BFINAL, BTYPE 00: stored
        // Length, then its one's complement, low byte first: 4465 (0x1171) is written as 71 11 8E
        // EE.
        zlib.push_back(static_cast<std::uint8_t>(length));
        zlib.push_back(static_cast<std::uint8_t>(length >> 8));
        zlib.push_back(static_cast<std::uint8_t>(~length));
        zlib.push_back(static_cast<std::uint8_t>(~length >> 8));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    PutBigEndian(zlib, Adler32(raw));

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    // Bit depth 8, colour type 2 (RGB), deflate, adaptive filtering, no interlace.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", zlib);
    PutChunk(png, "IEND", {});
    return png;
}

}  // namespace quendal::cli

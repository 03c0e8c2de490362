#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quendal::cli {

// CRC-32 as PNG and zlib define it (polynomial 0xEDB88320, reflected), going on from `crc`.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// zlib's Adler-32 checksum.
std::uint32_t Adler32(std::span<const std::uint8_t> bytes);

// A PNG file of an 8-bit RGB picture, `rgb` holding width x height x 3 bytes,
// rows from the top. The pixel data goes into one zlib stream of stored
// (uncompressed) deflate blocks: no compression library is needed, at the cost
// of a file about as large as the pixels. std::invalid_argument for a size of
// zero or one that does not match `rgb`.
std::vector<std::uint8_t> EncodePng(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgb);

}  // namespace quendal::cli

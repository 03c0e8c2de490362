#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "dsp/Sample.hpp"

namespace quendal::dsp {

// How one channel's value is stored in interleaved stereo (left = I, right = Q),
// little-endian. Int24 is packed in 3 bytes; Int32 also carries 24-bit cards
// that deliver their samples in a 32-bit container.
enum class SampleFormat { Int16, Int24, Int32, Float32 };

// Bytes of one channel's value; a stereo frame holds two.
std::size_t BytesPerValue(SampleFormat format);

inline std::size_t BytesPerFrame(SampleFormat format) {
    return 2 * BytesPerValue(format);
}

// Converts `frames` interleaved stereo frames to samples scaled to full scale
// 1.0 (integers divided by 2^(bits-1)).
void ConvertInterleaved(SampleFormat format, const void* bytes, std::size_t frames, Sample* out);

// The reverse, for recording: integers are rounded and clipped to their range.
void ConvertToInterleaved(SampleFormat format, const Sample* samples, std::size_t frames,
                          void* bytes);

}  // namespace quendal::dsp

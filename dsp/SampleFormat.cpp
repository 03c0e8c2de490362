/*
 * Converts between interleaved two-channel bytes and complex float samples, in both directions.
 * Reading loads each value bytewise and multiplies it by the inverse of the format's full scale.
 * Writing goes through RoundAndClip for the integer formats and then a store of the right width,
 * while Float32 is copied unchanged both ways. No state is kept, so calls are independent of each
 * other.
 */
#include "dsp/SampleFormat.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace quendal::dsp {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the sample formats are read as little-endian");

// The scales are powers of two, so multiplying by them adds no rounding. The lowest integer of
// each format maps to exactly -1.0. An Int32 value can still be rounded by its conversion to
// float, which has 24 significant bits.
constexpr float kInt16Scale = 1.0f / 32768.0f;
constexpr float kInt24Scale = 1.0f / 8388608.0f;
constexpr float kInt32Scale = 1.0f / 2147483648.0f;

// memcpy keeps the reads free of alignment assumptions: sound-card and file
// buffers need not be aligned to the value size.
template <typename T>
T Load(const unsigned char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

float LoadInt24(const unsigned char* bytes) {
    // Assemble in the upper 24 bits of an unsigned word, then shift back
    // arithmetically so the sign extends.
    const std::uint32_t raw = (std::uint32_t{bytes[0]} << 8) | (std::uint32_t{bytes[1]} << 16) |
                              (std::uint32_t{bytes[2]} << 24);
    // For the bytes FF FF FF the word is 0xFFFFFF00, which is -256 as signed, and the shift gives
    // -1. Shifting the unsigned word instead would give 16777215.
    return static_cast<float>(static_cast<std::int32_t>(raw) >> 8) * kInt24Scale;
}

// Rounds value * fullScale to the nearest integer in -fullScale..fullScale-1,
// clipping what lies beyond; NaN becomes 0.
std::int64_t RoundAndClip(float value, float fullScale) {
    // Follows the current rounding mode; in the default one, ties go to the even integer, so 2.5
    // becomes 2.
    const float scaled = std::nearbyint(value * fullScale);
    // NaN fails both range comparisons below and would reach the integer cast, which is undefined
    // for it.
    if (std::isnan(scaled)) {
        return 0;
    }
    // 64 bits are needed because the Int32 full scale, 2147483648, does not fit in 32 signed bits.
    const auto limit = static_cast<std::int64_t>(fullScale);
    // Range checks come before the cast, since casting an infinity or a huge float is undefined.
    // The limit is lowered by one as an integer because float cannot represent 2147483647.
    if (scaled >= fullScale) {
        return limit - 1;
    }
    if (scaled <= -fullScale) {
        return -limit;
    }
    return static_cast<std::int64_t>(scaled);
}

// The value must already be clipped to the range of T; the cast does no limiting of its own.
template <typename T>
void StoreInteger(std::int64_t value, unsigned char* bytes) {
    const auto narrow = static_cast<T>(value);
    std::memcpy(bytes, &narrow, sizeof narrow);
}

// Writes the low three bytes, lowest first. The dropped top byte only repeats the sign for a value
// within 24 bits: -2 is stored as FE FF FF.
void StoreInt24(std::int32_t value, unsigned char* bytes) {
    const auto raw = static_cast<std::uint32_t>(value);
    bytes[0] = static_cast<unsigned char>(raw);
    bytes[1] = static_cast<unsigned char>(raw >> 8);
    bytes[2] = static_cast<unsigned char>(raw >> 16);
}

}  // namespace

std::size_t BytesPerValue(SampleFormat format) {
    switch (format) {
        case SampleFormat::Int16:
            return 2;
        case SampleFormat::Int24:
            return 3;
        case SampleFormat::Int32:
        case SampleFormat::Float32:
            return 4;
    }
    // Reached only by a value that is none of the enumerators.
    return 0;
}

void ConvertInterleaved(SampleFormat format, const void* bytes, std::size_t frames, Sample* out) {
    const auto* in = static_cast<const unsigned char*>(bytes);
    switch (format) {
        case SampleFormat::Int16:
            // The step is one stereo frame, so it must equal twice BytesPerValue for the format,
            // as in the other cases.
            for (std::size_t i = 0; i < frames; ++i, in += 4) {
                out[i] = {static_cast<float>(Load<std::int16_t>(in)) * kInt16Scale,
                          static_cast<float>(Load<std::int16_t>(in + 2)) * kInt16Scale};
            }
            break;
        case SampleFormat::Int24:
            for (std::size_t i = 0; i < frames; ++i, in += 6) {
                out[i] = {LoadInt24(in), LoadInt24(in + 3)};
            }
            break;
        case SampleFormat::Int32:
            for (std::size_t i = 0; i < frames; ++i, in += 8) {
                out[i] = {static_cast<float>(Load<std::int32_t>(in)) * kInt32Scale,
                          static_cast<float>(Load<std::int32_t>(in + 4)) * kInt32Scale};
            }
            break;
        case SampleFormat::Float32:
            for (std::size_t i = 0; i < frames; ++i, in += 8) {
                out[i] = {Load<float>(in), Load<float>(in + 4)};
            }
            break;
    }
}

void ConvertToInterleaved(SampleFormat format, const Sample* samples, std::size_t frames,
                          void* bytes) {
    auto* out = static_cast<unsigned char*>(bytes);
    for (std::size_t i = 0; i < frames; ++i) {
        const float values[2] = {samples[i].real(), samples[i].imag()};
        for (const float value : values) {
            switch (format) {
                case SampleFormat::Int16:
                    StoreInteger<std::int16_t>(RoundAndClip(value, 32768.0f), out);
                    break;
                case SampleFormat::Int24:
                    StoreInt24(static_cast<std::int32_t>(RoundAndClip(value, 8388608.0f)), out);
                    break;
                case SampleFormat::Int32:
                    StoreInteger<std::int32_t>(RoundAndClip(value, 2147483648.0f), out);
                    break;
                // Float values are not clipped, so levels above 1.0 and NaN pass through to the
                // output.
                case SampleFormat::Float32:
                    std::memcpy(out, &value, sizeof value);
                    break;
            }
            // Advances by one channel's value, packing the bytes without padding; the buffer must
            // hold frames * BytesPerFrame(format) bytes.
            out += BytesPerValue(format);
        }
    }
}

}  // namespace quendal::dsp

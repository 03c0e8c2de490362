/*
 * Checks the conversion between raw interleaved stereo frames and complex samples in both
 * directions. The first suite decodes hand-written bytes and demands exact values, which pins down
 * byte order, sign and scale independently of the encoder. The second encodes samples and decodes
 * them again, which adds rounding, clipping and NaN. Since the round trip alone would miss an
 * error that both directions share, it leans on the first suite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/SampleFormat.hpp"

namespace quendal::dsp {
namespace {

struct ConversionCase {
    // Becomes the test's name suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    SampleFormat format;
    std::vector<std::uint8_t> frame;  // one stereo frame, little-endian
    Sample expected;
};

// Copies the floats in the host's byte order, which matches the little-endian frame layout on a
// little-endian machine.
std::vector<std::uint8_t> FloatBytes(float i, float q) {
    std::vector<std::uint8_t> bytes(8);
    std::memcpy(bytes.data(), &i, 4);
    std::memcpy(bytes.data() + 4, &q, 4);
    return bytes;
}

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, LeftIsIRightIsQScaledToFullScale) {
    const ConversionCase& c = GetParam();
    // Asserted first, because the conversion below reads a whole frame however many bytes the case
    // supplied.
    ASSERT_EQ(c.frame.size(), BytesPerFrame(c.format));
    // Behind one odd byte: buffers need not be aligned.
    std::vector<std::uint8_t> buffer(1 + c.frame.size());
    std::memcpy(buffer.data() + 1, c.frame.data(), c.frame.size());
    Sample sample;
    ConvertInterleaved(c.format, buffer.data() + 1, 1, &sample);
    // Exact equality is fair here: the scales are powers of two and each expected value fits a
    // float without rounding.
    EXPECT_EQ(sample, c.expected);
}

// The integers are divided by 2^(bits - 1), so the negative end reaches -1 and the positive end
// stops one step short of 1. For Int24, FF FF FF is -1 and gives -1/8388608, which a missing sign
// extension would turn into nearly 2; 00 00 40 is 4194304 and gives 0.5.
INSTANTIATE_TEST_SUITE_P(Formats, Conversion,
                         ::testing::Values(ConversionCase{"Int16Extremes",
                                                          SampleFormat::Int16,
                                                          {0x00, 0x80, 0xFF, 0x7F},
                                                          {-1.0f, 32767.0f / 32768}},
                                           ConversionCase{"Int16Small",
                                                          SampleFormat::Int16,
                                                          {0x01, 0x00, 0xFF, 0xFF},
                                                          {1.0f / 32768, -1.0f / 32768}},
                                           ConversionCase{"Int24Extremes",
                                                          SampleFormat::Int24,
                                                          {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F},
                                                          {-1.0f, 8388607.0f / 8388608}},
                                           ConversionCase{"Int24SignExtends",
                                                          SampleFormat::Int24,
                                                          {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x40},
                                                          {-1.0f / 8388608, 0.5f}},
                                           ConversionCase{
                                               "Int32",
                                               SampleFormat::Int32,
                                               {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0xC0},
                                               {-1.0f, -0.5f}},
                                           ConversionCase{"Float32",
                                                          SampleFormat::Float32,
                                                          FloatBytes(0.25f, -0.75f),
                                                          {0.25f, -0.75f}}),
                         [](const auto& info) { return info.param.name; });

class RoundTrip : public ::testing::TestWithParam<SampleFormat> {};

TEST_P(RoundTrip, WithinHalfAStepAndClippedAtFullScale) {
    const SampleFormat format = GetParam();
    // The first three samples are within full scale, the fourth is beyond it on both sides, and
    // the last holds a NaN and a value far out of range.
    const std::vector<Sample> samples = {{0.0f, 0.5f},
                                         {-0.3333f, 0.123456f},
                                         {0.9999f, -1.0f},
                                         {1.5f, -1.5f},
                                         {std::nanf(""), 2e9f}};
    std::vector<std::uint8_t> bytes(samples.size() * BytesPerFrame(format));
    ConvertToInterleaved(format, samples.data(), samples.size(), bytes.data());
    std::vector<Sample> back(samples.size());
    ConvertInterleaved(format, bytes.data(), samples.size(), back.data());

    // For Int32 and Float32 the limit is the precision of the float, not the step of the format,
    // hence the small fixed figure.
    const float step = format == SampleFormat::Int16   ? 1.0f / 32768
                       : format == SampleFormat::Int24 ? 1.0f / 8388608
                                                       : 1e-7f;
    // The largest integer read back (2^31 - 1 rounds to 1.0 as a float).
    const float highest = format == SampleFormat::Int16   ? 32767.0f / 32768
                          : format == SampleFormat::Int24 ? 8388607.0f / 8388608
                                                          : 1.0f;
    for (std::size_t n = 0; n < 3; ++n) {
        // Half a step demands rounding to nearest. As Int16, -0.3333 scales to -10921.57: rounded
        // to -10922 it is 0.43 of a step off, whereas cutting off the fraction would miss by 0.57
        // and fail.
        EXPECT_NEAR(back[n].real(), samples[n].real(), step / 2 + 1e-7f) << n;
        EXPECT_NEAR(back[n].imag(), samples[n].imag(), step / 2 + 1e-7f) << n;
    }
    if (format == SampleFormat::Float32) {
        EXPECT_EQ(back[3], samples[3]);  // float keeps what is beyond full scale
        // NaN compares unequal even to itself, so equality cannot be used.
        EXPECT_TRUE(std::isnan(back[4].real()));
    } else {
        EXPECT_EQ(back[3], Sample(highest, -1.0f));
        // NaN has to become silence and 2e9 the highest value. Casting either straight to a 32-bit
        // integer is undefined in C++, so the encoder must deal with both before it casts.
        EXPECT_EQ(back[4], Sample(0.0f, highest));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip,
                         ::testing::Values(SampleFormat::Int16, SampleFormat::Int24,
                                           SampleFormat::Int32, SampleFormat::Float32));

}  // namespace
}  // namespace quendal::dsp

// The I/Q WAV header reader on any bytes: either a reason, or a layout whose
// samples lie inside the input right after a "data" chunk header, and convert,
// with a centre frequency (of an 'auxi' chunk) only where the chunk can hold it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/WavIq.hpp"

namespace {

// Checks the header reader's answer in stages: the verdict against the reason, then the format,
// the centre frequency and the bounds, and only then the conversion of the samples. Each stage
// relies on the ones before it, and Fail prints the layout and aborts at the first broken rule.
[[noreturn]] void Fail(const char* what, const quendal::dsp::WavIqLayout& layout) {
    std::fprintf(stderr, "%s: rate %d, format %d, data at %llu, %llu frames\n", what,
                 layout.sampleRate, static_cast<int>(layout.format),
                 static_cast<unsigned long long>(layout.dataOffset),
                 static_cast<unsigned long long>(layout.frames));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quendal::dsp;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    WavIqLayout layout;
    std::string reason;
    const bool ok = ReadWavIqHeader(in, size, layout, reason);
    // Exactly one of the two must hold: success, or a reason that is not empty.
    if (ok != reason.empty()) {
        Fail(ok ? "accepted with a reason" : "refused without a reason", layout);
    }
    if (!ok) {
        return 0;
    }
    if (layout.format == SampleFormat::Int32) {
        Fail("32-bit integers accepted", layout);
    }
    if (layout.centreHz &&
        (*layout.centreHz <= 0 || *layout.centreHz > 0xFFFFFFFFLL ||
         std::string_view(reinterpret_cast<const char*>(data), size).find("auxi") ==
             std::string_view::npos)) {
        Fail("centre frequency from nowhere", layout);
    }
    const std::size_t frameBytes = BytesPerFrame(layout.format);
    // The order matters: an offset of at least 44 allows looking 8 bytes back, and one within the
    // input keeps the subtraction from wrapping. Dividing avoids an overflow in frames times
    // bytes: 52 bytes with data at 44 and 4-byte frames allow 2 frames.
    if (layout.sampleRate <= 0 || layout.frames == 0 || layout.dataOffset < 44 ||
        layout.dataOffset > size || layout.frames > (size - layout.dataOffset) / frameBytes ||
        std::memcmp(data + layout.dataOffset - 8, "data", 4) != 0) {
        Fail("layout outside the input", layout);
    }
    // Allocated after the bounds check, so the input's size limits the frame count.
    std::vector<Sample> samples(layout.frames);
    ConvertInterleaved(layout.format, data + layout.dataOffset, layout.frames, samples.data());
    if (layout.format != SampleFormat::Float32) {
        for (const Sample s : samples) {
            // Written as a negation so that a NaN, which fails every comparison, is caught as
            // well.
            if (!(std::abs(s.real()) <= 1.0f && std::abs(s.imag()) <= 1.0f)) {
                Fail("integer sample beyond full scale", layout);
            }
        }
    }
    return 0;
}

// The per-block work of the receiver's DSP allocates nothing: everything is
// made when the objects are. This binary counts operator new while a block
// runs (CountedAllocations).
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CountedAllocations.hpp"
#include "dsp/IqCorrector.hpp"
#include "dsp/SampleFormat.hpp"
#include "dsp/SpectrumAnalyzer.hpp"
#include "dsp/SyntheticBand.hpp"
#include "dsp/WavIq.hpp"
#include "dsp/ZoomSpectrum.hpp"

namespace quendal::dsp {
namespace {

namespace fs = std::filesystem;

constexpr double kRate = 192000;
constexpr std::size_t kBlock = 1920;

// Runs `blocks` once outside the count (first-use buffers of the C library),
// then counts a second run.
template <typename Blocks>
std::size_t AllocationsIn(Blocks&& blocks) {
    blocks();
    const testing::CountedAllocations counted;
    blocks();
    return counted.Count();
}

TEST(DspAllocations, ZoomedSpectra) {
    SyntheticBand band(kRate);
    ZoomSpectrum zoom(kRate, 192, 12000.0, 1024, kBlock, 30);
    std::vector<Sample> block(kBlock);
    std::size_t spectra = 0;
    const std::size_t allocations = AllocationsIn([&] {
        for (std::size_t n = 0; n < 100; ++n) {
            band.Render(block.data(), block.size());
            zoom.Feed(block.data(), block.size(), [&](std::span<const float>) { ++spectra; });
        }
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(spectra, 0u);
}

TEST(DspAllocations, SimulatedBandCorrectionAndSpectra) {
    SyntheticBand band(kRate);
    band.SetImperfections({{0.01f, 0.02f}, {1.1f, 3.0f}, true});
    IqCorrector corrector(kRate);
    corrector.SetSwap(true);
    SpectrumAnalyzer analyzer;
    analyzer.SetHop(SpectrumAnalyzer::HopFor(kRate, 30));
    analyzer.SetAveraging(0.3f);
    std::vector<Sample> block(kBlock);
    std::size_t spectra = 0;
    // Two seconds: melody notes change, the beacons key, spectra are made in
    // every balance mode.
    const std::size_t allocations = AllocationsIn([&] {
        for (std::size_t n = 0; n < 200; ++n) {
            band.SetTunedKilohertz(6063 + static_cast<double>(n));
            corrector.SetBalanceMode(static_cast<BalanceMode>(n % 3));
            band.Render(block.data(), block.size());
            corrector.Process(block.data(), block.size());
            analyzer.Feed(block.data(), block.size(), [&](std::span<const float>) { ++spectra; });
        }
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(spectra, 120u);
}

TEST(DspAllocations, Conversions) {
    std::vector<unsigned char> bytes(kBlock * 8);
    std::vector<Sample> block(kBlock, Sample{0.5f, -0.25f});
    for (const SampleFormat format :
         {SampleFormat::Int16, SampleFormat::Int24, SampleFormat::Int32, SampleFormat::Float32}) {
        EXPECT_EQ(AllocationsIn([&] {
                      ConvertToInterleaved(format, block.data(), kBlock, bytes.data());
                      ConvertInterleaved(format, bytes.data(), kBlock, block.data());
                  }),
                  0u);
    }
}

TEST(DspAllocations, RecordingAndReplay) {
    std::string folder = (fs::temp_directory_path() / "quendal-alloc-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const fs::path path = fs::path(folder) / "rec.wav";
    std::string error;
    std::vector<Sample> block(kBlock, Sample{0.5f, -0.25f});
    // Without and with an 'auxi' chunk in the header; the second is replayed.
    for (const std::optional<std::int64_t> centre : {std::optional<std::int64_t>(), {7'100'000}}) {
        std::error_code ignored;
        fs::remove(path, ignored);
        WavIqWriter writer;
        ASSERT_TRUE(writer.Open(path, 48000, SampleFormat::Float32, error, centre)) << error;
        // Well over a second each time: the header is brought up to date too.
        EXPECT_EQ(AllocationsIn([&] {
                      for (int n = 0; n < 40; ++n) {
                          writer.Write(block.data(), block.size(), error);
                      }
                  }),
                  0u);
        ASSERT_TRUE(writer.Close(error)) << error;
    }
    WavIqReader reader;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    bool ok = true;
    // Through the end of the file and round again.
    EXPECT_EQ(AllocationsIn([&] {
                  for (int n = 0; n < 100; ++n) {
                      ok = reader.Read(block.data(), block.size(), error) && ok;
                  }
              }),
              0u);
    EXPECT_TRUE(ok) << error;
    reader.Close();
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quendal::dsp

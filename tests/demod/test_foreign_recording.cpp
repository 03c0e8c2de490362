// A recording made by another program, replayed: the reader finds its centre
// (from the auxi chunk or the name) and the demodulator gives each station's tone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DemodSignals.hpp"
#include "ForeignRecording.hpp"
#include "TempFolder.hpp"
#include "dsp/Demodulator.hpp"
#include "dsp/WavIq.hpp"

namespace quendal::dsp {
namespace {

using testing::Demodulate;
using testing::ForeignFormat;
using testing::ForeignRecordingOptions;
using testing::ForeignStation;
using testing::Spectrum;
using testing::WriteForeignRecording;

// The spectrum's start and length further down are counted in samples at this rate: 24000 is half
// a second and 48000 one second, so they must change with it.
constexpr double kOutputRate = 48000;
// Serves both as the pitch set on the demodulator and as the tone expected back from a CW station.
constexpr double kCwPitchHz = 700;

// One recording to write and what must be read back from it. The name becomes the test's suffix,
// so it must be unique and made of letters, digits or underscores.
struct ForeignCase {
    const char* name;
    ForeignRecordingOptions options;
    // Part of the input, not just a label: without an auxi chunk it is the only place the centre
    // can come from.
    const char* fileName;
    std::int64_t expectedCentreHz;  // from the auxi chunk, or the name without one
};

class ForeignRecordingReplay : public ::testing::TestWithParam<ForeignCase> {};

// Writes the recording, checks what the reader reports about it, then reads the samples once and
// demodulates them separately for each station.
TEST_P(ForeignRecordingReplay, EachStationGivesItsTone) {
    const ForeignCase& c = GetParam();
    // Declared before the reader, so it is destroyed after it.
    quendal::testing::TempFolder folder;
    const std::filesystem::path path = folder.path / c.fileName;
    const std::vector<ForeignStation> stations = WriteForeignRecording(path, c.options);
    // Guards the loop below, which would pass without checking anything if the list were empty.
    ASSERT_EQ(stations.size(), 4u);

    WavIqReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    EXPECT_EQ(reader.SampleRate(), c.options.sampleRate);
    EXPECT_EQ(reader.Layout().format, c.options.format == ForeignFormat::Int16
                                          ? SampleFormat::Int16
                                          : SampleFormat::Float32);
    // The layout carries the chunk's centre alone: with no auxi chunk it stays empty even when the
    // file name states a frequency. Falling back on the name is left to RecordingCentreHz, checked
    // next.
    EXPECT_EQ(reader.Layout().centreHz,
              c.options.auxi ? std::optional<std::int64_t>(c.options.centreHz) : std::nullopt);
    EXPECT_EQ(RecordingCentreHz(reader.Layout(), path), c.expectedCentreHz);
    EXPECT_EQ(reader.Frames(),
              static_cast<std::uint64_t>(c.options.seconds * c.options.sampleRate));
    // An empty result means the receiver accepts this rate.
    EXPECT_EQ(ReceiverRateRefusal(reader.SampleRate()), std::nullopt);

    std::vector<Sample> iq(reader.Frames());
    ASSERT_TRUE(reader.Read(iq.data(), iq.size(), error)) << error;
    for (const ForeignStation& station : stations) {
        SCOPED_TRACE(std::string(ModeName(station.mode)) + " at " +
                     std::to_string(station.offsetHz) + " Hz");
        // The cast drops any fraction of a hertz, so this holds for offsets in whole hertz.
        EXPECT_EQ(station.frequencyHz,
                  c.options.centreHz + static_cast<std::int64_t>(station.offsetHz));
        // A new demodulator for each station, so no filter or gain state carries over from the one
        // before.
        Demodulator demodulator(reader.SampleRate(), kOutputRate);
        DemodSettings settings;
        settings.mode = station.mode;
        settings.channelOffsetHz = station.offsetHz;
        settings.cwPitchHz = kCwPitchHz;
        settings.volume = 1.0f;
        demodulator.Apply(settings);
        // The spectrum needs 24000 + 48000 = 72000 output samples, so a recording must last at
        // least 1.5 s; one of 2.0 s gives about 96000.
        const std::vector<float> audio = Demodulate(demodulator, iq);
        // After half a second of settling, one second (1 Hz bins).
        const Spectrum spectrum(audio, 24000, 48000, kOutputRate);
        // A CW carrier is heard at the chosen pitch, whatever toneHz says.
        const double tone = station.mode == DemodMode::CW ? kCwPitchHz : station.toneHz;
        // Half of a 1 Hz bin either way.
        EXPECT_NEAR(spectrum.PeakHz(), tone, 0.5);
        EXPECT_GE(spectrum.ToneOverRestDb(tone), 30.0);
    }
}

// The second case sets the two sources against each other: its name says 6063000 Hz and its chunk
// 15440000, and the chunk must win. The first has no frequency in its name, so only the chunk can
// supply it. The last two have no chunk and give the centre in different units: 6063kHz must
// become 6063000 and 7.1MHz 7100000.
INSTANTIATE_TEST_SUITE_P(Programs, ForeignRecordingReplay,
                         ::testing::Values(ForeignCase{"Pcm16At96kHzWithAuxi",
                                                       {.sampleRate = 96000,
                                                        .format = ForeignFormat::Int16,
                                                        .centreHz = 7'100'000},
                                                       "take1.wav",
                                                       7'100'000},
                                           ForeignCase{"FloatAt192kHzWithAuxi",
                                                       {.sampleRate = 192000,
                                                        .format = ForeignFormat::Float32,
                                                        .centreHz = 15'440'000,
                                                        .seconds = 2.0},
                                                       "SDRSharp_20261215_101500Z_6063000Hz_IQ.wav",
                                                       15'440'000},
                                           ForeignCase{"Pcm16At192kHzNamedOnly",
                                                       {.sampleRate = 192000,
                                                        .format = ForeignFormat::Int16,
                                                        .centreHz = 6'063'000,
                                                        .auxi = false,
                                                        .seconds = 2.0},
                                                       "HDSDR_20261215_101500Z_6063kHz_RF.wav",
                                                       6'063'000},
                                           ForeignCase{"FloatAt96kHzNamedOnly",
                                                       {.sampleRate = 96000,
                                                        .format = ForeignFormat::Float32,
                                                        .centreHz = 7'100'000,
                                                        .auxi = false},
                                                       "rec_7.1MHz.wav",
                                                       7'100'000}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quendal::dsp

/*
 * Writes I/Q WAV files and reads them back in a temporary folder, and feeds the reader hand-built
 * files that it must accept or refuse with an exact message. Tests on real files share one
 * fixture, which owns the folder and supplies known samples; good and bad files come from the
 * WavBytes helpers, so a wrong header cannot cancel out between writer and reader. Two tests give
 * the header parser an in-memory stream instead, where the file size is passed separately. The
 * last part covers recording file names and the frequency read back from them. Most error texts
 * are compared whole, so a change of wording in the reader or writer has to be made here too.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DspTesting.hpp"
#include "HostilePaths.hpp"
#include "SmallDisk.hpp"
#include "WavBytes.hpp"
#include "dsp/IqFileName.hpp"
#include "dsp/WavIq.hpp"

namespace quendal::dsp {
namespace {

namespace fs = std::filesystem;
using testing::Chunk;
using testing::FormatBody;
using testing::FormatSpec;
using testing::Le32;
using testing::Riff;
using testing::WavFile;

// Gives each test a new folder of its own, so fixed names such as "rec.wav" cannot collide between
// tests, even when several test processes run at once.
class WavFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quendal-wav-XXXXXX").string();
        // mkdtemp replaces the six X's in place, which is why the pattern is a mutable string and
        // holds the real folder name afterwards. If it fails, the fatal assertion in SetUp keeps
        // the test body from running and dir_ stays empty.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The error_code overload does not throw on a file system error, so a failed clean-up
        // cannot turn a passed test into a failed one.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path Put(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        // The stream is a temporary, destroyed at the end of this statement, so the bytes are
        // flushed and the file is closed before the path is returned. Binary mode keeps every byte
        // as it was given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::string Contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        // istreambuf_iterator takes raw characters and skips no white space, which a byte
        // comparison needs. A file that cannot be opened yields an empty string.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Distinct, exactly representable values in every format.
    static std::vector<Sample> Ramp(std::size_t count) {
        // Both parts are multiples of 1/2048, which is 16 steps of a 16-bit sample at a scale of
        // 32768, so no conversion rounds and tests can compare with ==. The periods 1000 and 777
        // have no common factor, so a pair of values recurs only after 777000 samples and a
        // shifted or repeated block shows up.
        std::vector<Sample> samples(count);
        for (std::size_t n = 0; n < count; ++n) {
            samples[n] = {static_cast<float>(n % 1000) / 1024.0f - 0.5f,
                          0.25f - static_cast<float>(n % 777) / 2048.0f};
        }
        return samples;
    }

    fs::path dir_;
};

struct RoundTripCase {
    SampleFormat format;
    int rate;
    // Bytes before the first sample. 44 is 12 for RIFF and WAVE, 24 for the format chunk with its
    // header and 8 for the data chunk's header; the float case expects 14 more.
    std::size_t headerBytes;
};

// WavFiles already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base. The other parameterized fixtures here are built
// the same way.
class WavRoundTrip : public WavFiles, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(WavRoundTrip, ReadsBackWhatWasRecorded) {
    const RoundTripCase& c = GetParam();
    const auto samples = Ramp(10007);
    const fs::path path = dir_ / "rec.wav";
    std::string error;
    {
        WavIqWriter writer;
        ASSERT_TRUE(writer.Open(path, c.rate, c.format, error)) << error;
        ASSERT_TRUE(writer.Write(samples.data(), 5000, error)) << error;
        // The second write has a different length, 5007 frames after 5000, and must carry on
        // exactly where the first stopped.
        ASSERT_TRUE(writer.Write(samples.data() + 5000, samples.size() - 5000, error)) << error;
        EXPECT_EQ(writer.FramesWritten(), samples.size());
        ASSERT_TRUE(writer.Close(error)) << error;
    }
    // For 16 bits this is 44 + 10007 * 4 = 40072 bytes. Frames of 4, 6 or 8 bytes make an even
    // data size, so no pad byte enters the sum.
    EXPECT_EQ(fs::file_size(path), c.headerBytes + samples.size() * BytesPerFrame(c.format));

    WavIqReader reader;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    EXPECT_EQ(reader.SampleRate(), c.rate);
    EXPECT_EQ(reader.Layout().format, c.format);
    EXPECT_EQ(reader.Layout().dataOffset, c.headerBytes);
    EXPECT_EQ(reader.Frames(), samples.size());
    std::vector<Sample> back(samples.size());
    ASSERT_TRUE(reader.Read(back.data(), back.size(), error)) << error;
    // Exact equality of floats is intended: the ramp's values survive each of the three formats
    // without rounding.
    EXPECT_EQ(back, samples);
}

INSTANTIATE_TEST_SUITE_P(Formats, WavRoundTrip,
                         ::testing::Values(RoundTripCase{SampleFormat::Int16, 96000, 44},
                                           RoundTripCase{SampleFormat::Int24, 48000, 44},
                                           RoundTripCase{SampleFormat::Float32, 192000, 58}));

TEST_F(WavFiles, SixteenBitHeaderIsTheCanonicalOne) {
    const fs::path path = dir_ / "rec.wav";
    std::string error;
    WavIqWriter writer;
    ASSERT_TRUE(writer.Open(path, 96000, SampleFormat::Int16, error)) << error;
    // 0.5 becomes 0x4000 and -0.5 becomes 0xC000, stored low byte first as 00 40 00 C0.
    const std::vector<Sample> samples(3, Sample{0.5f, -0.5f});
    ASSERT_TRUE(writer.Write(samples.data(), samples.size(), error));
    ASSERT_TRUE(writer.Close(error)) << error;
    // The expected file is built without the writer, so the whole header is pinned, sizes
    // included: 12 data bytes, a RIFF size of 48 and 56 bytes in all. The lengths given to
    // std::string are needed because the literals begin with a zero byte, where a plain C string
    // would end.
    const std::string expected =
        Riff(Chunk("fmt ", FormatBody({.rate = 96000})) +
             Chunk("data", std::string("\x00\x40\x00\xC0", 4) + std::string("\x00\x40\x00\xC0", 4) +
                               std::string("\x00\x40\x00\xC0", 4)));
    EXPECT_EQ(Contents(path), expected);
}

TEST_F(WavFiles, ReplayLoopsAtTheEnd) {
    const fs::path path = dir_ / "loop.wav";
    const auto samples = Ramp(1000);
    std::string error;
    {
        WavIqWriter writer;
        ASSERT_TRUE(writer.Open(path, 48000, SampleFormat::Float32, error));
        ASSERT_TRUE(writer.Write(samples.data(), samples.size(), error));
    }  // closed by the destructor
    WavIqReader reader;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    // 333 does not divide 1000, so the end of the file falls inside a block. The read starting at
    // frame 999 takes one sample from the end and the other 332 from the beginning.
    std::vector<Sample> block(333);
    for (std::size_t at = 0; at < 2500; at += block.size()) {
        ASSERT_TRUE(reader.Read(block.data(), block.size(), error)) << error;
        for (std::size_t n = 0; n < block.size(); ++n) {
            ASSERT_EQ(block[n], samples[(at + n) % 1000]) << "sample " << at + n;
        }
    }
    // The loop makes eight reads, the last at 2331, so 2664 frames were delivered and the position
    // is 664 in the third pass.
    EXPECT_EQ(reader.Position(), 2664u % 1000);
}

struct AcceptedCase {
    const char* name;
    std::string bytes;
    int rate;
    SampleFormat format;
    // Whole frames the reader must report, which can differ from what the data chunk's size field
    // says.
    std::uint64_t frames;
};

class WavAccepted : public WavFiles, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(WavAccepted, Layout) {
    const AcceptedCase& c = GetParam();
    WavIqReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(Put("ok.wav", c.bytes), error)) << error;
    EXPECT_EQ(reader.SampleRate(), c.rate);
    EXPECT_EQ(reader.Layout().format, c.format);
    EXPECT_EQ(reader.Frames(), c.frames);
}

// Float samples of 32 bits in two channels, 8 bytes a frame, so the 16 data bytes of the case that
// uses it are 2 frames.
const std::string kFloatFormat = FormatBody({.tag = 3, .rate = 192000, .bits = 32});

// In the last three cases only the format chunk is inside Riff(), so the RIFF size says 28 and
// stops short of the data; the reader has to accept that and go by the real end of the file. There
// 40 bytes at 4 a frame give 10 frames, and 42 bytes also give 10, with 2 bytes left over.
INSTANTIATE_TEST_SUITE_P(
    Variants, WavAccepted,
    ::testing::Values(
        AcceptedCase{"Pcm16", WavFile({}, 10), 48000, SampleFormat::Int16, 10},
        AcceptedCase{"ExtensiblePcm24", WavFile({.rate = 96000, .bits = 24, .extensible = true}, 7),
                     96000, SampleFormat::Int24, 7},
        AcceptedCase{"ExtensibleFloat",
                     WavFile({.tag = 3, .rate = 192000, .bits = 32, .extensible = true}, 3), 192000,
                     SampleFormat::Float32, 3},
        AcceptedCase{"OtherChunksAroundWithPadBytes",
                     Riff(Chunk("LIST", std::string(13, 'x')) + Chunk("fmt ", kFloatFormat) +
                          Chunk("fact", Le32(2)) + Chunk("data", std::string(16, '\0')) +
                          Chunk("LIST", "tail")),
                     192000, SampleFormat::Float32, 2},
        // A recording never finished: the data size is still 0 (or unknown).
        AcceptedCase{"DataSizeZero",
                     Riff(Chunk("fmt ", FormatBody({}))) + "data" + Le32(0) + std::string(40, '\0'),
                     48000, SampleFormat::Int16, 10},
        AcceptedCase{
            "DataSizeUnknown",
            Riff(Chunk("fmt ", FormatBody({}))) + "data" + Le32(0xFFFFFFFF) + std::string(40, '\0'),
            48000, SampleFormat::Int16, 10},
        // Cut short: the whole frames that are there, the partial one dropped.
        AcceptedCase{
            "DataBeyondTheEnd",
            Riff(Chunk("fmt ", FormatBody({}))) + "data" + Le32(4000) + std::string(42, '\0'),
            48000, SampleFormat::Int16, 10}),
    [](const auto& info) { return info.param.name; });

struct RejectedCase {
    const char* name;
    std::string bytes;
    // Only the end of the message; the test puts the path and the common wording in front of it.
    std::string reason;
};

class WavRejected : public WavFiles, public ::testing::WithParamInterface<RejectedCase> {};

TEST_P(WavRejected, WithTheReason) {
    const RejectedCase& c = GetParam();
    const fs::path path = Put("bad.wav", c.bytes);
    WavIqReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(path, error));
    // A refused file must not leave the reader half open.
    EXPECT_FALSE(reader.IsOpen());
    std::string expected = "\"";
    expected += path.string() + "\" is not an I/Q WAV file: " + c.reason;
    EXPECT_EQ(error, expected);
}

// 24 bytes: 8 of chunk header and 16 of format. With the 12 bytes of RIFF header a file of this
// alone has 36, so cutting it to 30 leaves 10 of the 16 format bytes.
const std::string kFmt = Chunk("fmt ", FormatBody({}));
// Starts in mid-sentence because each case puts its own number of bits in front.
const char* const kWrongWidth =
    "-bit integers; I/Q WAV needs 16-bit or 24-bit integers or 32-bit floats";

// Each file is bent in one respect, so its message shows which check refused it. Neighbouring
// cases mark the borders between messages: an empty file is not RIFF, while the four bytes "RIFF"
// alone count as truncated; a format chunk after the data gives a different reason from none at
// all; three data bytes are less than one 4-byte frame and count as no samples.
INSTANTIATE_TEST_SUITE_P(
    Files, WavRejected,
    ::testing::Values(
        RejectedCase{"Empty", "", "it is not a RIFF/WAVE file"},
        RejectedCase{"Text", "Hello, this is not audio at all.\n", "it is not a RIFF/WAVE file"},
        RejectedCase{"RiffButNotWave", "RIFF" + Le32(4) + "AVI ", "it is not a RIFF/WAVE file"},
        RejectedCase{"Rf64", "RF64" + Le32(0xFFFFFFFF) + "WAVE",
                     "it is an RF64 file (WAV beyond 4 GiB), which is not supported"},
        RejectedCase{"OnlyRiff", "RIFF", "its header ends early (the file is truncated)"},
        RejectedCase{"CutInTheFormatChunk", Riff(kFmt).substr(0, 30),
                     "its header ends early (the file is truncated)"},
        RejectedCase{"CutInAChunkHeader", Riff(kFmt) + "da",
                     "its header ends early (the file is truncated)"},
        RejectedCase{"Mono", WavFile({.channels = 1}, 10),
                     "it has 1 channel (mono); I/Q needs 2, left I and right Q"},
        RejectedCase{"SixChannels", WavFile({.channels = 6}, 10),
                     "it has 6 channels; I/Q needs 2, left I and right Q"},
        RejectedCase{"EightBit", WavFile({.bits = 8}, 10),
                     std::string("its samples are 8") + kWrongWidth},
        RejectedCase{"ThirtyTwoBitIntegers", WavFile({.bits = 32}, 10),
                     std::string("its samples are 32") + kWrongWidth},
        RejectedCase{"SixtyFourBitFloats", WavFile({.tag = 3, .bits = 64}, 10),
                     "its samples are 64-bit floats; I/Q WAV needs 16-bit or 24-bit integers or "
                     "32-bit floats"},
        RejectedCase{"MuLaw", WavFile({.tag = 7, .bits = 8}, 10),
                     "its samples are mu-law, not PCM or IEEE float"},
        RejectedCase{"UnknownTag", WavFile({.tag = 0x1234}, 10),
                     "its samples are format tag 0x1234, not PCM or IEEE float"},
        RejectedCase{"TwentyInTwentyFour",
                     WavFile({.bits = 24, .extensible = true, .validBits = 20}, 4),
                     "its samples are 20-bit values in 24-bit containers; I/Q WAV needs 16-bit or "
                     "24-bit integers or 32-bit floats"},
        RejectedCase{"UnknownSubformat", WavFile({.extensible = true, .knownGuid = false}, 4),
                     "its extensible format names an unknown kind of sample"},
        RejectedCase{"ShortFormatChunk", Riff(Chunk("fmt ", std::string(14, '\0'))),
                     "its format chunk is too short (14 bytes)"},
        RejectedCase{"WrongBlockAlign", WavFile({.blockAlign = 2}, 10),
                     "its format chunk contradicts itself (2 bytes per frame for 2 channels of 16 "
                     "bits)"},
        RejectedCase{"RateZero", WavFile({.rate = 0}, 10), "its sample rate is 0 Hz"},
        RejectedCase{"DataBeforeFormat", Riff(Chunk("data", std::string(8, '\0')) + kFmt),
                     "it has no format chunk before its samples"},
        RejectedCase{"NoFormat", Riff(Chunk("LIST", "abcd")), "it has no format chunk"},
        RejectedCase{"NoData", Riff(kFmt), "it has no data chunk"},
        RejectedCase{"NoWholeFrame", Riff(kFmt + Chunk("data", "abc")), "it holds no samples"}),
    [](const auto& info) { return info.param.name; });

TEST_F(WavFiles, MissingFileOrAFolderCannotBeOpened) {
    WavIqReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(dir_ / "missing.wav", error));
    EXPECT_EQ(error,
              "Cannot open \"" + (dir_ / "missing.wav").string() + "\": No such file or directory");
    // The same reader and error string are used again after the first failure. The whole-string
    // comparison below shows that the new message replaces the old one and is not appended to it.
    EXPECT_FALSE(reader.Open(dir_, error));
    EXPECT_EQ(error, "Cannot open \"" + dir_.string() + "\": Is a directory");
}

// Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never comes to
// an end, so either could hang a reader that did not look at the kind of file first.
TEST(WavIqReaderPaths, OnlyARegularFileIsOpenedAndNothingWaits) {
    const quendal::testing::HostilePaths paths;
    const std::string notRegular = "not a regular file";
    const struct {
        const char* name;
        fs::path path;
        std::string reason;
    } cases[] = {
        {"a FIFO without a writer", paths.Fifo(), notRegular},
        {"a link to /dev/zero", paths.EndlessDevice(), notRegular},
        {"a folder", paths.Folder(), "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WavIqReader reader;
        std::string error;
        // Starts as true so that only an Open that has run and returned false can satisfy the
        // check below.
        bool opened = true;
        EXPECT_TRUE(paths.FinishesInTime([&] { opened = reader.Open(c.path, error); }));
        EXPECT_FALSE(opened);
        EXPECT_EQ(error, "Cannot open \"" + c.path.string() + "\": " + c.reason);
        EXPECT_FALSE(reader.IsOpen());
    }
}

TEST(WavIqHeader, OnlySoManyChunksMayComeBeforeTheSamples) {
    const std::string fmt = Chunk("fmt ", FormatBody({}));
    const std::string data = Chunk("data", std::string(8, '\0'));
    // The two counts lie on either side of the limit. With 64 as the limit, 62 others plus the
    // format make 63 chunks before the data, which is accepted; 63 others make 64, which is
    // refused.
    for (const int others : {kMaxChunksBeforeData - 2, kMaxChunksBeforeData - 1}) {
        std::string chunks = fmt;
        for (int n = 0; n < others; ++n) {
            // An empty chunk is just its 8-byte header, so the files stay small and only the
            // number of chunks matters.
            chunks += Chunk("LIST", "");
        }
        const std::string file = Riff(chunks + data);
        std::istringstream in(file);
        WavIqLayout layout;
        std::string reason;
        const bool ok = ReadWavIqHeader(in, file.size(), layout, reason);
        // The format and the other chunks before the data, the data among them.
        EXPECT_EQ(ok, others + 1 < kMaxChunksBeforeData) << others << ": " << reason;
        if (!ok) {
            // The number is spelled out here, so changing kMaxChunksBeforeData means changing this
            // text as well.
            EXPECT_EQ(reason, "its header has more than 64 chunks before the samples");
        }
    }
}

TEST_F(WavFiles, AChunkSizeBeyondTheFileIsRefusedWithoutReadingOn) {
    // A chunk that claims 4 GiB in a file of a few bytes, then a good format and data.
    const std::string file = Riff(Chunk("LIST", "") + Chunk("fmt ", FormatBody({})) +
                                  Chunk("data", std::string(8, '\0')));
    std::string bent = file;
    // Offset 16 is the size field of the LIST chunk: 12 bytes of RIFF header, then the 4-byte id.
    // Its body would start at 20, and 20 + 0xFFFFFFF0 wraps to 4 in 32 bits, a place inside the
    // file, so the size test needs wider arithmetic.
    bent.replace(16, 4, Le32(0xFFFFFFF0));
    const fs::path path = Put("bent.wav", bent);
    WavIqReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(path, error));
    EXPECT_EQ(error,
              "\"" + path.string() +
                  "\" is not an I/Q WAV file: its header ends early (the file is truncated)");
}

TEST_F(WavFiles, FileShrinkingUnderTheReaderGivesSilenceAndAMessage) {
    const fs::path path = Put("shrinks.wav", WavFile({}, 1000));
    WavIqReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    // The reader is already open and has counted 1000 frames; the file now ends after its 44-byte
    // header and 400 frames. The 600 frames asked for lie within the counted length, so this is a
    // failure and not the loop back to the start.
    fs::resize_file(path, 44 + 4 * 400);
    // The 9.0 filler reveals any element that Read leaves untouched. After the failure the whole
    // block must be zero, so that stale samples are never played.
    std::vector<Sample> block(600, Sample{9.0f, 9.0f});
    EXPECT_FALSE(reader.Read(block.data(), block.size(), error));
    EXPECT_EQ(error, "Reading \"" + path.string() +
                         "\" failed at frame 400 of 1000: the file is shorter than it was or "
                         "cannot be read");
    EXPECT_EQ(std::count(block.begin(), block.end(), Sample{}), 600);
}

TEST_F(WavFiles, RecordingIsReadableWhileItRuns) {
    // The header follows about once a second (8000 frames at 8 kHz).
    const fs::path path = dir_ / "running.wav";
    // Twelve writes of 1000 frames pass the 8000-frame mark once, and the next mark at 16000 is
    // not reached. The header on disk is therefore 4000 frames behind the writer when the reader
    // opens the file.
    const auto samples = Ramp(12000);
    std::string error;
    WavIqWriter writer;
    ASSERT_TRUE(writer.Open(path, 8000, SampleFormat::Int16, error));
    for (std::size_t at = 0; at < samples.size(); at += 1000) {
        ASSERT_TRUE(writer.Write(samples.data() + at, 1000, error)) << error;
    }
    WavIqReader reader;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    // The reader goes by the size in the header here, although more samples have been written by
    // now.
    EXPECT_EQ(reader.Frames(), 8000u);
    ASSERT_TRUE(writer.Close(error)) << error;
    // Open is called on a reader that is still open and has to take up the file afresh; closing
    // the writer has brought the header to the final count.
    ASSERT_TRUE(reader.Open(path, error)) << error;
    EXPECT_EQ(reader.Frames(), 12000u);
}

TEST_F(WavFiles, RecordingNeverReplacesAFile) {
    const fs::path path = Put("there.wav", "precious");
    WavIqWriter writer;
    std::string error;
    EXPECT_FALSE(writer.Open(path, 48000, SampleFormat::Int16, error));
    EXPECT_EQ(error, "Cannot create \"" + path.string() + "\": File exists");
    // The refusal must come before anything is truncated, so the old contents are compared as well
    // as the message.
    EXPECT_EQ(Contents(path), "precious");

    EXPECT_FALSE(writer.Open(dir_ / "no" / "such.wav", 48000, SampleFormat::Int16, error));
    EXPECT_EQ(error, "Cannot create \"" + (dir_ / "no" / "such.wav").string() +
                         "\": No such file or directory");
    // Int32 is a sample format elsewhere but not one for these files. It has to be refused before
    // the file is created, or an empty file would be left behind.
    EXPECT_FALSE(writer.Open(dir_ / "a.wav", 48000, SampleFormat::Int32, error));
    EXPECT_FALSE(fs::exists(dir_ / "a.wav"));
}

// A recording that meets a full disk says why and goes no further; what reached the disk
// stays a readable file, cut to whole frames, whose header counts exactly those.
TEST_F(WavFiles, ARecordingThatMeetsAFullDiskSaysWhyAndStaysReadable) {
    struct Case {
        SampleFormat format;
        std::optional<std::int64_t> centreHz;
        // A second of 16-bit samples is 48000 * 4 = 192000 bytes and would fit on the disk of
        // 262144, so that case fills the disk by hand. Float32 needs 384000 and Int24 288000,
        // which overflow it by themselves.
        bool fullAfterTheFirstWrite;  // else a second's samples outgrow the disk
    };
    const Case cases[] = {{SampleFormat::Int16, std::nullopt, true},
                          {SampleFormat::Float32, 6063000, false},
                          {SampleFormat::Int24, std::nullopt, false}};
    constexpr std::size_t kBlock = 1000;
    const auto samples = Ramp(48000);
    for (const Case& c : cases) {
        SCOPED_TRACE(BytesPerFrame(c.format));
        // Declared before the writer and the reader, so it is destroyed after both have let go of
        // their files on it.
        quendal::testing::SmallDisk disk(256 * 1024);
        QUENDAL_REQUIRE_SMALL_DISK(disk);
        const fs::path path = disk.Path() / "rec.wav";
        std::string error;
        WavIqWriter writer;
        ASSERT_TRUE(writer.Open(path, 48000, c.format, error, c.centreHz)) << error;
        // Lives outside the loop because it marks the block that failed: all frames before it were
        // accepted, and it equals samples.size() if no write failed.
        std::size_t at = 0;
        for (; at < samples.size(); at += kBlock) {
            if (!writer.Write(samples.data() + at, kBlock, error)) {
                break;
            }
            if (c.fullAfterTheFirstWrite && at == 0) {
                disk.Fill();
            }
        }
        ASSERT_LT(at, samples.size()) << "the disk never filled up";
        EXPECT_EQ(error, "Writing \"" + path.string() + "\" failed: No space left on device");
        const std::uint64_t frames = writer.FramesWritten();
        EXPECT_GE(frames, c.fullAfterTheFirstWrite ? kBlock : 1);
        // Part of the failing block may have reached the disk, but not all of it.
        EXPECT_LT(frames, at + kBlock);
        // Cleared so that the text found below must come from the second, repeated failure.
        error.clear();
        EXPECT_FALSE(writer.Write(samples.data(), kBlock, error)) << "nothing more is written";
        EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
        EXPECT_EQ(writer.FramesWritten(), frames);
        EXPECT_TRUE(writer.Close(error)) << "the failure was told once: " << error;

        WavIqReader reader;
        ASSERT_TRUE(reader.Open(path, error)) << error;
        EXPECT_EQ(reader.Frames(), frames);
        // A write can stop in the middle of a frame. The exact size shows that such a remainder
        // was cut off and that no stray bytes follow the last counted frame.
        EXPECT_EQ(fs::file_size(path),
                  reader.Layout().dataOffset + frames * BytesPerFrame(c.format));
        // Both sides are optional, so a recording made without a centre frequency must also read
        // back without one.
        EXPECT_EQ(reader.Layout().centreHz, c.centreHz);
        std::vector<Sample> back(static_cast<std::size_t>(frames));
        ASSERT_TRUE(reader.Read(back.data(), back.size(), error)) << error;
        // What was saved is an unbroken beginning of the input, with nothing lost or doubled at
        // the point of failure.
        EXPECT_TRUE(std::equal(back.begin(), back.end(), samples.begin()));
    }
}

TEST(WavIqHeader, AnyPrefixOfAGoodFileIsRefusedCleanly) {
    // The header parser on every truncation of a file with chunks of all kinds.
    const std::string file =
        Riff(Chunk("LIST", "abcde") + Chunk("fmt ", FormatBody({.bits = 24, .extensible = true})) +
             Chunk("data", std::string(12, '\0')));
    // The file has 94 bytes: 12 of RIFF header, 14 for LIST with its pad byte, 48 for the
    // extensible format and 20 for the data chunk. The first 6-byte frame ends at 88, so lengths 0
    // to 87 are refused and 88 to 93 accepted.
    for (std::size_t size = 0; size < file.size(); ++size) {
        std::istringstream in(file.substr(0, size));
        WavIqLayout layout;
        std::string reason;
        const bool ok = ReadWavIqHeader(in, size, layout, reason);
        // Only once a whole frame of data is there.
        EXPECT_EQ(ok, size >= file.size() - 6) << size << ": " << reason;
        // A reason is given exactly when the header is refused, so callers can rely on either
        // sign.
        EXPECT_EQ(ok, reason.empty()) << size;
    }
}

struct FileNameCase {
    // Written into the name in UTC, to the second. The case ending in 999 ms must stay at
    // 23:59:59; rounding up would move it to the next day and month.
    std::chrono::system_clock::time_point start;
    std::int64_t hertz;
    int rate;
    const char* name;
};

TEST(IqFileName, TimeFrequencyAndRate) {
    using namespace std::chrono;
    const FileNameCase cases[] = {
        {sys_days{2026y / 12 / 15} + 10h + 15min, 6063000, 96000,
         "quendal-iq_20261215T101500Z_6063000Hz_96000.wav"},
        {system_clock::time_point{}, 549000, 48000,
         "quendal-iq_19700101T000000Z_549000Hz_48000.wav"},
        {sys_days{2024y / 2 / 29} + 23h + 59min + 59s + 999ms, 15440000, 192000,
         "quendal-iq_20240229T235959Z_15440000Hz_192000.wav"},
    };
    for (const FileNameCase& c : cases) {
        EXPECT_EQ(IqFileName(c.start, c.hertz, c.rate), c.name);
        // Reads the frequency back from the name just checked, so writing and parsing are held to
        // the same pattern.
        EXPECT_EQ(FrequencyFromIqFileName(c.name), c.hertz);
    }
}

TEST(IqFileName, FrequencyFromNamesOfThisAndOtherPrograms) {
    // The number may be in Hz or kHz, so 7100kHz gives 7100000. Nothing is returned when the unit
    // runs on into another letter, when no underscore precedes the digits, when only a folder
    // carries a frequency, or when the number does not fit in 64 bits, as with the twenty nines.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"/home/op/quendal-iq_20261215T101500Z_6063000Hz_96000.wav", 6063000},
        {"HDSDR_20201231_123456Z_7100kHz_RF.wav", 7100000},
        {"SDRSharp_20201231_123456Z_14074000Hz_IQ.wav", 14074000},
        {"/recordings/6075kHz/take1.wav", std::nullopt},
        {"noise.wav", std::nullopt},
        {"x_12Hzz.wav", std::nullopt},
        {"x12Hz.wav", std::nullopt},
        {"x_99999999999999999999Hz.wav", std::nullopt},
    };
    for (const auto& [name, hertz] : cases) {
        EXPECT_EQ(FrequencyFromIqFileName(name), hertz) << name;
    }
}

}  // namespace
}  // namespace quendal::dsp

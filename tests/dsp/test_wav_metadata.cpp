// What a recording knows about itself: the centre frequency of an 'auxi' chunk
// (read and written) or of its file name, and whether sox reads what we write.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TempFolder.hpp"
#include "WavBytes.hpp"
#include "dsp/IqFileName.hpp"
#include "dsp/WavIq.hpp"

namespace quendal::dsp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::Chunk;
using testing::FormatBody;
using testing::Le16;
using testing::Le32;
using testing::Riff;

// Reads two bytes as a little-endian number. The casts to unsigned char matter where char is
// signed: a byte of 0xE8 would otherwise widen to a negative number and set all the upper bits.
// The bytes E8 03 give 0xE8 | 0x03 << 8 = 1000. at() throws past the end, so a file that is too
// short fails its test instead of reading foreign memory.
std::uint32_t Get16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes.at(at)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + 1))) << 8;
}

// Joins two 16-bit halves, low half first. 7100000 is 0x006C5660 and lies in the file as 60 56 6C
// 00: the halves are 0x5660 and 0x006C.
std::uint32_t Get32(const std::string& bytes, std::size_t at) {
    return Get16(bytes, at) | Get16(bytes, at + 2) << 16;
}

// A file that can't be opened gives an empty string, so callers check the size or let at() throw.
// Used on a file that a writer still holds open, it sees just the bytes that have left the
// writer's buffer.
std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, destroyed at the end of its statement. The bytes are therefore
// flushed and the file closed before the path is returned, and the caller can open it at once,
// even within an initialiser list.
fs::path Put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The body of an 'auxi' chunk as other programs write it: `size` bytes of
// the common 164-byte layout (cut short or padded with zeros).
std::string AuxiBody(std::uint32_t centreHz, std::size_t size = kAuxiChunkBytes,
                     std::uint32_t rate = 96000) {
    // Each time is eight 16-bit words: year, month, day of week (Sunday is 0), day, hour, minute,
    // second, millisecond. 15 December 2026 is a Tuesday, hence the 2. Two times take 32 bytes,
    // which puts the centre at offset 32 and the rate at 36.
    std::string body;
    for (std::uint32_t word : {2026u, 12u, 2u, 15u, 10u, 15u, 0u, 0u}) {  // start
        body += Le16(word);
    }
    for (std::uint32_t word : {2026u, 12u, 2u, 15u, 10u, 16u, 0u, 0u}) {  // stop
        body += Le16(word);
    }
    body += Le32(centreHz) + Le32(rate);
    // Pads first and cuts afterwards. The fields above fill 40 bytes: a size of 164 adds 124
    // zeros, while a size of 20 leaves the 40 bytes alone here and drops the second half in the
    // next line. A size of 36 ends just behind the centre, and 35 loses the centre's last byte.
    body.resize(std::max(size, body.size()), '\0');
    return body.substr(0, size);
}

// A 16-bit, 96 kHz file with `frames` frames of the byte pattern 1, 2, 3, ...
// (so that a reader that takes them for a chunk would see non-zero "fields").
std::string Frames(std::size_t frames) {
    // Four bytes a frame: two channels of 16 bits.
    std::string bytes(frames * 4, '\0');
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        // The pattern wraps at 256, so byte number 255 is the first to be zero again. Up to 63
        // frames (252 bytes) hold no zero at all.
        bytes[n] = static_cast<char>(n + 1);
    }
    return bytes;
}

// kShortThenData further down is built from this string, so this must stay above it: globals of
// one source file are initialised in the order of their definitions.
const std::string kFmt96k = Chunk("fmt ", FormatBody({.rate = 96000}));

// The 'auxi' body within a file this program wrote with a centre frequency.
struct WrittenAuxi {
    std::size_t at;  // where its body starts in the file
    std::string body;
};

// Walks the chunks one by one instead of searching for the text "auxi", which sample bytes could
// also contain. It stops at 'data', so it finds a chunk in front of the samples and none behind
// them.
std::optional<WrittenAuxi> FindAuxi(const std::string& file) {
    // The first chunk follows "RIFF", the four-byte size and "WAVE".
    std::size_t at = 12;
    // A chunk's name and size take eight bytes, and both must lie within the file before they are
    // read. This also keeps the start position given to substr() below within the string. A size
    // that claims too much just gives a shorter body.
    while (at + 8 <= file.size()) {
        const std::uint32_t size = Get32(file, at + 4);
        if (file.compare(at, 4, "auxi") == 0) {
            return WrittenAuxi{at + 8, file.substr(at + 8, size)};
        }
        if (file.compare(at, 4, "data") == 0) {
            break;
        }
        // A body of odd length is followed by a pad byte that its size does not count. A body of
        // 35 bytes moves on by 8 + 35 + 1 = 44, so the next header starts at an even offset.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// A time as the 'auxi' chunk keeps it; its day of week must be that of its date.
sys_time<milliseconds> TimeIn(const std::string& body, std::size_t at) {
    // The checks here are EXPECT and not ASSERT, because an ASSERT returns without a value and
    // does not compile in a function that returns one. A bad field is thus reported, and a time is
    // still computed from it.
    const year_month_day date{year{static_cast<int>(Get16(body, at))}, month{Get16(body, at + 2)},
                              day{Get16(body, at + 6)}};
    EXPECT_TRUE(date.ok());
    EXPECT_EQ(Get16(body, at + 4), weekday{sys_days{date}}.c_encoding());
    EXPECT_LT(Get16(body, at + 8), 24u);
    EXPECT_LT(Get16(body, at + 10), 60u);
    EXPECT_LT(Get16(body, at + 12), 60u);
    EXPECT_LT(Get16(body, at + 14), 1000u);
    // Adding the milliseconds gives the sum millisecond precision, so times from the chunk compare
    // exactly with each other and directly with the system clock.
    return sys_days{date} + hours{Get16(body, at + 8)} + minutes{Get16(body, at + 10)} +
           seconds{Get16(body, at + 12)} + milliseconds{Get16(body, at + 14)};
}

// The values are multiples of 1/2048 between -0.5 and about 0.476, so they fit 16 bits at a full
// scale of 32768 without rounding, and a file can be compared with them exactly. The two parts
// repeat after 1000 and 777 samples, so swapped channels or a shifted block show up as
// differences.
std::vector<Sample> Ramp(std::size_t count) {
    std::vector<Sample> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        samples[n] = {static_cast<float>(n % 1000) / 1024.0f - 0.5f,
                      0.25f - static_cast<float>(n % 777) / 2048.0f};
    }
    return samples;
}

// --- Writing -----------------------------------------------------------------

struct AuxiWriteCase {
    SampleFormat format;
    int rate;
    std::size_t auxiAt;  // where the chunk's header is: after 'fmt ' (and 'fact')
};

class WavAuxiWritten : public ::testing::TestWithParam<AuxiWriteCase> {};

TEST_P(WavAuxiWritten, CarriesStartStopCentreAndRateAndIsReadBack) {
    const AuxiWriteCase& c = GetParam();
    quendal::testing::TempFolder folder;
    const fs::path path = folder.path / "rec.wav";
    const auto samples = Ramp(5001);
    std::string error;
    WavIqWriter writer;
    // The chunk holds whole milliseconds, so the lower bound is rounded down as well. Otherwise an
    // opening at 10.0007 s, stored as 10.000 s, would seem to lie before it. The upper bound needs
    // no rounding, since a time that is cut short cannot pass it.
    const auto beforeOpen = floor<milliseconds>(system_clock::now());
    ASSERT_TRUE(writer.Open(path, c.rate, c.format, error, 7'100'000)) << error;
    const auto afterOpen = system_clock::now();
    ASSERT_TRUE(writer.Write(samples.data(), samples.size(), error)) << error;

    // The writer is still open here. Its header must already be in the file, but samples may still
    // be buffered, so the size is just checked for a minimum.
    const std::string open = Contents(path);
    // The 'auxi' header and body, then the eight bytes of the 'data' header. With 'auxi' at 36 the
    // samples start at 36 + 8 + 164 + 8 = 216, with 'auxi' at 50 they start at 230.
    const std::size_t headerBytes = c.auxiAt + 8 + kAuxiChunkBytes + 8;
    ASSERT_GE(open.size(), headerBytes);
    EXPECT_EQ(open.compare(c.auxiAt, 4, "auxi"), 0);
    EXPECT_EQ(Get32(open, c.auxiAt + 4), kAuxiChunkBytes);
    EXPECT_EQ(open.compare(headerBytes - 8, 4, "data"), 0);
    const std::string body = open.substr(c.auxiAt + 8, kAuxiChunkBytes);
    const auto start = TimeIn(body, 0);
    EXPECT_GE(start, beforeOpen);
    EXPECT_LE(start, afterOpen);
    EXPECT_EQ(TimeIn(body, 16), start);  // until finished
    EXPECT_EQ(Get32(body, 32), 7'100'000u);
    EXPECT_EQ(Get32(body, 36), static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(body.substr(40), std::string(kAuxiChunkBytes - 40, '\0'));  // IF 0 and the rest

    const auto beforeClose = floor<milliseconds>(system_clock::now());
    ASSERT_TRUE(writer.Close(error)) << error;
    const auto afterClose = system_clock::now();
    const std::string closed = Contents(path);
    // The size is exact, with no pad byte to count: two channels make a frame 4, 6 or 8 bytes
    // long, so the data's length is even for an odd number of frames too.
    ASSERT_EQ(closed.size(), headerBytes + samples.size() * BytesPerFrame(c.format));
    const std::string finished = closed.substr(c.auxiAt + 8, kAuxiChunkBytes);
    const auto stop = TimeIn(finished, 16);
    EXPECT_GE(stop, beforeClose);
    EXPECT_LE(stop, afterClose);
    // Nothing else in the chunk changed, nor anything in the header but the sizes.
    EXPECT_EQ(finished.substr(0, 16) + finished.substr(32), body.substr(0, 16) + body.substr(32));
    // A copy of the finished header in which the fields that Close may change are set back to
    // their values from the open file. Comparing the whole header afterwards catches a change in
    // any other byte. A new field that is updated on closing needs its own keep() here.
    std::string header = closed.substr(0, headerBytes);
    const auto keep = [&](std::size_t at, std::size_t count) {
        header.replace(at, count, open.substr(at, count));
    };
    keep(4, 4);                   // the RIFF size
    keep(c.auxiAt + 8 + 16, 16);  // the stop time
    keep(headerBytes - 4, 4);     // the data size
    if (c.format == SampleFormat::Float32) {
        // Those four bytes are the body of 'fact', which ends at 50, where 'auxi' begins.
        keep(46, 4);  // the frame count in 'fact'
    }
    EXPECT_EQ(header, open.substr(0, headerBytes));
    // The RIFF size does not count its own four bytes nor the "RIFF" before them.
    EXPECT_EQ(Get32(closed, 4), closed.size() - 8);
    EXPECT_EQ(Get32(closed, headerBytes - 4), samples.size() * BytesPerFrame(c.format));

    WavIqReader reader;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    EXPECT_EQ(reader.Layout().centreHz, 7'100'000);
    EXPECT_EQ(reader.Layout().dataOffset, headerBytes);
    EXPECT_EQ(reader.SampleRate(), c.rate);
    std::vector<Sample> back(samples.size());
    ASSERT_TRUE(reader.Read(back.data(), back.size(), error)) << error;
    // Exact equality holds for the integer formats just because Ramp gives values that need no
    // rounding. Other samples would need a tolerance here.
    EXPECT_EQ(back, samples);
}

// With integers 'auxi' follows a 16-byte 'fmt ' body: 12 + 8 + 16 = 36. With floats it follows
// 'fact' as well, which takes the 12 bytes from 38 to 50.
INSTANTIATE_TEST_SUITE_P(Formats, WavAuxiWritten,
                         ::testing::Values(AuxiWriteCase{SampleFormat::Int16, 96000, 36},
                                           AuxiWriteCase{SampleFormat::Int24, 48000, 36},
                                           AuxiWriteCase{SampleFormat::Float32, 192000, 50}));

TEST(WavAuxiWriter, WithoutACentreTheHeaderIsAsBefore) {
    quendal::testing::TempFolder folder;
    std::string error;
    for (const SampleFormat format : {SampleFormat::Int16, SampleFormat::Float32}) {
        const fs::path path = folder.path / (format == SampleFormat::Int16 ? "a.wav" : "b.wav");
        WavIqWriter writer;
        ASSERT_TRUE(writer.Open(path, 96000, format, error)) << error;
        ASSERT_TRUE(writer.Close(error)) << error;
        const std::string file = Contents(path);
        // These are the offsets at which 'auxi' would start, 36 and 50, plus the eight bytes of
        // the 'data' header: without a centre the data comes straight after the format chunks.
        EXPECT_EQ(file.size(), format == SampleFormat::Int16 ? 44u : 58u);
        EXPECT_FALSE(FindAuxi(file));
    }
}

TEST(WavAuxiWriter, ZeroCentreIsWrittenAsUnknownAndACentreBeyondTheChunkIsRefused) {
    quendal::testing::TempFolder folder;
    std::string error;
    {
        // Close is not called in this block, so the recording ends with the writer's destructor,
        // before the file is read below.
        WavIqWriter writer;
        ASSERT_TRUE(writer.Open(folder.path / "zero.wav", 48000, SampleFormat::Int16, error, 0));
        const Sample one{0.5f, 0.5f};
        ASSERT_TRUE(writer.Write(&one, 1, error)) << error;
    }
    const auto auxi = FindAuxi(Contents(folder.path / "zero.wav"));
    ASSERT_TRUE(auxi);
    // A centre of 0 still gets its chunk, unlike no centre at all, which gets none. The reader
    // reports both as no centre.
    EXPECT_EQ(Get32(auxi->body, 32), 0u);
    WavIqReader reader;
    ASSERT_TRUE(reader.Open(folder.path / "zero.wav", error)) << error;
    EXPECT_EQ(reader.Layout().centreHz, std::nullopt);

    WavIqWriter writer;
    // 2^32 is the first value that the chunk's 32-bit field cannot hold. The refusal has to come
    // before the file is created, as the exists() checks below show. The same writer is then
    // opened with the highest centre that fits, so a refused Open must leave it usable.
    EXPECT_FALSE(writer.Open(folder.path / "big.wav", 48000, SampleFormat::Int16, error,
                             std::int64_t{1} << 32));
    EXPECT_EQ(error,
              "Cannot record the centre frequency 4294967296 Hz in a WAV file's auxi chunk (0 to "
              "4294967295 Hz)");
    EXPECT_FALSE(writer.Open(folder.path / "neg.wav", 48000, SampleFormat::Int16, error, -1));
    EXPECT_FALSE(fs::exists(folder.path / "big.wav"));
    EXPECT_FALSE(fs::exists(folder.path / "neg.wav"));
    EXPECT_TRUE(
        writer.Open(folder.path / "max.wav", 48000, SampleFormat::Int16, error, 4'294'967'295))
        << error;
}

// The program dies while recording: the file keeps what the last header
// update covered, and its centre.
TEST(WavAuxiWriter, ARecordingCutShortByACrashIsReadableWithItsCentre) {
    quendal::testing::TempFolder folder;
    const fs::path path = folder.path / "crashed.wav";
    const auto samples = Ramp(1000);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on both paths. A return or a failed ASSERT would let it carry
    // on with the rest of the test program beside its parent. Its exit status is the one thing it
    // reports: 1 when the file could not be opened.
    if (child == 0) {
        // 1.5 s at 8 kHz: one header update after 1 s, the rest maybe buffered.
        WavIqWriter writer;
        std::string error;
        if (!writer.Open(path, 8000, SampleFormat::Float32, error, 15'440'000)) {
            _exit(1);
        }
        for (int n = 0; n < 12; ++n) {
            writer.Write(samples.data(), samples.size(), error);
        }
        _exit(0);  // no destructors, no stdio flush: as a crash leaves it
    }
    int status = 0;
    // Waits for the child to end before reading, so the file no longer changes.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    WavIqReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    EXPECT_EQ(reader.Layout().centreHz, 15'440'000);
    // One second at 8 kHz is the least that must survive. How many of the other 4000 frames
    // reached the file depends on buffering, so there is no exact count.
    EXPECT_GE(reader.Frames(), 8000u);
    std::vector<Sample> back(8000);
    ASSERT_TRUE(reader.Read(back.data(), back.size(), error)) << error;
    for (std::size_t n = 0; n < back.size(); ++n) {
        // The child wrote the same 1000 samples again and again, so frame 2500 must equal sample
        // 500.
        ASSERT_EQ(back[n], samples[n % samples.size()]) << n;
    }
}

TEST(WavAuxiWriter, ARecordingNeverUpdatedIsReadableToItsEnd) {
    // Died before its first header update: data size 0, counted to the end.
    quendal::testing::TempFolder folder;
    // The writer stays open and gets no samples, so the file is a bare header whose data size was
    // never updated. The frames are added to a copy of it.
    const fs::path path = folder.path / "early.wav";
    std::string error;
    WavIqWriter writer;
    ASSERT_TRUE(writer.Open(path, 96000, SampleFormat::Int16, error, 6'063'000)) << error;
    const std::string header = Contents(path);
    EXPECT_EQ(header.size(), 44u + 8 + kAuxiChunkBytes);
    const std::string file = Put(folder.path / "copy.wav", header + Frames(25)).string();
    WavIqReader reader;
    ASSERT_TRUE(reader.Open(file, error)) << error;
    EXPECT_EQ(reader.Frames(), 25u);
    EXPECT_EQ(reader.Layout().centreHz, 6'063'000);
    // The name copy.wav holds no frequency, so this centre can come from the chunk alone.
    EXPECT_EQ(RecordingCentreHz(reader.Layout(), file), 6'063'000);
}

// --- sox ---------------------------------------------------------------------

std::optional<fs::path> FindSox() {
    // An unset PATH counts as an empty one, which gives no folders to search and so no sox.
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry in PATH stands for the current folder.
        const fs::path sox = fs::path(folder.empty() ? "." : folder) / "sox";
        if (::access(sox.c_str(), X_OK) == 0) {
            return sox;
        }
    }
    return std::nullopt;
}

// What `sox --i <option> <file>` prints, or nothing when it fails.
std::optional<std::string> SoxInfo(const fs::path& sox, const char* option, const fs::path& file) {
    // popen hands the command to a shell, and the quotes keep a path with spaces in one piece. The
    // option stays unquoted, so an empty one vanishes instead of reaching sox as an empty file
    // name.
    std::string command("'");
    command.append(sox.string()).append("' --i ").append(option).append(" '");
    command.append(file.string()).append("' 2>/dev/null");
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string out;
    char buffer[256];
    // A line longer than the buffer arrives in pieces, which are joined here. Reading to the end
    // also lets sox finish writing before pclose waits for it.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    if (::pclose(pipe) != 0) {
        return std::nullopt;
    }
    // Drops the line end, so that callers can compare with plain text such as "96000".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

TEST(WavAuxiWriter, SoxReadsWhatWeWrite) {
    const std::optional<fs::path> sox = FindSox();
    if (!sox) {
        // The skip also returns from the test, so sox holds a path wherever it is dereferenced
        // below.
        GTEST_SKIP() << "sox is not installed";
    }
    quendal::testing::TempFolder folder;
    const auto samples = Ramp(3000);
    for (const SampleFormat format :
         {SampleFormat::Int16, SampleFormat::Int24, SampleFormat::Float32}) {
        for (const bool auxi : {true, false}) {
            const fs::path path = folder.path / ("rec" + std::to_string(static_cast<int>(format)) +
                                                 (auxi ? "-auxi" : "") + ".wav");
            SCOPED_TRACE(path.filename().string());
            std::string error;
            WavIqWriter writer;
            ASSERT_TRUE(writer.Open(path, 96000, format, error,
                                    auxi ? std::optional<std::int64_t>(7'100'000) : std::nullopt))
                << error;
            ASSERT_TRUE(writer.Write(samples.data(), samples.size(), error)) << error;
            ASSERT_TRUE(writer.Close(error)) << error;
            EXPECT_TRUE(SoxInfo(*sox, "", path)) << "sox --i fails";
            EXPECT_EQ(SoxInfo(*sox, "-r", path), "96000");
            EXPECT_EQ(SoxInfo(*sox, "-c", path), "2");
            // The count is for each channel: 3000 frames of two channels are 3000, not 6000.
            EXPECT_EQ(SoxInfo(*sox, "-s", path), "3000");
        }
    }
}

// --- Reading -----------------------------------------------------------------

struct AuxiReadCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::string bytes;
    // Empty when the header must be accepted without giving a centre.
    std::optional<std::int64_t> centreHz;
    std::uint64_t frames;
};

class WavAuxiRead : public ::testing::TestWithParam<AuxiReadCase> {};

TEST_P(WavAuxiRead, CentreAndSamples) {
    const AuxiReadCase& c = GetParam();
    std::istringstream in(c.bytes);
    WavIqLayout layout;
    layout.centreHz = 1;  // whatever a layout held before is forgotten
    std::string reason;
    ASSERT_TRUE(ReadWavIqHeader(in, c.bytes.size(), layout, reason)) << reason;
    EXPECT_EQ(layout.centreHz, c.centreHz);
    EXPECT_EQ(layout.frames, c.frames);
    EXPECT_EQ(layout.sampleRate, 96000);
    // The data offset points at the first sample, so the chunk's own header lies eight bytes
    // before it.
    EXPECT_EQ(c.bytes.compare(layout.dataOffset - 8, 4, "data"), 0);
}

// A short chunk right before the data: were it read past its end, the data's
// header and frames would give a centre.
const std::string kShortThenData =
    Riff(kFmt96k + Chunk("auxi", AuxiBody(7'100'000, 20)) + Chunk("data", Frames(10)));

// The centre fills bytes 32 to 35 of the body, so 36 bytes are enough and 35 are not. Behind the
// data, a chunk may claim more than the file holds as long as those bytes are there: 40 suffice,
// 30 do not. With a data size of 0, the 'auxi' chunk at the end counts as samples: 24 + 8 + 164 =
// 196 bytes make 49 frames.
INSTANTIATE_TEST_SUITE_P(
    Chunks, WavAuxiRead,
    ::testing::Values(
        AuxiReadCase{"Common164Bytes",
                     Riff(kFmt96k + Chunk("auxi", AuxiBody(7'100'000)) + Chunk("data", Frames(10))),
                     7'100'000, 10},
        AuxiReadCase{"BeforeTheFormat",
                     Riff(Chunk("auxi", AuxiBody(6'063'000)) + kFmt96k + Chunk("data", Frames(3))),
                     6'063'000, 3},
        AuxiReadCase{"AmongOtherChunks",
                     Riff(Chunk("LIST", "abcde") + kFmt96k + Chunk("auxi", AuxiBody(14'074'000)) +
                          Chunk("JUNK", std::string(7, 'j')) + Chunk("data", Frames(4))),
                     14'074'000, 4},
        AuxiReadCase{"AfterTheData",
                     Riff(kFmt96k + Chunk("data", Frames(5)) + Chunk("auxi", AuxiBody(3'500'000))),
                     3'500'000, 5},
        AuxiReadCase{"AfterTheDataAndAnotherChunk",
                     Riff(kFmt96k + Chunk("data", Frames(5)) + Chunk("LIST", "xyz") +
                          Chunk("auxi", AuxiBody(3'500'000))),
                     3'500'000, 5},
        AuxiReadCase{"TheFirstOfTwo",
                     Riff(kFmt96k + Chunk("auxi", AuxiBody(1'000'000)) +
                          Chunk("auxi", AuxiBody(2'000'000)) + Chunk("data", Frames(2))),
                     1'000'000, 2},
        AuxiReadCase{
            "JustTheCentre",
            Riff(kFmt96k + Chunk("auxi", AuxiBody(7'000'000, 36)) + Chunk("data", Frames(2))),
            7'000'000, 2},
        AuxiReadCase{
            "LongerThanUsual",
            Riff(kFmt96k + Chunk("auxi", AuxiBody(7'000'000, 301)) + Chunk("data", Frames(2))),
            7'000'000, 2},
        AuxiReadCase{
            "OddWithItsPadByte",
            Riff(kFmt96k + Chunk("auxi", AuxiBody(7'000'000, 37)) + Chunk("data", Frames(2))),
            7'000'000, 2},
        AuxiReadCase{"HighestCentre",
                     Riff(kFmt96k + Chunk("auxi", AuxiBody(0xFFFFFFFF)) + Chunk("data", Frames(2))),
                     std::int64_t{0xFFFFFFFF}, 2},
        // Passed over, the file read as if it were not there.
        AuxiReadCase{"CentreUnknown",
                     Riff(kFmt96k + Chunk("auxi", AuxiBody(0)) + Chunk("data", Frames(2))),
                     std::nullopt, 2},
        AuxiReadCase{
            "TooShortForTheCentre",
            Riff(kFmt96k + Chunk("auxi", AuxiBody(7'000'000, 35)) + Chunk("data", Frames(2))),
            std::nullopt, 2},
        AuxiReadCase{"ShortRightBeforeTheData", kShortThenData, std::nullopt, 10},
        AuxiReadCase{"Empty", Riff(kFmt96k + Chunk("auxi", "") + Chunk("data", Frames(2))),
                     std::nullopt, 2},
        // An unfinished recording's data runs to the end: nothing after it.
        AuxiReadCase{
            "AfterDataOfUnknownSize",
            Riff(kFmt96k) + "data" + Le32(0) + Frames(6) + Chunk("auxi", AuxiBody(7'000'000)),
            std::nullopt, (24 + 8 + kAuxiChunkBytes) / 4},
        AuxiReadCase{
            "AfterTheDataCutShort",
            Riff(kFmt96k + Chunk("data", Frames(5))) + "auxi" + Le32(164) + AuxiBody(7'000'000, 30),
            std::nullopt, 5},
        AuxiReadCase{"AfterTheDataClaimingTooMuch",
                     Riff(kFmt96k + Chunk("data", Frames(5))) + "auxi" + Le32(0xFFFFFFF0) +
                         AuxiBody(7'000'000, 40),
                     7'000'000, 5}),
    [](const auto& info) { return info.param.name; });

TEST(WavAuxiRead, AnyPrefixOfAFileWithAnAuxiChunkIsRefusedCleanly) {
    const std::string file =
        Riff(kFmt96k + Chunk("auxi", AuxiBody(7'100'000)) + Chunk("data", Frames(3)));
    for (std::size_t size = 0; size < file.size(); ++size) {
        std::istringstream in(file.substr(0, size));
        WavIqLayout layout;
        std::string reason;
        const bool ok = ReadWavIqHeader(in, size, layout, reason);
        // The data holds three frames of four bytes. Without its last eight bytes the file still
        // has one whole frame and is accepted, although its data chunk claims twelve. One byte
        // less leaves no whole frame, and the header is refused.
        EXPECT_EQ(ok, size >= file.size() - 8) << size << ": " << reason;
        EXPECT_EQ(ok, reason.empty()) << size;
        if (ok) {
            EXPECT_EQ(layout.centreHz, 7'100'000);
        }
    }
}

// The claimed 100000 bytes run past the end of the file, so the 'data' chunk behind them is never
// reached. That is an error, whereas an 'auxi' chunk behind the data that claims too much does no
// harm.
TEST(WavAuxiRead, AChunkClaimingMoreThanTheFileIsTruncationAsForAnyChunk) {
    const std::string file =
        Riff(kFmt96k) + "auxi" + Le32(100000) + AuxiBody(7'100'000) + Chunk("data", Frames(3));
    std::istringstream in(file);
    WavIqLayout layout;
    std::string reason;
    EXPECT_FALSE(ReadWavIqHeader(in, file.size(), layout, reason));
    EXPECT_EQ(reason, "its header ends early (the file is truncated)");
}

// --- The centre of a recording -------------------------------------------------

TEST(IqFileName, FrequencyByTheRule) {
    // Halves round up: 7.0000005 MHz is 7000000.5 Hz and gives 7000001. The range check comes
    // after rounding: 9223372036854.7758075 MHz rounds to one more than std::int64_t holds and
    // gives nothing. The highest value must come out exact, which rules out a double on the way,
    // as that has just 53 bits. A number too large to hold still counts as a match, so it spoils a
    // valid one beside it.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        // Other programs' names and ours.
        {"HDSDR_20261215_101500Z_7100kHz_RF.wav", 7'100'000},
        {"SDRSharp_20261215_101500Z_7100000Hz_IQ.wav", 7'100'000},
        {"rec_7.1MHz_x.wav", 7'100'000},
        {"quendal-iq_20261215T101500Z_6063000Hz_96000.wav", 6'063'000},
        {"/home/op/recordings/quendal-iq_20240229T235959Z_15440000Hz_192000.wav", 15'440'000},
        // Units in any case, with decimals.
        {"a_7100KHZ.wav", 7'100'000},
        {"a_7100khz.wav", 7'100'000},
        {"a_14.074mhz.wav", 14'074'000},
        {"a_7.1kHz.wav", 7'100},
        {"a_0.5Hz.wav", 1},
        {"a_0.4999Hz.wav", 0},
        {"a_7.0000005MHz.wav", 7'000'001},
        {"a_7.00000049MHz.wav", 7'000'000},
        {"a_1.23456789MHz.wav", 1'234'568},
        // Bounded by '_', '-', ' ' or the stem's ends, and nothing else.
        {"7100kHz.wav", 7'100'000},
        {"7100kHz", 7'100'000},
        {"rec-7100kHz-a.wav", 7'100'000},
        {"rec 7100kHz a.wav", 7'100'000},
        {"rec 7100 kHz.wav", std::nullopt},
        {"rec.7100kHz.wav", std::nullopt},
        {"rec_7100kHz.a.wav", std::nullopt},
        {"x7100kHz.wav", std::nullopt},
        {"x_7100kHzz.wav", std::nullopt},
        {"x_7100kHz2.wav", std::nullopt},
        {"x_7.kHz.wav", std::nullopt},
        {"x_.5MHz.wav", std::nullopt},
        {"x_7.1.2MHz.wav", std::nullopt},
        {"x_7,1MHz.wav", std::nullopt},
        {"x_7100kHz_y.WAV", 7'100'000},
        {"x_7100kHz_y", 7'100'000},
        // The extension is not part of it, nor are folders.
        {"x_y.7100kHz", std::nullopt},
        {"/data/7100kHz/take1.wav", std::nullopt},
        {"C:\\data\\7100kHz\\take1.wav", std::nullopt},
        {"C:\\data\\take_7100kHz.wav", 7'100'000},
        // Several matches: none trusted, whether they agree or not.
        {"x_7100kHz_96kHz.wav", std::nullopt},
        {"x_7100kHz_7100kHz.wav", std::nullopt},
        {"x_7100kHz_7.1MHz.wav", std::nullopt},
        {"x_99999999999999999999Hz_7100kHz.wav", std::nullopt},
        // Nothing, or more than std::int64_t.
        {"noise.wav", std::nullopt},
        {"", std::nullopt},
        {"x_99999999999999999999Hz.wav", std::nullopt},
        {"x_9223372036854775807Hz.wav", 9'223'372'036'854'775'807},
        {"x_9223372036854775808Hz.wav", std::nullopt},
        {"x_9223372036854776kHz.wav", std::nullopt},
        {"x_9223372036854.775807MHz.wav", 9'223'372'036'854'775'807},
        {"x_9223372036854.7758075MHz.wav", std::nullopt},
    };
    for (const auto& [name, hertz] : cases) {
        EXPECT_EQ(FrequencyFromIqFileName(name), hertz) << name;
    }
}

TEST(RecordingCentre, TheAuxiChunkFirstThenTheNameThenNothing) {
    WavIqLayout withAuxi;
    withAuxi.centreHz = 7'100'000;
    const WavIqLayout without;
    // The name disagrees with the chunk's 7100000 Hz on purpose, so the result tells which of the
    // two was used.
    const fs::path named = "/rec/HDSDR_20261215_101500Z_6063kHz_RF.wav";
    const fs::path unnamed = "/rec/take1.wav";
    EXPECT_EQ(RecordingCentreHz(withAuxi, named), 7'100'000);
    EXPECT_EQ(RecordingCentreHz(withAuxi, unnamed), 7'100'000);
    EXPECT_EQ(RecordingCentreHz(without, named), 6'063'000);
    EXPECT_EQ(RecordingCentreHz(without, unnamed), std::nullopt);
    // A frequency of 0 in a name means unknown, just as it does in the chunk.
    EXPECT_EQ(RecordingCentreHz(without, "/rec/x_0Hz.wav"), std::nullopt);
    // The folder's 6063 kHz is ignored, and "40m" is no second match, since it has no frequency
    // unit.
    EXPECT_EQ(RecordingCentreHz(without, "/rec/6063kHz/x_7MHz_40m.wav"), 7'000'000);
}

TEST(RecordingCentre, OfFilesOnDisk) {
    quendal::testing::TempFolder folder;
    const std::string plain = Riff(kFmt96k + Chunk("data", Frames(4)));
    const std::string withAuxi =
        Riff(kFmt96k + Chunk("auxi", AuxiBody(7'100'000)) + Chunk("data", Frames(4)));
    // Put writes each file while this table is being built. The first two names differ in their
    // date, so that one file does not overwrite the other, and give the same 6063000 Hz: the chunk
    // alone makes their centres differ.
    const std::pair<fs::path, std::optional<std::int64_t>> cases[] = {
        {Put(folder.path / "SDRSharp_20261215_101500Z_6063000Hz_IQ.wav", withAuxi), 7'100'000},
        {Put(folder.path / "SDRSharp_20261216_101500Z_6063000Hz_IQ.wav", plain), 6'063'000},
        {Put(folder.path / "take1.wav", withAuxi), 7'100'000},
        {Put(folder.path / "take2.wav", plain), std::nullopt},
    };
    for (const auto& [path, centre] : cases) {
        WavIqReader reader;
        std::string error;
        ASSERT_TRUE(reader.Open(path, error)) << error;
        EXPECT_EQ(RecordingCentreHz(reader.Layout(), path), centre) << path;
    }
}

}  // namespace
}  // namespace quendal::dsp

// SPDX-License-Identifier: GPL-3.0-or-later
// Audio recording: names, the WAV written, never replacing a file, a file
// whose writer never finished (read by sox), and a disk that fills up.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "OperatingTesting.hpp"
#include "SmallDisk.hpp"
#include "TempFolder.hpp"
#include "WaitUntil.hpp"
#include "operating/AudioRecorder.hpp"
#include "operating/Pcm16.hpp"

namespace quendal::operating {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadBytes;
using testing::RunInChild;
using testing::WriteBytes;

// Records generated samples through AudioRecorder and checks the resulting WAV files byte by byte,
// or by having sox decode them. The helpers form the two sides of each comparison: Ramp makes the
// input, WriteInBlocks feeds it in, Expected converts it to 16 bits, and Samples16 with Le16 and
// Le32 decodes what reached the disk. Recording runs from Start through Write to Stop, while a
// writer thread fills the file and updates its header, so tests that look before Stop have to
// poll. The last tests cover a writer that dies and a disk that fills.
std::chrono::system_clock::time_point Utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    using namespace std::chrono;
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// Joins four bytes, lowest first; 40 0D 03 00 in hex gives 200000. Each goes through unsigned
// char, or a byte of 0x80 and above could be sign-extended and spoil the higher bits. The caller
// makes sure that at + 3 is inside the string.
std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}
std::uint16_t Le16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::vector<std::int16_t> Samples16(const std::string& bytes, std::size_t from) {
    std::vector<std::int16_t> samples;
    // Comparing at + 1 avoids subtracting from an unsigned size and skips an odd last byte: five
    // bytes give two samples.
    for (std::size_t at = from; at + 1 < bytes.size(); at += 2) {
        samples.push_back(static_cast<std::int16_t>(Le16(bytes, at)));
    }
    return samples;
}

// Distinct values across the whole range, some beyond full scale.
std::vector<float> Ramp(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        // The values run from -1300/1200 (about -1.083) to 1299/1200 (about 1.083) and repeat
        // every 2600 samples, so both ends clip. The cast to int comes before the subtraction,
        // which would wrap around in unsigned arithmetic.
        samples[n] = static_cast<float>(static_cast<int>(n % 2600) - 1300) / 1200.0f;
    }
    return samples;
}

// Uses the recorder's own conversion, so comparisons with it check order and completeness; the
// Pcm16 test checks the rounding. The count must not exceed samples.size().
std::vector<std::int16_t> Expected(const std::vector<float>& samples, std::size_t count) {
    std::vector<std::int16_t> expected;
    for (std::size_t n = 0; n < count; ++n) {
        expected.push_back(ToPcm16(samples[n]));
    }
    return expected;
}

// Writes in blocks of uneven sizes, as a DSP thread would.
void WriteInBlocks(AudioRecorder& recorder, const std::vector<float>& samples) {
    const std::size_t sizes[] = {1, 480, 1000, 4096, 37, 10000};
    std::size_t at = 0;
    for (std::size_t i = 0; at < samples.size(); ++i) {
        // The last block is cut to what remains, so at ends exactly at the size; an empty vector
        // writes nothing.
        const std::size_t n = std::min(sizes[i % 6], samples.size() - at);
        recorder.Write(samples.data() + at, n);
        at += n;
    }
}

TEST(AudioFileName, NamedByTimeDialAndMode) {
    struct Case {
        std::chrono::system_clock::time_point start;
        std::int64_t dialHz;
        const char* mode;
        const char* name;
    };
    // The 999 ms are cut off, not rounded up, so the second stays 05. From "C W/../x" the space,
    // dots and slashes vanish, which keeps a mode from pointing into another folder. An empty mode
    // drops its underscore as well.
    const Case cases[] = {
        {Utc(2026, 12, 15, 10, 15, 0), 7074000, "USB",
         "quendal-audio_20261215T101500Z_7074000Hz_USB.wav"},
        {Utc(2026, 1, 2, 3, 4, 5) + 999ms, 77500, "AM",
         "quendal-audio_20260102T030405Z_77500Hz_AM.wav"},
        {Utc(1999, 12, 31, 23, 59, 59), 30000000, "C W/../x",
         "quendal-audio_19991231T235959Z_30000000Hz_CWx.wav"},
        {Utc(2030, 6, 1, 0, 0, 0), 10000000, "", "quendal-audio_20300601T000000Z_10000000Hz.wav"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioFileName(c.start, c.dialHz, c.mode), c.name);
    }
}

TEST(Pcm16, RoundsAndClips) {
    struct Case {
        float x;
        std::int16_t value;
    };
    // The scale is 32768: 0.5 becomes 16384, and 1.0 would become 32768, one more than 16 bits
    // hold, so it clips to 32767, while -1.0 just fits. 0.6 of a step rounds to 1 and 0.4 to 0.
    // NaN has no order to clip by and must give silence.
    const Case cases[] = {{0.0f, 0},          {1.0f, 32767},     {-1.0f, -32768},
                          {2.0f, 32767},      {-2.0f, -32768},   {0.5f, 16384},
                          {-0.5f, -16384},    {1.0f / 32768, 1}, {-1.0f / 32768, -1},
                          {0.6f / 32768, 1},  {0.4f / 32768, 0}, {-0.6f / 32768, -1},
                          {std::nanf(""), 0}, {1e30f, 32767},    {-1e30f, -32768}};
    for (const Case& c : cases) {
        EXPECT_EQ(ToPcm16(c.x), c.value) << c.x;
    }
    unsigned char bytes[2];
    // As 16 bits -2 is 0xFFFE, and the low byte comes first.
    PutLittleEndian16(bytes, -2);
    EXPECT_EQ(bytes[0], 0xFE);
    EXPECT_EQ(bytes[1], 0xFF);
}

// The folder is declared before the recorder and so outlives it: the recorder is gone before its
// folder is destroyed. The name is the one that start gives with 7074000 Hz and USB, so tests that
// use it must pass those values to Start.
class Recording : public ::testing::Test {
protected:
    quendal::testing::TempFolder folder;
    AudioRecorder recorder;
    const std::chrono::system_clock::time_point start = Utc(2026, 12, 15, 10, 15, 0);
    const std::string name = "quendal-audio_20261215T101500Z_7074000Hz_USB.wav";
};

TEST_F(Recording, WritesA48kHz16BitMonoWav) {
    std::string error;
    ASSERT_TRUE(recorder.Start(folder.path, 7074000, "USB", start, error)) << error;
    EXPECT_TRUE(recorder.IsRecording());
    EXPECT_EQ(recorder.Path(), folder.path / name);
    const std::vector<float> samples = Ramp(100000);
    WriteInBlocks(recorder, samples);
    ASSERT_TRUE(recorder.Stop(error)) << error;
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_EQ(recorder.FramesWritten(), 100000u);
    EXPECT_EQ(recorder.FramesDropped(), 0u);
    recorder.Write(samples.data(), 100);  // after Stop: nothing

    const std::string bytes = ReadBytes((folder.path / name).string());
    // The header takes 44 bytes, and 100000 mono samples of two bytes take 200000.
    ASSERT_EQ(bytes.size(), 44u + 200000u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own eight-byte prefix: 44 - 8 = 36, plus the data.
    EXPECT_EQ(Le32(bytes, 4), 36u + 200000u);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le32(bytes, 16), 16u);
    EXPECT_EQ(Le16(bytes, 20), 1u) << "PCM";
    EXPECT_EQ(Le16(bytes, 22), 1u) << "mono";
    EXPECT_EQ(Le32(bytes, 24), 48000u);
    // Bytes per second: 48000 frames of one channel at two bytes each.
    EXPECT_EQ(Le32(bytes, 28), 96000u);
    EXPECT_EQ(Le16(bytes, 32), 2u);
    EXPECT_EQ(Le16(bytes, 34), 16u);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(Le32(bytes, 40), 200000u);
    EXPECT_EQ(Samples16(bytes, 44), Expected(samples, samples.size()));
}

TEST_F(Recording, NeverReplacesAFile) {
    WriteBytes((folder.path / name).string(), "someone else's");
    // With the plain name and -2 both taken, the search for a free name has to go on to -3.
    WriteBytes((folder.path / "quendal-audio_20261215T101500Z_7074000Hz_USB-2.wav").string(),
               "another");
    std::string error;
    ASSERT_TRUE(recorder.Start(folder.path, 7074000, "USB", start, error)) << error;
    EXPECT_EQ(recorder.Path().filename(), "quendal-audio_20261215T101500Z_7074000Hz_USB-3.wav");
    const std::vector<float> samples = Ramp(1000);
    recorder.Write(samples.data(), samples.size());
    ASSERT_TRUE(recorder.Stop(error)) << error;
    EXPECT_EQ(ReadBytes((folder.path / name).string()), "someone else's");
    EXPECT_EQ(
        ReadBytes((folder.path / "quendal-audio_20261215T101500Z_7074000Hz_USB-2.wav").string()),
        "another");
    EXPECT_EQ(fs::file_size(recorder.Path()), 44u + 2000u);

    // The next one at the same second takes the next free name.
    ASSERT_TRUE(recorder.Start(folder.path, 7074000, "USB", start, error)) << error;
    // The first recording now occupies -3. The same recorder can be started again after Stop.
    EXPECT_EQ(recorder.Path().filename(), "quendal-audio_20261215T101500Z_7074000Hz_USB-4.wav");
    ASSERT_TRUE(recorder.Stop(error));
    EXPECT_EQ(fs::file_size(recorder.Path()), 44u) << "an empty recording is a valid WAV";
    EXPECT_EQ(Le32(ReadBytes(recorder.Path().string()), 40), 0u);
}

TEST_F(Recording, RefusesWhatItCannotDo) {
    std::string error;
    EXPECT_FALSE(recorder.Start(folder.path / "missing", 7074000, "USB", start, error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(recorder.IsRecording());
    ASSERT_TRUE(recorder.Start(folder.path, 7074000, "USB", start, error)) << error;
    // Emptied so that the check below can be met only by a message from the second Start.
    error.clear();
    EXPECT_FALSE(recorder.Start(folder.path, 7074000, "USB", start, error));
    EXPECT_NE(error, "");
    // The refused Start must leave the running recording intact, so stopping it still succeeds.
    EXPECT_TRUE(recorder.Stop(error));
    EXPECT_TRUE(recorder.Stop(error)) << "stopping twice is harmless";
}

TEST_F(Recording, TheHeaderFollowsWhileRecording) {
    std::string error;
    ASSERT_TRUE(recorder.Start(folder.path, 7074000, "USB", start, error)) << error;
    const std::string path = recorder.Path().string();
    EXPECT_EQ(Le32(ReadBytes(path), 40), 0xFFFFFFFFu) << "length unknown until the first update";
    const std::vector<float> samples = Ramp(30000);
    recorder.Write(samples.data(), samples.size());
    // The header gives what was written at its next update, about a second later.
    std::uint32_t dataBytes = 0;
    // Header and file size are taken from one reading and must agree: 30000 samples make 60000
    // data bytes. The result of the wait is not used, because the check after it shows the last
    // value seen if time runs out.
    quendal::testing::WaitUntil([&] {
        const std::string bytes = ReadBytes(path);
        dataBytes = Le32(bytes, 40);
        return dataBytes == 60000u && bytes.size() == 44u + 60000u;
    });
    EXPECT_EQ(dataBytes, 60000u);
    EXPECT_TRUE(recorder.Stop(error)) << error;
}

bool HaveSox() {
    // The shell's "command -v" exits with 0 only if it finds the program.
    return std::system("command -v sox >/dev/null 2>&1") == 0;
}

// What sox reads from `wav` as 16-bit samples; false when sox refuses it.
bool ReadWithSox(const fs::path& wav, std::vector<std::int16_t>& samples) {
    // Written beside the recording, so it goes away with the same temporary folder.
    const fs::path raw = wav.parent_path() / "sox-out.raw";
    const std::string command =
        "sox -V1 '" + wav.string() + "' -t raw -e signed-integer -b 16 -L '" + raw.string() + "'";
    if (std::system(command.c_str()) != 0) {
        return false;
    }
    // The raw output has no header, so samples start at byte 0; the options ask sox for signed
    // 16-bit little-endian, which is what Samples16 decodes.
    samples = Samples16(ReadBytes(raw.string()), 0);
    return true;
}

// A child process records and dies without stopping once the writer thread has handed all it
// was given to the system and the header says `headerDataBytes`: its file must still be read
// by sox, holding all that was written.
void UnfinishedRecording(std::size_t frames, double headerUpdateSeconds,
                         std::uint32_t headerDataBytes) {
    if (!HaveSox()) {
        // The skip returns from this helper only, so the tests calling it do nothing afterwards.
        GTEST_SKIP() << "sox is not installed";
    }
    quendal::testing::TempFolder folder;
    const std::vector<float> samples = Ramp(frames);
    // A text returned from the child is a failure and reaches the parent as outcome.failure.
    const testing::ChildOutcome outcome = RunInChild([&]() -> std::string {
        AudioRecorder recorder(headerUpdateSeconds);
        std::string error;
        if (!recorder.Start(folder.path, 7074000, "USB", Utc(2026, 12, 15, 10, 15, 0), error)) {
            return error;
        }
        WriteInBlocks(recorder, samples);
        const std::string path = recorder.Path().string();
        // Both conditions are needed: the frame count shows that the samples were handed over, and
        // the header field shows which state the file is left in. Leaving earlier would make the
        // result depend on timing.
        if (!quendal::testing::WaitUntil([&] {
                return recorder.FramesWritten() == frames &&
                       Le32(ReadBytes(path), 40) == headerDataBytes;
            })) {
            return "the writer thread did not write everything and its header";
        }
        ::_exit(0);  // the writer never finishes: no Stop, no destructor
    });
    ASSERT_EQ(outcome.failure, "");
    const fs::path wav = folder.path / "quendal-audio_20261215T101500Z_7074000Hz_USB.wav";
    ASSERT_TRUE(fs::exists(wav));
    std::vector<std::int16_t> read;
    ASSERT_TRUE(ReadWithSox(wav, read)) << "sox refused the unfinished file";
    EXPECT_EQ(Le32(ReadBytes(wav.string()), 40), headerDataBytes);
    // Checked first because Expected would otherwise read past the end of samples.
    ASSERT_LE(read.size(), frames);
    // Content is compared before length, so wrong samples and missing ones fail with different
    // messages.
    EXPECT_EQ(read, Expected(samples, read.size())) << "a prefix of what was written";
    EXPECT_EQ(read.size(), frames);
}

// 72000 frames at 48000 a second last 1.5 s and take 144000 bytes, the value the header has to
// reach before the child exits.
TEST(UnfinishedRecording, SoxReadsAFileWhoseWriterDiedAfterHeaderUpdates) {
    // 1.5 s of audio, the header updated every second as usual.
    UnfinishedRecording(72000, AudioRecorder::kHeaderUpdateSeconds, 144000);
}

// 24000 frames are half a second; 0xFFFFFFFF is what the header holds from Start on.
TEST(UnfinishedRecording, SoxReadsAFileWhoseWriterDiedBeforeTheFirstUpdate) {
    // No update comes within the hour: the header still says "length unknown", and sox reads
    // to the end of the file.
    UnfinishedRecording(24000, 3600.0, 0xFFFFFFFF);
}

// A small disk fills up while recording: the recorder says why at once (for the
// view to stop it and release its button), Stop() gives the same reason, and
// what was written stays a readable WAV file whose header gives all of it.
TEST(RecordingOnFileSystem, AFullDiskIsReportedAtOnceAndTheFileStaysReadable) {
    quendal::testing::SmallDisk disk(64 * 1024);
    QUENDAL_REQUIRE_SMALL_DISK(disk);
    AudioRecorder recorder;
    std::mutex mutex;
    std::vector<std::string> heard;
    // Set before Start so that no failure can be missed. It may be called from another thread than
    // the test's, hence the lock around the list.
    recorder.OnFailure([&](const std::string& message) {
        const std::lock_guard lock(mutex);
        heard.push_back(message);
    });
    std::string error;
    ASSERT_TRUE(recorder.Start(disk.Path(), 7074000, "USB", Utc(2026, 12, 15, 10, 15, 0), error))
        << error;
    const std::vector<float> samples = Ramp(96000);  // 192 kB: more than fits
    WriteInBlocks(recorder, samples);
    ASSERT_TRUE(quendal::testing::WaitUntil([&] {
        const std::lock_guard lock(mutex);
        return !heard.empty();
    })) << "the full disk was not reported while recording";
    // A failure does not end the recording by itself: it counts as running until Stop().
    EXPECT_TRUE(recorder.IsRecording()) << "the control thread stops it";
    EXPECT_FALSE(recorder.Stop(error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_NE(error.find(recorder.Path().string()), std::string::npos) << error;
    {
        const std::lock_guard lock(mutex);
        // Exactly one message is expected, though blocks may go on arriving after the disk is
        // full.
        EXPECT_EQ(heard, std::vector<std::string>{error}) << "heard once, as Stop() says it";
    }
    EXPECT_GT(recorder.FramesDropped(), 0u);
    EXPECT_LT(recorder.FramesWritten(), 96000u);
    const std::string bytes = ReadBytes(recorder.Path().string());
    ASSERT_GE(bytes.size(), 44u);
    const std::uint32_t dataBytes = Le32(bytes, 40);
    // The file may hold bytes beyond those the header counts, such as part of a last block, but
    // the header must never promise more than is there.
    EXPECT_LE(dataBytes, bytes.size() - 44);
    EXPECT_EQ(dataBytes, recorder.FramesWritten() * 2);
    // The string is cut where the header says the data ends, so uncounted bytes behind it do not
    // enter the comparison.
    EXPECT_EQ(Samples16(bytes.substr(0, 44 + dataBytes), 44), Expected(samples, dataBytes / 2));
}

// A failure while Stop() finishes the file is Stop()'s to report: nothing is
// heard from a recording stopped without a fault.
TEST_F(Recording, NothingIsHeardFromARecordingThatWrites) {
    bool heard = false;
    recorder.OnFailure([&heard](const std::string&) { heard = true; });
    std::string error;
    ASSERT_TRUE(recorder.Start(folder.path, 7074000, "USB", start, error)) << error;
    const std::vector<float> samples = Ramp(10000);
    WriteInBlocks(recorder, samples);
    ASSERT_TRUE(recorder.Stop(error)) << error;
    // Looked at only after Stop(), so a report made while the file was being finished would show
    // here too.
    EXPECT_FALSE(heard);
}

}  // namespace
}  // namespace quendal::operating

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "dsp/Sample.hpp"
#include "dsp/SampleFormat.hpp"
#include "files/InputFile.hpp"

namespace quendal::dsp {

// The 'auxi' chunk several SDR programs write (this one too), little-endian:
//   0  start time: 8 unsigned 16-bit words, year, month, day of week (0 =
//      Sunday), day, hour, minute, second, millisecond (UTC in most writers)
//  16  stop time, the same
//  32  centre frequency, Hz, unsigned 32-bit (0: unknown)
//  36  sample rate as the hardware ran it, Hz
//  40  IF frequency, Hz (0 for a direct I/Q receiver)
//  44  bandwidth, Hz;  48  I/Q DC offset;  52  four unused 32-bit words
//  68  the name of the next file of a split recording, zero-terminated, 96 bytes
// Writers differ in its length; this is the common one, and the one written here.
inline constexpr std::size_t kAuxiChunkBytes = 164;
// The part that holds the centre frequency: a shorter chunk gives none.
inline constexpr std::size_t kAuxiCentreEnd = 36;

// Where an I/Q WAV file's samples are and how they are stored.
struct WavIqLayout {
    int sampleRate = 0;
    SampleFormat format = SampleFormat::Int16;
    std::uint64_t dataOffset = 0;  // from the start of the file
    std::uint64_t frames = 0;
    // The centre frequency of an 'auxi' chunk, when there is one long enough
    // to hold it and it is not 0 (unknown). 1 .. 4294967295 Hz.
    std::optional<std::int64_t> centreHz;
};

// Reads a RIFF/WAVE header from the start of `in` (a stream of `streamSize`
// bytes). Accepted: 2 channels (left I, right Q) of 16-bit or 24-bit PCM or
// 32-bit IEEE float, any rate, also as WAVE_FORMAT_EXTENSIBLE. Anything else
// gives false and the reason, worded to follow "... is not an I/Q WAV file: ".
// A data size of 0 or beyond the end (a recording that was never finished)
// counts up to the end of the stream. At most kMaxChunksBeforeData chunks
// may come before the data, each within the stream: no size in a header makes
// the reader walk, seek or allocate without end. The centre frequency is taken from an
// 'auxi' chunk before the data or, when the data's size is known, from one
// after it. An 'auxi' chunk too short for the centre, or with it 0, gives
// none and is passed over like any other chunk (whose size must lie within
// the stream); nothing in it refuses the file. Where `in` is left afterwards
// is unspecified.
inline constexpr int kMaxChunksBeforeData = 64;
bool ReadWavIqHeader(std::istream& in, std::uint64_t streamSize, WavIqLayout& layout,
                     std::string& reason);

// The centre frequency of a recording: its 'auxi' chunk's (layout.centreHz),
// else what its file name gives (FrequencyFromIqFileName), else nothing (the
// caller then asks the operator). Only positive frequencies are given.
std::optional<std::int64_t> RecordingCentreHz(const WavIqLayout& layout,
                                              const std::filesystem::path& path);

// Replays an I/Q WAV file, looping. Open() allocates; Read() does not.
class WavIqReader {
public:
    static constexpr std::size_t kChunkFrames = 4096;

    // False and a message naming the file when it cannot be read or is not
    // I/Q WAV; a reader already open is closed first. The open never waits,
    // and only a regular file is taken (not a FIFO, a device or a folder).
    bool Open(const std::filesystem::path& path, std::string& error);
    void Close();
    bool IsOpen() const { return file_.has_value(); }

    const WavIqLayout& Layout() const { return layout_; }
    int SampleRate() const { return layout_.sampleRate; }
    std::uint64_t Frames() const { return layout_.frames; }
    std::uint64_t Position() const { return position_; }  // the next frame read

    // Fills `out` with the next `count` samples, starting over after the last
    // frame. On a read error (the file shrank or its medium went away) the
    // rest of `out` is silence and the message says why.
    bool Read(Sample* out, std::size_t count, std::string& error);

private:
    bool Rewind(std::string& error);

    std::filesystem::path path_;
    std::optional<files::InputFile> file_;
    WavIqLayout layout_;
    std::uint64_t position_ = 0;
    std::vector<unsigned char> buffer_;
};

// Records I/Q to a WAV file as 16-bit, 24-bit PCM or 32-bit float. The header's
// sizes are brought up to date about once a second and on Close(), so a crash
// leaves a readable file. An existing file is never overwritten.
//
// Given a centre frequency, the header carries an 'auxi' chunk (kAuxiChunkBytes)
// between the format chunk (and 'fact') and the data: the start time (UTC, at
// Open), the centre, the rate, IF 0, the rest 0. Close() sets its stop time
// (until then it equals the start time) and changes nothing else in it.
// Without a centre the header is as plain as before: RIFF, 'fmt ', ['fact'],
// 'data'.
class WavIqWriter {
public:
    static constexpr std::size_t kChunkFrames = 4096;
    static constexpr double kHeaderUpdateSeconds = 1.0;

    WavIqWriter() = default;
    ~WavIqWriter();  // closes as Close() does
    WavIqWriter(const WavIqWriter&) = delete;
    WavIqWriter& operator=(const WavIqWriter&) = delete;

    // Int32 is refused (WAV readers expect it for 32-bit integers, rarely used
    // for I/Q). False and a message when the file cannot be created, or when
    // the centre does not fit the 'auxi' chunk (0 .. 4294967295 Hz; 0 writes
    // the chunk with the centre unknown).
    bool Open(const std::filesystem::path& path, int sampleRate, SampleFormat format,
              std::string& error, std::optional<std::int64_t> centreHz = std::nullopt);
    bool IsOpen() const { return file_ != nullptr; }
    const std::filesystem::path& Path() const { return path_; }
    std::uint64_t FramesWritten() const { return frames_; }

    // Appends samples. False and a message on a write error ("Writing \"...\"
    // failed: No space left on device") or when the file reaches WAV's 4 GiB
    // limit (what fits is kept); the file stays open and readable up to
    // there: after a write error it is cut back to its last whole frame with
    // the header saying so, and every later Write gives the same error.
    bool Write(const Sample* samples, std::size_t count, std::string& error);

    // Writes the final sizes, puts the file on the disk and closes. False and
    // a message when that fails, but not again for a write error Write told.
    bool Close(std::string& error);

private:
    // The largest header: RIFF, 'fmt ' of a float, 'fact', 'auxi', 'data'.
    static constexpr std::size_t kMaxHeaderBytes = 58 + 8 + kAuxiChunkBytes;

    bool UpdateHeader(std::string& error);
    bool Fail(const char* doing, std::string& error);
    void KeepWhatWasWritten();

    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    SampleFormat format_ = SampleFormat::Int16;
    int sampleRate_ = 0;
    std::size_t headerBytes_ = 0;
    std::size_t auxiAt_ = 0;       // where the 'auxi' chunk's body starts; 0: none
    std::size_t factCountAt_ = 0;  // where 'fact' keeps the frame count; 0: none
    std::array<unsigned char, kMaxHeaderBytes> header_{};
    std::uint64_t frames_ = 0;
    std::uint64_t maxFrames_ = 0;
    std::uint64_t framesSinceUpdate_ = 0;
    std::uint64_t framesPerUpdate_ = 0;
    std::vector<unsigned char> buffer_;
    std::string failure_;  // the write error that ended the recording
};

}  // namespace quendal::dsp

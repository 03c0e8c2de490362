#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <istream>
#include <string>
#include <vector>

#include "dsp/Sample.hpp"
#include "dsp/SampleFormat.hpp"

namespace quendal::dsp {

// Where an I/Q WAV file's samples are and how they are stored.
struct WavIqLayout {
    int sampleRate = 0;
    SampleFormat format = SampleFormat::Int16;
    std::uint64_t dataOffset = 0;  // from the start of the file
    std::uint64_t frames = 0;
};

// Reads a RIFF/WAVE header from the start of `in` (a stream of `streamSize`
// bytes) as far as its samples. Accepted: 2 channels (left I, right Q) of
// 16-bit or 24-bit PCM or 32-bit IEEE float, any rate, also as
// WAVE_FORMAT_EXTENSIBLE. Anything else gives false and the reason, worded to
// follow "... is not an I/Q WAV file: ". A data size of 0 or beyond the end
// (a recording that was never finished) counts up to the end of the stream.
bool ReadWavIqHeader(std::istream& in, std::uint64_t streamSize, WavIqLayout& layout,
                     std::string& reason);

// Replays an I/Q WAV file, looping. Open() allocates; Read() does not.
class WavIqReader {
public:
    static constexpr std::size_t kChunkFrames = 4096;

    // False and a message naming the file when it cannot be read or is not
    // I/Q WAV; a reader already open is closed first.
    bool Open(const std::filesystem::path& path, std::string& error);
    void Close();
    bool IsOpen() const { return file_.is_open(); }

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
    std::ifstream file_;
    WavIqLayout layout_;
    std::uint64_t position_ = 0;
    std::vector<unsigned char> buffer_;
};

// Records I/Q to a WAV file as 16-bit, 24-bit PCM or 32-bit float. The header's
// sizes are brought up to date about once a second and on Close(), so a crash
// leaves a readable file. An existing file is never overwritten.
class WavIqWriter {
public:
    static constexpr std::size_t kChunkFrames = 4096;
    static constexpr double kHeaderUpdateSeconds = 1.0;

    WavIqWriter() = default;
    ~WavIqWriter();  // closes as Close() does
    WavIqWriter(const WavIqWriter&) = delete;
    WavIqWriter& operator=(const WavIqWriter&) = delete;

    // Int32 is refused (WAV readers expect it for 32-bit integers, rarely used
    // for I/Q). False and a message when the file cannot be created.
    bool Open(const std::filesystem::path& path, int sampleRate, SampleFormat format,
              std::string& error);
    bool IsOpen() const { return file_ != nullptr; }
    const std::filesystem::path& Path() const { return path_; }
    std::uint64_t FramesWritten() const { return frames_; }

    // Appends samples. False and a message on a write error or when the file
    // reaches WAV's 4 GiB limit (what fits is kept); the file stays open and
    // readable up to there.
    bool Write(const Sample* samples, std::size_t count, std::string& error);

    // Writes the final sizes and closes.
    bool Close(std::string& error);

private:
    bool UpdateHeader(std::string& error);
    bool Fail(const char* doing, std::string& error);

    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    SampleFormat format_ = SampleFormat::Int16;
    int sampleRate_ = 0;
    std::size_t headerBytes_ = 0;
    std::uint64_t frames_ = 0;
    std::uint64_t maxFrames_ = 0;
    std::uint64_t framesSinceUpdate_ = 0;
    std::uint64_t framesPerUpdate_ = 0;
    std::vector<unsigned char> buffer_;
};

}  // namespace quendal::dsp

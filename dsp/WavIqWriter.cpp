#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>

#include "dsp/WavIq.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quendal::dsp {

namespace {

// RIFF sizes are 32-bit: the whole file stays within 4 GiB - 1.
constexpr std::uint64_t kMaxRiffBytes = 0xFFFFFFFF;
// Signed 64-bit, so that a negative centre frequency compares correctly; the field it guards is an
// unsigned 32-bit one.
constexpr std::int64_t kMaxAuxiHertz = 0xFFFFFFFF;
// In the 'auxi' chunk's body.
constexpr std::size_t kAuxiStopTimeAt = 16;

// Stores the low 16 bits, low byte first, and drops the rest. Put32 relies on that: 0x12345678
// becomes 78 56 34 12.
void Put16(unsigned char* p, std::uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

void Put32(unsigned char* p, std::uint32_t value) {
    Put16(p, value);
    Put16(p + 2, value >> 16);
}

// A moment as the 'auxi' chunk keeps it (the layout of Windows' SYSTEMTIME), UTC.
void PutTime(unsigned char* p, std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // Rounds towards the past, as the day below does, so the time of day left over is never
    // negative.
    const auto millis = floor<milliseconds>(when);
    const auto day = floor<days>(millis);
    const year_month_day date{day};
    const hh_mm_ss time{millis - day};
    Put16(p, static_cast<std::uint32_t>(static_cast<int>(date.year())));
    Put16(p + 2, static_cast<unsigned>(date.month()));
    Put16(p + 4, weekday{day}.c_encoding());  // 0 = Sunday
    Put16(p + 6, static_cast<unsigned>(date.day()));
    Put16(p + 8, static_cast<std::uint32_t>(time.hours().count()));
    Put16(p + 10, static_cast<std::uint32_t>(time.minutes().count()));
    Put16(p + 12, static_cast<std::uint32_t>(time.seconds().count()));
    Put16(p + 14, static_cast<std::uint32_t>(time.subseconds().count()));
}

// The file cut to `size` bytes, through its open stream.
bool Truncate(std::FILE* file, std::uint64_t size) {
#ifdef _WIN32
    return _chsize_s(_fileno(file), static_cast<long long>(size)) == 0;
#else
    return ::ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
#endif
}

// What was written is on the disk, or the reason why not is in errno.
bool SyncToDisk(std::FILE* file) {
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return ::fsync(fileno(file)) == 0;
#endif
}

}  // namespace

// An error while closing is lost here; a caller that must know whether the file was completed
// calls Close itself first.
WavIqWriter::~WavIqWriter() {
    std::string ignored;
    Close(ignored);
}

// The reason is taken from errno, so call this straight after the failed call. It returns false
// for the caller to pass on.
bool WavIqWriter::Fail(const char* doing, std::string& error) {
    error = std::string(doing) + " \"" + path_.string() +
            "\" failed: " + std::generic_category().message(errno);
    return false;
}

// After a write that failed part-way: the file cut back to its last whole
// frame and the header saying so, where the disk still lets it be rewritten
// in place (else it keeps the sizes of its last update, which the file holds).
void WavIqWriter::KeepWhatWasWritten() {
    std::clearerr(file_);
    std::string ignored;
    if (Truncate(file_, headerBytes_ + frames_ * BytesPerFrame(format_))) {
        UpdateHeader(ignored);
    }
}

// PCM: RIFF, 'fmt ' (16 bytes), ['auxi'], 'data'. Float: RIFF, 'fmt ' (18
// bytes, as non-PCM formats should), 'fact' (the frame count), ['auxi'], 'data'.
bool WavIqWriter::Open(const std::filesystem::path& path, int sampleRate, SampleFormat format,
                       std::string& error, std::optional<std::int64_t> centreHz) {
    std::string ignored;
    Close(ignored);
    path_ = path;
    if (format == SampleFormat::Int32) {
        error = "I/Q is recorded as 16-bit or 24-bit integers or as 32-bit floats";
        return false;
    }
    if (sampleRate <= 0 || sampleRate > 100'000'000) {
        error = "Cannot record at " + std::to_string(sampleRate) + " Hz";
        return false;
    }
    if (centreHz && (*centreHz < 0 || *centreHz > kMaxAuxiHertz)) {
        error = "Cannot record the centre frequency " + std::to_string(*centreHz) +
                " Hz in a WAV file's auxi chunk (0 to 4294967295 Hz)";
        return false;
    }

    // The header, sizes 0 until UpdateHeader.
    const bool pcm = format != SampleFormat::Float32;
    const auto frameBytes = static_cast<std::uint32_t>(BytesPerFrame(format));
    header_.fill(0);
    unsigned char* p = header_.data();
    std::memcpy(p, "RIFF", 4);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    Put32(p + 16, pcm ? 16 : 18);
    Put16(p + 20, pcm ? 1 : 3);
    Put16(p + 22, 2);
    Put32(p + 24, static_cast<std::uint32_t>(sampleRate));
    Put32(p + 28, static_cast<std::uint32_t>(sampleRate) * frameBytes);
    Put16(p + 32, frameBytes);
    Put16(p + 34, frameBytes * 4);  // bits per value: bytes per frame / 2 * 8
    std::size_t at = 36;
    factCountAt_ = 0;
    if (!pcm) {
        Put16(p + at, 0);  // no extension
        at += 2;
        std::memcpy(p + at, "fact", 4);
        Put32(p + at + 4, 4);
        factCountAt_ = at + 8;
        at += 12;
    }
    auxiAt_ = 0;
    if (centreHz) {
        std::memcpy(p + at, "auxi", 4);
        Put32(p + at + 4, static_cast<std::uint32_t>(kAuxiChunkBytes));
        auxiAt_ = at + 8;
        const auto now = std::chrono::system_clock::now();
        PutTime(p + auxiAt_, now);
        PutTime(p + auxiAt_ + kAuxiStopTimeAt, now);
        Put32(p + auxiAt_ + 32, static_cast<std::uint32_t>(*centreHz));
        Put32(p + auxiAt_ + 36, static_cast<std::uint32_t>(sampleRate));
        // IF, bandwidth, DC offset, the unused words and the next file's name: 0.
        at = auxiAt_ + kAuxiChunkBytes;
    }
    std::memcpy(p + at, "data", 4);
    headerBytes_ = at + 8;

    // "x": never replace a file that is there already.
    file_ = std::fopen(path.string().c_str(), "wbx");
    if (file_ == nullptr) {
        error =
            "Cannot create \"" + path.string() + "\": " + std::generic_category().message(errno);
        return false;
    }
    // Unbuffered, so that a write that fails says so at once and how much of
    // it reached the file (the chunks are large enough on their own).
    std::setvbuf(file_, nullptr, _IONBF, 0);
    failure_.clear();
    format_ = format;
    frames_ = 0;
    framesSinceUpdate_ = 0;
    framesPerUpdate_ = static_cast<std::uint64_t>(std::ceil(sampleRate * kHeaderUpdateSeconds));
    maxFrames_ = (kMaxRiffBytes - headerBytes_) / BytesPerFrame(format);
    buffer_.assign(kChunkFrames * BytesPerFrame(format), 0);
    sampleRate_ = sampleRate;
    if (!UpdateHeader(error)) {
        std::fclose(file_);
        file_ = nullptr;
        std::error_code code;
        std::filesystem::remove(path, code);
        return false;
    }
    return true;
}

bool WavIqWriter::Write(const Sample* samples, std::size_t count, std::string& error) {
    if (!IsOpen()) {
        error = "No recording is open";
        return false;
    }
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    const std::size_t frameBytes = BytesPerFrame(format_);
    const std::uint64_t room = maxFrames_ - frames_;
    const bool full = count > room;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, room));
    while (count > 0) {
        const std::size_t frames = std::min(count, kChunkFrames);
        ConvertToInterleaved(format_, samples, frames, buffer_.data());
        const std::size_t written = std::fwrite(buffer_.data(), frameBytes, frames, file_);
        frames_ += written;
        framesSinceUpdate_ += written;
        if (written != frames) {
            Fail("Writing", failure_);
            KeepWhatWasWritten();
            error = failure_;
            return false;
        }
        samples += frames;
        count -= frames;
    }
    if (framesSinceUpdate_ >= framesPerUpdate_ || full) {
        if (!UpdateHeader(failure_)) {
            error = failure_;
            return false;
        }
    }
    if (full) {
        error = "The recording \"" + path_.string() + "\" has reached the 4 GiB limit of WAV";
        return false;
    }
    return true;
}

// Writes the header with the sizes of what has been written so far; the
// first time (from Open) it writes it where the file is, at its start.
bool WavIqWriter::UpdateHeader(std::string& error) {
    framesSinceUpdate_ = 0;
    const auto dataBytes = static_cast<std::uint32_t>(frames_ * BytesPerFrame(format_));
    unsigned char* p = header_.data();
    Put32(p + 4, static_cast<std::uint32_t>(headerBytes_ - 8 + dataBytes));
    if (factCountAt_ != 0) {
        Put32(p + factCountAt_, static_cast<std::uint32_t>(frames_));
    }
    Put32(p + headerBytes_ - 4, dataBytes);
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(p, 1, headerBytes_, file_) != headerBytes_ ||
        std::fseek(file_, 0, SEEK_END) != 0) {
        return Fail("Writing", error);
    }
    return true;
}

bool WavIqWriter::Close(std::string& error) {
    if (!IsOpen()) {
        return true;
    }
    if (auxiAt_ != 0) {
        PutTime(header_.data() + auxiAt_ + kAuxiStopTimeAt, std::chrono::system_clock::now());
    }
    // After a failed write the file was cut to what it holds and the failure
    // has been told: only a new fault is news.
    bool ok = UpdateHeader(error) || !failure_.empty();
    // A disk may take the bytes and fail only when they are put on it.
    if (ok && !SyncToDisk(file_) && failure_.empty()) {
        ok = Fail("Writing", error);
    }
    if (std::fclose(file_) != 0 && ok && failure_.empty()) {
        ok = Fail("Closing", error);
    }
    file_ = nullptr;
    return ok;
}

}  // namespace quendal::dsp

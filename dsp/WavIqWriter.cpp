#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "dsp/WavIq.hpp"

namespace quendal::dsp {

namespace {

// RIFF sizes are 32-bit: the whole file stays within 4 GiB - 1.
constexpr std::uint64_t kMaxRiffBytes = 0xFFFFFFFF;

void Put16(unsigned char* p, std::uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

void Put32(unsigned char* p, std::uint32_t value) {
    Put16(p, value);
    Put16(p + 2, value >> 16);
}

// PCM: RIFF, 'fmt ' (16 bytes), 'data'. Float: RIFF, 'fmt ' (18 bytes, as
// non-PCM formats should), 'fact' (the frame count), 'data'.
struct HeaderLayout {
    std::size_t bytes;
    std::size_t factCountAt;  // 0: none
};

HeaderLayout LayoutFor(SampleFormat format) {
    return format == SampleFormat::Float32 ? HeaderLayout{58, 46} : HeaderLayout{44, 0};
}

using Header = std::array<unsigned char, 58>;

// Fills the first LayoutFor(format).bytes of the header.
Header MakeHeader(SampleFormat format, int sampleRate, std::uint64_t frames) {
    const HeaderLayout layout = LayoutFor(format);
    const bool pcm = format != SampleFormat::Float32;
    const auto frameBytes = static_cast<std::uint32_t>(BytesPerFrame(format));
    const auto dataBytes = static_cast<std::uint32_t>(frames * frameBytes);
    Header header{};
    unsigned char* p = header.data();
    std::memcpy(p, "RIFF", 4);
    Put32(p + 4, static_cast<std::uint32_t>(layout.bytes - 8 + dataBytes));
    std::memcpy(p + 8, "WAVEfmt ", 8);
    Put32(p + 16, pcm ? 16 : 18);
    Put16(p + 20, pcm ? 1 : 3);
    Put16(p + 22, 2);
    Put32(p + 24, static_cast<std::uint32_t>(sampleRate));
    Put32(p + 28, static_cast<std::uint32_t>(sampleRate) * frameBytes);
    Put16(p + 32, frameBytes);
    Put16(p + 34, frameBytes * 4);  // bits per value: bytes per frame / 2 * 8
    std::size_t at = 36;
    if (!pcm) {
        Put16(p + at, 0);  // no extension
        at += 2;
        std::memcpy(p + at, "fact", 4);
        Put32(p + at + 4, 4);
        Put32(p + at + 8, static_cast<std::uint32_t>(frames));
        at += 12;
    }
    std::memcpy(p + at, "data", 4);
    Put32(p + at + 4, dataBytes);
    return header;
}

}  // namespace

WavIqWriter::~WavIqWriter() {
    std::string ignored;
    Close(ignored);
}

bool WavIqWriter::Fail(const char* doing, std::string& error) {
    error = std::string(doing) + " \"" + path_.string() +
            "\" failed: " + std::generic_category().message(errno);
    return false;
}

bool WavIqWriter::Open(const std::filesystem::path& path, int sampleRate, SampleFormat format,
                       std::string& error) {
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
    // "x": never replace a file that is there already.
    file_ = std::fopen(path.string().c_str(), "wbx");
    if (file_ == nullptr) {
        error =
            "Cannot create \"" + path.string() + "\": " + std::generic_category().message(errno);
        return false;
    }
    format_ = format;
    frames_ = 0;
    framesSinceUpdate_ = 0;
    framesPerUpdate_ = static_cast<std::uint64_t>(std::ceil(sampleRate * kHeaderUpdateSeconds));
    headerBytes_ = LayoutFor(format).bytes;
    maxFrames_ = (kMaxRiffBytes - headerBytes_) / BytesPerFrame(format);
    buffer_.assign(kChunkFrames * BytesPerFrame(format), 0);
    const Header header = MakeHeader(format, sampleRate, 0);
    if (std::fwrite(header.data(), 1, headerBytes_, file_) != headerBytes_ ||
        std::fflush(file_) != 0) {
        Fail("Writing", error);
        std::fclose(file_);
        file_ = nullptr;
        std::error_code code;
        std::filesystem::remove(path, code);
        return false;
    }
    sampleRate_ = sampleRate;
    return true;
}

bool WavIqWriter::Write(const Sample* samples, std::size_t count, std::string& error) {
    if (!IsOpen()) {
        error = "No recording is open";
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
            return Fail("Writing", error);
        }
        samples += frames;
        count -= frames;
    }
    if (framesSinceUpdate_ >= framesPerUpdate_ || full) {
        if (!UpdateHeader(error)) {
            return false;
        }
    }
    if (full) {
        error = "The recording \"" + path_.string() + "\" has reached the 4 GiB limit of WAV";
        return false;
    }
    return true;
}

bool WavIqWriter::UpdateHeader(std::string& error) {
    framesSinceUpdate_ = 0;
    const Header header = MakeHeader(format_, sampleRate_, frames_);
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, headerBytes_, file_) != headerBytes_ ||
        std::fseek(file_, 0, SEEK_END) != 0 || std::fflush(file_) != 0) {
        return Fail("Writing", error);
    }
    return true;
}

bool WavIqWriter::Close(std::string& error) {
    if (!IsOpen()) {
        return true;
    }
    bool ok = UpdateHeader(error);
    if (std::fclose(file_) != 0 && ok) {
        ok = Fail("Closing", error);
    }
    file_ = nullptr;
    return ok;
}

}  // namespace quendal::dsp

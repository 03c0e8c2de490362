/*
 * Parses the header of an I/Q WAV recording and then replays its samples in an endless loop.
 * Open() wraps the opened file in a small stream buffer, lets ReadWavIqHeader() walk the chunks
 * and fill in the layout, then moves the file to the first sample. Read() works on the file
 * directly, in pieces of at most kChunkFrames, converts them to Sample and goes back to the data
 * offset when the frames run out. The file's own position and position_ have to move together, and
 * parsing disturbs the former, so Rewind() must come before the first Read().
 */
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <streambuf>
#include <system_error>

#include "dsp/IqFileName.hpp"
#include "dsp/WavIq.hpp"
#include "files/FileError.hpp"

namespace quendal::dsp {

namespace {

constexpr std::uint16_t kFormatPcm = 0x0001;
constexpr std::uint16_t kFormatFloat = 0x0003;
// With this tag the real sample kind stands in the first two bytes of the GUID further on in the
// format chunk.
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// As a data size this is treated like 0: the length is not known, so the samples run to the end of
// the stream.
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;
// The GUID of an extensible format after its leading format tag.
constexpr std::array<unsigned char, 14> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t Le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened to unsigned before the shift, because a top byte of 0x80 or more shifted by
// 24 would not fit a signed int. The bytes 44 AC 00 00 give 0x0000AC44, which is 44100.
std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// The header parser's view of an opened file: a stream that reads and seeks
// through the descriptor, a few kilobytes at a time.
class InputFileBuffer : public std::streambuf {
public:
    explicit InputFileBuffer(files::InputFile& file) : file_(file) {}

protected:
    // Called when the buffered bytes are used up. An empty read leaves an empty get area and
    // reports the end. to_int_type keeps a 0xFF data byte from being taken for the end-of-file
    // value.
    int_type underflow() override {
        const std::size_t count = file_.Read(buffer_.data(), buffer_.size());
        filePosition_ += count;
        setg(buffer_.data(), buffer_.data(), buffer_.data() + count);
        return count == 0 ? traits_type::eof() : traits_type::to_int_type(buffer_[0]);
    }

    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode) override {
        // filePosition_ is where the descriptor stands, which is ahead of the parser by whatever
        // is still unread in the buffer. After a first fill of 4096 bytes with 12 consumed, this
        // gives 4096 - 4084 = 12.
        const auto current = static_cast<off_type>(filePosition_) - (egptr() - gptr());
        off_type target = offset;
        if (direction == std::ios_base::cur) {
            target += current;
        } else if (direction == std::ios_base::end) {
            target += static_cast<off_type>(file_.Size());
        }
        return seekpos(target, std::ios_base::in);
    }

    pos_type seekpos(pos_type position, std::ios_base::openmode) override {
        // The stream turns this result into its fail state, and the position and buffer stay as
        // they were.
        if (position < 0) {
            return pos_type(off_type(-1));
        }
        // Past the end is allowed, as for a file stream: the next read ends there.
        file_.Seek(static_cast<std::uint64_t>(position));
        filePosition_ = static_cast<std::uint64_t>(position);
        // An empty get area drops the old bytes, so the next read calls underflow() and fetches
        // from the new position.
        setg(buffer_.data(), buffer_.data(), buffer_.data());
        return position;
    }

private:
    // Not owned: the file must outlive this buffer.
    files::InputFile& file_;
    std::array<char, 4096> buffer_{};
    // The file offset just after the last buffered byte, not the parser's own position;
    // underflow() and seekpos() keep it in step with the descriptor.
    std::uint64_t filePosition_ = 0;
};

// True only when all the bytes arrived. After a short read gcount() still tells how many came,
// which the chunk loop uses to tell a clean end from a cut one.
bool ReadBytes(std::istream& in, unsigned char* bytes, std::size_t count) {
    in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(in.gcount()) == count;
}

// For an extensible file the tag given here is already the one from the GUID, so the message names
// the real encoding. A tag not listed is shown in hex, such as "format tag 0x0031".
std::string FormatTagName(std::uint16_t tag) {
    switch (tag) {
        case 0x0002:
            return "Microsoft ADPCM";
        case 0x0006:
            return "A-law";
        case 0x0007:
            return "mu-law";
        case 0x0011:
            return "IMA ADPCM";
        case 0x0055:
            return "MP3";
        default: {
            char text[40];
            std::snprintf(text, sizeof text, "format tag 0x%04X", tag);
            return text;
        }
    }
}

struct FormatChunk {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bits = 0;
};

// Expects an extensible tag to have been replaced by the one inside it. The layout's format is set
// before the last checks, so after a false return the layout may be partly filled.
bool CheckFormat(const FormatChunk& chunk, WavIqLayout& layout, std::string& reason) {
    if (chunk.tag != kFormatPcm && chunk.tag != kFormatFloat) {
        reason = "its samples are " + FormatTagName(chunk.tag) + ", not PCM or IEEE float";
        return false;
    }
    if (chunk.channels != 2) {
        reason = "it has " + std::to_string(chunk.channels) +
                 (chunk.channels == 1 ? " channel (mono)" : " channels") +
                 "; I/Q needs 2, left I and right Q";
        return false;
    }
    const bool pcm = chunk.tag == kFormatPcm;
    if (pcm && chunk.bits == 16) {
        layout.format = SampleFormat::Int16;
    } else if (pcm && chunk.bits == 24) {
        layout.format = SampleFormat::Int24;
    } else if (!pcm && chunk.bits == 32) {
        layout.format = SampleFormat::Float32;
    } else {
        reason = "its samples are " + std::to_string(chunk.bits) + "-bit " +
                 (pcm ? "integers" : "floats") +
                 "; I/Q WAV needs 16-bit or 24-bit integers or 32-bit floats";
        return false;
    }
    // Read() steps through the file by the format's own frame size, so a differing block size
    // would put every later frame out of place. Two channels of 24 bits need 6 here; 8 would mean
    // padded samples.
    if (chunk.blockAlign != BytesPerFrame(layout.format)) {
        reason = "its format chunk contradicts itself (" + std::to_string(chunk.blockAlign) +
                 " bytes per frame for 2 channels of " + std::to_string(chunk.bits) + " bits)";
        return false;
    }
    // The upper bound also keeps the value within int for the cast below.
    if (chunk.sampleRate == 0 || chunk.sampleRate > 100'000'000) {
        reason = "its sample rate is " + std::to_string(chunk.sampleRate) + " Hz";
        return false;
    }
    layout.sampleRate = static_cast<int>(chunk.sampleRate);
    return true;
}

// Reads a 'fmt ' chunk's body of `size` bytes.
bool ReadFormatChunk(std::istream& in, std::uint32_t size, FormatChunk& chunk,
                     std::string& reason) {
    if (size < 16) {
        reason = "its format chunk is too short (" + std::to_string(size) + " bytes)";
        return false;
    }
    std::array<unsigned char, 40> body{};
    // At most 40 bytes are read, whatever the chunk claims. A plain 16-byte or 18-byte chunk
    // leaves the rest of the body zero.
    const std::size_t kept = std::min<std::size_t>(size, body.size());
    if (!ReadBytes(in, body.data(), kept)) {
        reason = "its header ends early (the file is truncated)";
        return false;
    }
    chunk.tag = Le16(&body[0]);
    chunk.channels = Le16(&body[2]);
    chunk.sampleRate = Le32(&body[4]);
    chunk.blockAlign = Le16(&body[12]);
    chunk.bits = Le16(&body[14]);
    if (chunk.tag == kFormatExtensible) {
        // 40 bytes are the 16 basic ones, 2 for the extension's length and the 22 of the extension
        // itself, which ends with the GUID.
        if (size < 40 || Le16(&body[16]) < 22) {
            reason = "its extensible format chunk is too short";
            return false;
        }
        // 0 is accepted as "not stated". Otherwise the valid bits must fill the container: 20
        // valid bits in 24-bit samples are refused.
        const std::uint16_t validBits = Le16(&body[18]);
        if (validBits != 0 && validBits != chunk.bits) {
            reason = "its samples are " + std::to_string(validBits) + "-bit values in " +
                     std::to_string(chunk.bits) +
                     "-bit containers; I/Q WAV needs 16-bit or 24-bit integers or 32-bit floats";
            return false;
        }
        // The GUID starts at byte 24 with the format tag, so the fixed remainder starts at 26.
        // Only if it matches does the tag carry its usual meaning.
        if (!std::equal(kGuidTail.begin(), kGuidTail.end(), body.begin() + 26)) {
            reason = "its extensible format names an unknown kind of sample";
            return false;
        }
        chunk.tag = Le16(&body[24]);
    }
    // Skip what is beyond the part read, and the pad byte of an odd size.
    in.seekg(static_cast<std::streamoff>(size - kept + (size & 1)), std::ios::cur);
    return true;
}

// Reads an 'auxi' chunk's body of `size` bytes, `available` of which are in
// the stream, as far as the centre frequency, and skips the rest; a chunk
// too short for it gives none. False when the stream cannot be read.
bool ReadAuxiChunk(std::istream& in, std::uint32_t size, std::uint64_t available,
                   WavIqLayout& layout) {
    std::size_t kept = 0;
    // A chunk that the stream's end cuts off before the centre is not read at all, so the read
    // below does not run into the end.
    if (size >= kAuxiCentreEnd && available >= kAuxiCentreEnd) {
        std::array<unsigned char, kAuxiCentreEnd> body{};
        if (!ReadBytes(in, body.data(), body.size())) {
            return false;
        }
        kept = body.size();
        const std::uint32_t centre = Le32(&body[32]);
        // The first centre that is not 0 wins; a later chunk does not replace it.
        if (centre != 0 && !layout.centreHz) {
            layout.centreHz = centre;
        }
    }
    // For the common 164-byte chunk 36 bytes were read and 128 are skipped. When nothing was read,
    // the whole body is skipped.
    in.seekg(static_cast<std::streamoff>(size - kept + (size & 1)), std::ios::cur);
    return static_cast<bool>(in);
}

// Looks through the chunks from `offset` (after the data) to the end for an
// 'auxi' chunk; whatever is there, the file is not refused for it.
void FindAuxiAfterData(std::istream& in, std::uint64_t offset, std::uint64_t streamSize,
                       WavIqLayout& layout) {
    constexpr int kMaxChunks = 16;  // after the data there are a few at most
    // A seek does nothing while the fail state is set, so the state is cleared first.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    // The offset is kept in 64 bits and grows by at least 8 a round, so a huge chunk size ends the
    // loop instead of wrapping round.
    for (int n = 0; n < kMaxChunks && !layout.centreHz && offset + 8 <= streamSize; ++n) {
        std::array<unsigned char, 8> header{};
        if (!in || !ReadBytes(in, header.data(), header.size())) {
            break;
        }
        offset += header.size();
        const std::uint32_t size = Le32(header.data() + 4);
        if (std::memcmp(header.data(), "auxi", 4) == 0) {
            // The result is ignored: the samples are already located, and the centre is optional.
            // The search ends at the first such chunk, even if it gives no centre.
            ReadAuxiChunk(in, size, streamSize - offset, layout);
            break;
        }
        offset += std::uint64_t{size} + (size & 1);
        in.seekg(static_cast<std::streamoff>(offset));
    }
    in.clear();
}

}  // namespace

// Walks the chunks in file order until the data chunk, which must come after a format chunk since
// the frame count depends on the frame size. `offset` follows the stream's position, so sizes can
// be checked against `streamSize`. The sample data itself is not read.
bool ReadWavIqHeader(std::istream& in, std::uint64_t streamSize, WavIqLayout& layout,
                     std::string& reason) {
    const char* const truncated = "its header ends early (the file is truncated)";
    // A centre left from an earlier use of the layout would otherwise count as already found and
    // hide this file's own.
    layout.centreHz.reset();
    std::array<unsigned char, 12> riff{};
    if (!ReadBytes(in, riff.data(), riff.size())) {
        // The array starts zeroed, so a short file can be compared as it is: one that at least
        // begins with "RIFF" is called truncated, and anything else is not a WAV file.
        reason = streamSize < 4 || std::memcmp(riff.data(), "RIFF", 4) != 0
                     ? "it is not a RIFF/WAVE file"
                     : truncated;
        return false;
    }
    if (std::memcmp(riff.data(), "RF64", 4) == 0) {
        reason = "it is an RF64 file (WAV beyond 4 GiB), which is not supported";
        return false;
    }
    if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
        reason = "it is not a RIFF/WAVE file";
        return false;
    }
    std::uint64_t offset = riff.size();
    bool haveFormat = false;
    for (int chunks = 0;; ++chunks) {
        if (chunks == kMaxChunksBeforeData) {
            reason = "its header has more than " + std::to_string(kMaxChunksBeforeData) +
                     " chunks before the samples";
            return false;
        }
        std::array<unsigned char, 8> header{};
        if (!ReadBytes(in, header.data(), header.size())) {
            // Some but not all of the 8 bytes means the file was cut inside a chunk header. None
            // means it ended cleanly between chunks, so a needed chunk is missing.
            if (in.gcount() != 0) {
                reason = truncated;
            } else {
                reason = haveFormat ? "it has no data chunk" : "it has no format chunk";
            }
            return false;
        }
        offset += header.size();
        const std::uint32_t size = Le32(header.data() + 4);
        if (std::memcmp(header.data(), "fmt ", 4) == 0) {
            FormatChunk chunk;
            if (!ReadFormatChunk(in, size, chunk, reason) || !CheckFormat(chunk, layout, reason)) {
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(header.data(), "auxi", 4) == 0) {
            if (!ReadAuxiChunk(in, size, streamSize > offset ? streamSize - offset : 0, layout)) {
                reason = truncated;
                return false;
            }
        } else if (std::memcmp(header.data(), "data", 4) == 0) {
            if (!haveFormat) {
                reason = "it has no format chunk before its samples";
                return false;
            }
            const std::uint64_t available = streamSize > offset ? streamSize - offset : 0;
            // A stated size is cut to what is there: 1000 bytes claimed with 602 left gives 602,
            // which at 4 bytes a frame is 150 frames, the 2 odd bytes being dropped.
            const std::uint64_t bytes = size == 0 || size == kUnknownSize
                                            ? available
                                            : std::min<std::uint64_t>(size, available);
            layout.dataOffset = offset;
            layout.frames = bytes / BytesPerFrame(layout.format);
            // Read() relies on this: with no frames its loop would rewind for ever without getting
            // anywhere.
            if (layout.frames == 0) {
                reason = "it holds no samples";
                return false;
            }
            // A known size that ends inside the stream may have chunks after it.
            const std::uint64_t end = offset + std::uint64_t{size} + (size & 1);
            if (!layout.centreHz && size != 0 && size != kUnknownSize && end < streamSize) {
                FindAuxiAfterData(in, end, streamSize, layout);
            }
            return true;
        } else {
            in.seekg(static_cast<std::streamoff>(size + (size & 1)), std::ios::cur);
        }
        offset += std::uint64_t{size} + (size & 1);
        // InputFileBuffer lets a seek go past the end without failing, so the stream's state alone
        // would not show a chunk that claims more than the file holds.
        if (offset > streamSize || !in) {
            reason = truncated;
            return false;
        }
    }
}

// The header's value goes before the name's. Only the last part of the path is looked at, so
// digits in a folder's name play no part.
std::optional<std::int64_t> RecordingCentreHz(const WavIqLayout& layout,
                                              const std::filesystem::path& path) {
    if (layout.centreHz && *layout.centreHz > 0) {
        return layout.centreHz;
    }
    const std::optional<std::int64_t> named = FrequencyFromIqFileName(path.filename().string());
    if (named && *named > 0) {
        return named;
    }
    return std::nullopt;
}

bool WavIqReader::Open(const std::filesystem::path& path, std::string& error) {
    Close();
    std::string name = "\"";
    name += path.string();
    name += '"';
    std::error_code code;
    // The form with an error code does not throw. If the path cannot be examined it gives false,
    // and the open below reports the problem.
    if (std::filesystem::is_directory(path, code)) {
        error = "Cannot open " + name + ": " + std::generic_category().message(EISDIR);
        return false;
    }
    try {
        file_.emplace(files::InputFile::Open(path));
    } catch (const files::FileError& failure) {
        error = "Cannot open " + name + ": " + failure.what();
        return false;
    }
    std::string reason;
    bool readable = true;
    {
        // The buffer and the stream refer to the opened file, so this scope ends them before
        // Close() can destroy it.
        InputFileBuffer buffer(*file_);
        std::istream in(&buffer);
        // A failing read throws through the stream instead of passing for the file's end.
        in.exceptions(std::ios::badbit);
        try {
            readable = ReadWavIqHeader(in, file_->Size(), layout_, reason);
        } catch (const files::FileError& failure) {
            reason = std::string("it cannot be read: ") + failure.what();
            readable = false;
        }
    }
    if (!readable) {
        Close();
        error = name + " is not an I/Q WAV file: " + reason;
        return false;
    }
    path_ = path;
    // Sized here for the largest piece Read() asks for, so that replaying needs no allocation:
    // 4096 frames of 4 bytes take 16384 bytes.
    buffer_.assign(kChunkFrames * BytesPerFrame(layout_.format), 0);
    position_ = 0;
    std::string rewindError;
    // The parser reads ahead by whole buffers and may have looked beyond the data, so the
    // descriptor can be anywhere by now.
    if (!Rewind(rewindError)) {
        Close();
        error = "Cannot read " + name;
        return false;
    }
    return true;
}

// Resetting the file is what makes IsOpen() false. It may be called on a closed reader; the path
// and the buffer's memory stay until the next Open().
void WavIqReader::Close() {
    file_.reset();
    layout_ = {};
    position_ = 0;
}

// Needs an open file. The frame counter and the descriptor are set together, so frame 0 is again
// the byte at dataOffset.
bool WavIqReader::Rewind(std::string& error) {
    position_ = 0;
    try {
        file_->Seek(layout_.dataOffset);
    } catch (const files::FileError&) {
        error = "Cannot go back to the start of \"" + path_.string() + "\"";
        return false;
    }
    return true;
}

bool WavIqReader::Read(Sample* out, std::size_t count, std::string& error) {
    if (!IsOpen()) {
        std::fill_n(out, count, Sample{});
        error = "No I/Q WAV file is open";
        return false;
    }
    const std::size_t frameBytes = BytesPerFrame(layout_.format);
    while (count > 0) {
        // Going back waits until more samples are wanted, so after the last frame Position()
        // equals Frames() until the next Read().
        if (position_ >= layout_.frames && !Rewind(error)) {
            std::fill_n(out, count, Sample{});
            return false;
        }
        // A piece ends at the buffer's size or the last frame, whichever comes first. With 10000
        // frames, position 8000 and 5000 wanted, the first round takes 2000, and after the rewind
        // the second takes 3000.
        const std::size_t frames = static_cast<std::size_t>(
            std::min<std::uint64_t>({count, kChunkFrames, layout_.frames - position_}));
        std::size_t bytes = 0;
        try {
            bytes = file_->ReadFully(reinterpret_cast<char*>(buffer_.data()), frames * frameBytes);
        } catch (const files::FileError&) {
            bytes = 0;  // reported below as a read that came up short
        }
        // Only whole frames are converted and counted, so a frame cut off by a short read becomes
        // part of the silence.
        const std::size_t got = bytes / frameBytes;
        ConvertInterleaved(layout_.format, buffer_.data(), got, out);
        out += got;
        count -= got;
        position_ += got;
        // The piece never reaches past the last frame, so falling short is an error and not the
        // normal end of the loop. The frames that did arrive stay in the output, and only the rest
        // is silenced.
        if (got < frames) {
            std::fill_n(out, count, Sample{});
            error = "Reading \"" + path_.string() + "\" failed at frame " +
                    std::to_string(position_) + " of " + std::to_string(layout_.frames) +
                    ": the file is shorter than it was or cannot be read";
            return false;
        }
    }
    return true;
}

}  // namespace quendal::dsp

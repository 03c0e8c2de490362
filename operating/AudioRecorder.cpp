// SPDX-License-Identifier: GPL-3.0-or-later
#include "operating/AudioRecorder.hpp"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "operating/Pcm16.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quendal::operating {
namespace {

// Records audio to a 16-bit mono WAV file without making the audio thread wait for the disk. Write
// converts samples and pushes them into a queue, and the queue's writer thread hands them to
// WriteFrames, refreshes the header from time to time and closes the file. Start creates the file
// and sets all writer state before that thread runs; Stop ends the thread before it reads the
// result. The path and the error text are shared between threads under the mutex, and the count of
// written frames is atomic.
constexpr std::size_t kHeaderBytes = 44;
// RIFF sizes are 32-bit: the whole file stays within 4 GiB - 1.
constexpr std::uint64_t kMaxRiffBytes = 0xFFFFFFFF;
// What the writer thread takes from the ring at a time: 85 ms of audio.
constexpr std::size_t kChunkFrames = 4096;
constexpr std::size_t kConvertFrames = 256;  // on the DSP thread's stack

// Low byte first; bits above 16 are dropped, which Put32 relies on for its lower half. 0x12345678
// ends up as 78 56 34 12.
void Put16(unsigned char* p, std::uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

void Put32(unsigned char* p, std::uint32_t value) {
    Put16(p, value);
    Put16(p + 2, value >> 16);
}

// Sizes of 0xFFFFFFFF: the length is not known yet, read to the end of the
// file (as streamed WAV has it).
constexpr std::uint64_t kUnknownLength = ~std::uint64_t{0};

// A 16-bit mono PCM header for `frames` frames, or kUnknownLength.
std::array<unsigned char, kHeaderBytes> Header(std::uint64_t frames) {
    const bool unknown = frames == kUnknownLength;
    // 1000 frames give 2000 data bytes and a RIFF size of 2036, which leaves out the first 8 bytes
    // of the file. The casts lose nothing as long as the frame count stays within the limit set in
    // Start.
    const auto dataBytes = unknown ? 0xFFFFFFFFu : static_cast<std::uint32_t>(frames * 2);
    std::array<unsigned char, kHeaderBytes> header{};
    unsigned char* p = header.data();
    std::memcpy(p, "RIFF", 4);
    Put32(p + 4, unknown ? 0xFFFFFFFFu : static_cast<std::uint32_t>(kHeaderBytes - 8 + dataBytes));
    std::memcpy(p + 8, "WAVEfmt ", 8);
    Put32(p + 16, 16);
    Put16(p + 20, 1);  // PCM
    Put16(p + 22, 1);  // mono
    Put32(p + 24, AudioRecorder::kSampleRate);
    Put32(p + 28, AudioRecorder::kSampleRate * 2);
    Put16(p + 32, 2);   // bytes per frame
    Put16(p + 34, 16);  // bits per sample
    std::memcpy(p + 36, "data", 4);
    Put32(p + 40, dataBytes);
    return header;
}

std::string SystemMessage(int code) {
    return std::generic_category().message(code);
}

// What was written reaches the disk: a full disk or a lost medium may show only here.
int SyncToDisk(std::FILE* file) {
#ifdef _WIN32
    return _commit(_fileno(file));
#else
    return ::fsync(::fileno(file));
#endif
}

}  // namespace

std::string AudioFileName(std::chrono::system_clock::time_point start, std::int64_t dialHz,
                          std::string_view mode) {
    using namespace std::chrono;
    // Rounded down to whole seconds, then to the day; what remains is the time of day.
    const auto seconds = floor<std::chrono::seconds>(start);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss time{seconds - day};
    std::string cleanMode;
    for (const char c : mode) {
        // Just ASCII letters and digits are kept, so a mode cannot bring a path separator into the
        // name: "USB-D" becomes "USBD". If nothing is left, its underscore goes too.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            cleanMode += c;
        }
    }
    char name[160];
    std::snprintf(name, sizeof name, "quendal-audio_%04d%02u%02uT%02d%02d%02dZ_%lldHz%s%s.wav",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<long long>(dialHz),
                  cleanMode.empty() ? "" : "_", cleanMode.c_str());
    return name;
}

// The byte buffer holds one chunk of kChunkFrames at two bytes a frame, the most WriteFrames may
// be given at once.
AudioRecorder::AudioRecorder(double headerUpdateSeconds)
    : headerUpdateSeconds_(headerUpdateSeconds),
      queue_(static_cast<std::size_t>(kSampleRate * kBufferSeconds), kChunkFrames),
      chunkBytes_(kChunkFrames * 2) {}

// The writer thread calls back into this object, so it has to end before the members go. An error
// is dropped here; call Stop to learn of it.
AudioRecorder::~AudioRecorder() {
    std::string ignored;
    Stop(ignored);
}

std::filesystem::path AudioRecorder::Path() const {
    const std::lock_guard lock(mutex_);
    return path_;
}

std::string AudioRecorder::Error() const {
    const std::lock_guard lock(mutex_);
    return error_;
}

void AudioRecorder::Fail(const std::string& message) {
    {
        const std::lock_guard lock(mutex_);
        if (!error_.empty()) {
            return;
        }
        error_ = message;
    }
    if (!stopping_.load() && onFailure_) {
        onFailure_(message);
    }
}

bool AudioRecorder::Start(const std::filesystem::path& folder, std::int64_t dialHz,
                          std::string_view mode, std::chrono::system_clock::time_point startUtc,
                          std::string& error) {
    if (started_) {
        error = "A recording is running";
        return false;
    }
    const std::string name = AudioFileName(startUtc, dialHz, mode);
    const std::string stem = name.substr(0, name.size() - 4);
    std::filesystem::path path;
    std::FILE* file = nullptr;
    for (int attempt = 1; file == nullptr; ++attempt) {
        if (attempt > 9999) {
            error = "Cannot create a recording in \"" + folder.string() +
                    "\": every name for it is taken";
            return false;
        }
        path = folder / (attempt == 1 ? name : stem + "-" + std::to_string(attempt) + ".wav");
        // "x": created exclusively, never over a file that is there.
        file = std::fopen(path.string().c_str(), "wbx");
        if (file == nullptr && errno != EEXIST) {
            error = "Cannot create \"" + path.string() + "\": " + SystemMessage(errno);
            return false;
        }
    }
    // Unbuffered: each chunk goes to the system as it is written (so a crash
    // loses nothing the writer thread took), and after a write error the
    // count of what was written is what is in the file.
    std::setvbuf(file, nullptr, _IONBF, 0);
    // Until the first update, a reader takes whatever reached the file.
    const auto header = Header(kUnknownLength);
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size() ||
        std::fflush(file) != 0) {
        error = "Writing \"" + path.string() + "\" failed: " + SystemMessage(errno);
        std::fclose(file);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return false;
    }
    file_ = file;
    headerFrames_ = kUnknownLength;
    maxFrames_ = (kMaxRiffBytes - kHeaderBytes) / 2;
    framesWritten_ = 0;
    lastHeaderUpdate_ = std::chrono::steady_clock::now();
    {
        const std::lock_guard lock(mutex_);
        path_ = path;
        error_.clear();
    }
    stopping_ = false;
    // The last recording's writer thread has ended in its Stop().
    queue_.Start({[this](const std::int16_t* frames, std::size_t count) {
                      return WriteFrames(frames, count);
                  },
                  [this] { return UpdateHeaderWhenDue(); }, [this] { Close(); }});
    started_ = true;
    return true;
}

void AudioRecorder::Write(const float* samples, std::size_t count) {
    if (!queue_.Accepting()) {
        return;
    }
    // A fixed buffer on the stack spares the audio thread an allocation. 600 samples go out as
    // 256, 256 and 88.
    std::int16_t converted[kConvertFrames];
    while (count > 0) {
        const std::size_t n = std::min(count, kConvertFrames);
        for (std::size_t i = 0; i < n; ++i) {
            converted[i] = ToPcm16(samples[i]);
        }
        queue_.Push(converted, n);
        samples += n;
        count -= n;
    }
}

bool AudioRecorder::Stop(std::string& error) {
    if (!started_) {
        return true;
    }
    stopping_ = true;
    queue_.Stop();
    started_ = false;
    const std::lock_guard lock(mutex_);
    if (!error_.empty()) {
        error = error_;
        return false;
    }
    return true;
}

std::size_t AudioRecorder::WriteFrames(const std::int16_t* frames, std::size_t count) {
    const std::uint64_t written = framesWritten_.load(std::memory_order_relaxed);
    // The written count never passes the limit, so the subtraction cannot wrap. With 100 frames
    // left, a chunk of 4096 writes 100 and then reports the limit.
    const std::size_t fits =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, maxFrames_ - written));
    for (std::size_t i = 0; i < fits; ++i) {
        PutLittleEndian16(chunkBytes_.data() + 2 * i, frames[i]);
    }
    // Items of two bytes make the result a count of whole frames, even after a short write.
    const std::size_t done = std::fwrite(chunkBytes_.data(), 2, fits, file_);
    framesWritten_.store(written + done);
    if (done < fits) {
        Fail("Writing \"" + Path().string() + "\" failed: " + SystemMessage(errno));
    } else if (fits < count) {
        Fail("The recording \"" + Path().string() + "\" has reached the 4 GiB limit of WAV");
    }
    return done;
}

bool AudioRecorder::UpdateHeader() {
    const std::uint64_t frames = framesWritten_.load();
    const auto header = Header(frames);
    // The chain stops at the first failure. The last seek returns to the end, because the next
    // chunk is written wherever the position is.
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), file_) != header.size() ||
        std::fseek(file_, 0, SEEK_END) != 0 || std::fflush(file_) != 0) {
        Fail("Writing \"" + Path().string() + "\" failed: " + SystemMessage(errno));
        return false;
    }
    // Noted after success only, so a failed update is not mistaken for a current header.
    headerFrames_ = frames;
    return true;
}

bool AudioRecorder::UpdateHeaderWhenDue() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastHeaderUpdate_ < std::chrono::duration<double>(headerUpdateSeconds_)) {
        return true;
    }
    // Set before the attempt, so the next one waits a full interval whatever comes of this one.
    lastHeaderUpdate_ = now;
    // With no new frames the header is already right and nothing is written; false means that an
    // update failed.
    return framesWritten_.load() == headerFrames_ || UpdateHeader();
}

void AudioRecorder::Close() {
    // The final sizes, even after a write error: what is in the file stays readable.
    UpdateHeader();
    if (SyncToDisk(file_) != 0) {
        Fail("Writing \"" + Path().string() + "\" failed: " + SystemMessage(errno));
    }
    if (std::fclose(file_) != 0) {
        Fail("Closing \"" + Path().string() + "\" failed: " + SystemMessage(errno));
    }
    file_ = nullptr;
}

}  // namespace quendal::operating

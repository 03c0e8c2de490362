// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/AudioSink.hpp"
#include "operating/BackgroundWriter.hpp"

namespace quendal::operating {

// The name of an audio recording started at `start` (UTC, whole seconds) on
// `dialHz` in `mode`, e.g. quendal-audio_20261215T101500Z_7074000Hz_USB.wav
// (the mode keeps only its letters and digits).
std::string AudioFileName(std::chrono::system_clock::time_point start, std::int64_t dialHz,
                          std::string_view mode);

// Records the demodulated audio, 48 kHz mono, as 16-bit PCM WAV.
//
// Write() is for the DSP thread: it converts to 16 bits and queues them in a
// BackgroundWriter (kBufferSeconds of audio), whose writer thread takes them to
// the disk. So a slow or stalled disk never holds the DSP thread up; what does
// not fit is dropped and counted (FramesDropped()).
//
// The file is created exclusively, never over an existing one: when the name
// is taken, "-2", "-3", ... is put before ".wav". Its header starts with the
// sizes 0xFFFFFFFF ("length unknown": readers such as sox read to the end of
// the file), then holds the sizes of what was written, brought up to date
// about every kHeaderUpdateSeconds while recording and at Stop(); the samples
// go to the system unbuffered as the writer thread takes them. So a recording
// whose program crashed is a WAV file that readers accept: its header covers
// all but at most the last second or so (and, for a crash before the first
// update, "length unknown" lets them read everything there). At Stop() the
// final header is written and the file synced to the disk; every write, the
// header's updates and the sync are checked.
//
// A write that fails while recording (the disk full, the medium gone) ends
// the writing: what was written stays a readable WAV file, the rest is
// dropped and counted, and OnFailure's listener hears why, so that the
// control thread can stop the recording and say so.
//
// Start() and Stop() are for one control thread; Write() may run on one DSP
// thread at any time meanwhile (before Start and after Stop it does nothing).
class AudioRecorder : public dsp::AudioSink {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr double kBufferSeconds = 10.0;
    static constexpr double kHeaderUpdateSeconds = 1.0;

    // The header is brought up to date about every headerUpdateSeconds while recording.
    explicit AudioRecorder(double headerUpdateSeconds = kHeaderUpdateSeconds);
    ~AudioRecorder() override;  // stops as Stop() does
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Called once, on the writer thread, when a write fails while the
    // recording runs, with the message Stop() will give. A failure while
    // Stop() finishes the file is Stop()'s to report. Set before Start().
    void OnFailure(std::function<void(const std::string&)> listener) {
        onFailure_ = std::move(listener);
    }

    // Creates the file in `folder` (which must exist) and starts the writer
    // thread. False and a message when a recording is running or the file
    // cannot be created.
    bool Start(const std::filesystem::path& folder, std::int64_t dialHz, std::string_view mode,
               std::chrono::system_clock::time_point startUtc, std::string& error);

    // DSP thread: queues mono samples at full scale 1.0. Never blocks, never
    // allocates.
    void Write(const float* samples, std::size_t count) override;

    // Writes what is queued, the final sizes, and closes. False and a message
    // when anything since Start failed (the file holds what was written up to
    // the fault); true when no recording ran.
    bool Stop(std::string& error);

    bool IsRecording() const { return queue_.Accepting(); }
    // The file of the recording running or last run.
    std::filesystem::path Path() const;
    // Thread-safe counters of the recording running or last run.
    std::uint64_t FramesWritten() const { return framesWritten_.load(); }
    std::uint64_t FramesDropped() const { return queue_.Dropped(); }
    // A write error so far (the disk full, the medium gone); empty when none.
    std::string Error() const;

private:
    std::size_t WriteFrames(const std::int16_t* frames, std::size_t count);
    bool UpdateHeaderWhenDue();
    bool UpdateHeader();
    void Close();
    void Fail(const std::string& message);

    const double headerUpdateSeconds_;
    BackgroundWriter<std::int16_t> queue_;
    std::function<void(const std::string&)> onFailure_;
    bool started_ = false;                   // the control thread's: a recording to stop
    std::atomic<bool> stopping_{false};      // Stop() is finishing the file
    std::vector<unsigned char> chunkBytes_;  // the writer thread's
    std::atomic<std::uint64_t> framesWritten_{0};

    // The writer thread's while it runs.
    std::FILE* file_ = nullptr;
    std::uint64_t headerFrames_ = 0;  // the frames the header last gave
    std::uint64_t maxFrames_ = 0;
    std::chrono::steady_clock::time_point lastHeaderUpdate_;

    mutable std::mutex mutex_;  // guards the members below
    std::filesystem::path path_;
    std::string error_;
};

}  // namespace quendal::operating

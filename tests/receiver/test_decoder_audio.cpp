// SPDX-License-Identifier: GPL-3.0-or-later
// Audio for decoders: a CW recording of our own, a station calling after
// long pauses, replayed through the pipeline with the AGC the receiver starts
// with and sent over UDP to multimon-ng's Morse decoder. Every word of every
// transmission comes out, with the loudspeaker muted as with it at half
// volume, and the UDP audio is the same sample for sample either way.

#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CwRecording.hpp"
#include "LoopbackUdp.hpp"
#include "WaitUntil.hpp"
#include "audio/PacedSource.hpp"
#include "dsp/WavIq.hpp"
#include "receiver/ReceiverPipeline.hpp"
#include "receiver/ReceiverSettings.hpp"

namespace quendal::receiver {
namespace {

// A decoder's socket on the loopback, read on a thread of its own.
class UdpListener {
public:
    UdpListener() : reader_([this] { Read(); }) {}
    ~UdpListener() {
        stopping_ = true;
        reader_.join();
    }

    bool Bound() const { return socket_.Bound(); }
    int Port() const { return socket_.Port(); }
    std::size_t Samples() const {
        const std::lock_guard lock(mutex_);
        return samples_.size();
    }
    // Waits until `count` samples have come; false after `limit`.
    bool WaitFor(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] { return samples_.size() >= count; });
    }
    std::vector<std::int16_t> Received() const {
        const std::lock_guard lock(mutex_);
        return samples_;
    }

private:
    void Read() {
        while (!stopping_) {
            pollfd ready{socket_.Descriptor(), POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) {
                continue;
            }
            unsigned char datagram[2048];
            const ssize_t bytes = ::recv(socket_.Descriptor(), datagram, sizeof datagram, 0);
            if (bytes <= 0) {
                continue;
            }
            {
                const std::lock_guard lock(mutex_);
                for (ssize_t at = 0; at + 1 < bytes; at += 2) {
                    samples_.push_back(
                        static_cast<std::int16_t>(datagram[at] | datagram[at + 1] << 8));
                }
            }
            arrived_.notify_all();
        }
    }

    quendal::testing::LoopbackUdpSocket socket_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::int16_t> samples_;
    std::thread reader_;  // last: reads once all the above are there
};

// The recording's I/Q as fast as the decoder's socket takes the audio: at
// most half a second ahead of what has come out, so that the socket's buffer
// never overflows, whatever the machine's load. Silence after the end.
class PacedByTheListener {
public:
    PacedByTheListener(const std::filesystem::path& path, UdpListener& listener)
        : listener_(listener) {
        std::string error;
        opened_ = reader_.Open(path, error);
        EXPECT_TRUE(opened_) << error;
    }

    int SampleRate() const { return reader_.SampleRate(); }

    void Fill(dsp::Sample* samples, std::size_t count) {
        const double rate = reader_.SampleRate();
        const auto ahead = static_cast<std::size_t>(0.5 * rate);
        if (fed_ > ahead) {
            // Audio and I/Q at the same rate here (48 kHz).
            listener_.WaitFor(fed_ - ahead, std::chrono::milliseconds(kPatientWait));
        }
        const std::size_t left = static_cast<std::size_t>(reader_.Frames()) -
                                 std::min<std::size_t>(fed_, reader_.Frames());
        const std::size_t from = std::min(count, left);
        std::string error;
        if (from > 0 && !reader_.Read(samples, from, error)) {
            throw std::runtime_error(error);
        }
        std::fill(samples + from, samples + count, dsp::Sample());
        fed_ += count;
    }

private:
    static constexpr auto kPatientWait = quendal::testing::kPatientWait;
    UdpListener& listener_;
    dsp::WavIqReader reader_;
    bool opened_ = false;
    std::size_t fed_ = 0;
};

struct Loudspeaker {
    const char* name;
    int volumePercent;
    bool muted;
};

// What the decoders get: the UDP audio, and the audio recording's samples.
struct Heard {
    std::vector<std::int16_t> udp;
    std::vector<std::int16_t> recorded;
};

// The samples of the audio recorder's WAV file (16-bit mono, a 44-byte header).
std::vector<std::int16_t> RecordedSamples(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(44);
    std::vector<std::int16_t> samples;
    unsigned char bytes[2];
    while (file.read(reinterpret_cast<char*>(bytes), 2)) {
        samples.push_back(static_cast<std::int16_t>(bytes[0] | bytes[1] << 8));
    }
    return samples;
}

// The whole recording heard as the receiver starts (CW, 500 Hz, the default
// AGC), the loudspeaker as given, with UDP audio and an audio recording on.
Heard HeardFrom(const std::filesystem::path& recording,
                const quendal::testing::CwRecordingOptions& options, std::uint64_t frames,
                const Loudspeaker& loudspeaker) {
    UdpListener listener;
    EXPECT_TRUE(listener.Bound());
    auto replay = std::make_shared<PacedByTheListener>(recording, listener);

    const ReceiverSettings defaults;
    PipelineSettings settings;
    settings.demod.mode = Mode::CW;
    settings.demod.filterWidthHz = 500;
    settings.demod.agc = defaults.CurrentAgcSettings();
    settings.demod.cwPitchHz = defaults.CwPitchHz();
    settings.demod.channelOffsetHz = options.offsetHz;
    settings.demod.volume = static_cast<float>(loudspeaker.volumePercent) / 100.0f;
    settings.demod.muted = loudspeaker.muted;

    ReceiverPipeline pipeline;
    pipeline.SetSettings(settings);
    std::string error;
    EXPECT_TRUE(pipeline.UdpAudio().Open("127.0.0.1", listener.Port(), error)) << error;
    EXPECT_TRUE(pipeline.AudioRecording().Start(recording.parent_path(), 7'003'000, "CW",
                                                std::chrono::system_clock::now(), error))
        << error;
    EXPECT_TRUE(pipeline.Start(
        std::make_unique<audio::PacedSource>(
            replay->SampleRate(),
            [replay](dsp::Sample* samples, std::size_t count) { replay->Fill(samples, count); }, 0,
            audio::Pacing::AsTaken),
        error))
        << error;
    // The audio of the last I/Q, less what the filters still hold.
    const std::size_t wanted = static_cast<std::size_t>(frames) - 4800;
    EXPECT_TRUE(listener.WaitFor(wanted, std::chrono::milliseconds(quendal::testing::kPatientWait)))
        << listener.Samples() << " of " << wanted << " samples";
    pipeline.Stop();
    EXPECT_TRUE(pipeline.AudioRecording().Stop(error)) << error;
    EXPECT_EQ(pipeline.UdpAudio().DatagramsDropped(), 0u);
    Heard heard{listener.Received(), RecordedSamples(pipeline.AudioRecording().Path())};
    heard.udp.resize(std::min(heard.udp.size(), wanted));
    return heard;
}

// At the AGC's level: a peak of 0.3 of full scale.
double PeakOf(const std::vector<std::int16_t>& audio) {
    return audio.empty() ? 0.0 : *std::max_element(audio.begin(), audio.end()) / 32767.0;
}

TEST(DecoderAudio, EveryWordOfACwRecordingDecodesThroughUdpWithTheLoudspeakerMutedOrNot) {
    if (!quendal::testing::MorseDecoderInstalled()) {
        GTEST_SKIP() << "multimon-ng or sox is not installed";
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path path = folder.path().toStdString();
    const quendal::testing::CwRecordingOptions options;
    const std::uint64_t frames = quendal::testing::WriteCwRecording(path / "cw.wav", options);

    std::vector<std::vector<std::int16_t>> udp;
    for (const Loudspeaker& loudspeaker :
         {Loudspeaker{"muted", 0, true}, Loudspeaker{"half volume", 50, false}}) {
        SCOPED_TRACE(loudspeaker.name);
        const Heard heard = HeardFrom(path / "cw.wav", options, frames, loudspeaker);
        const std::string decoded = quendal::testing::DecodeMorse(heard.udp, path);
        EXPECT_EQ(quendal::testing::Occurrences(decoded, options.text), options.transmissions)
            << decoded;
        EXPECT_NEAR(PeakOf(heard.udp), dsp::Agc::kTargetLevel, 0.03);
        // The audio recording is for decoders too.
        EXPECT_NEAR(PeakOf(heard.recorded), dsp::Agc::kTargetLevel, 0.03);
        udp.push_back(heard.udp);
    }
    ASSERT_EQ(udp.size(), 2u);
    EXPECT_TRUE(udp[0] == udp[1]) << "the loudspeaker's volume and mute reach the UDP audio";
}

}  // namespace
}  // namespace quendal::receiver

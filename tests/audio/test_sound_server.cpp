// The real audio path against a private PulseAudio server with null sinks: what is played into a
// sink is captured from its monitor.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <mutex>
#include <numbers>
#include <vector>

#include "AudioTestSupport.hpp"
#include "PulseAudioServer.hpp"
#include "ToneSpectrum.hpp"
#include "audio/AudioDevices.hpp"
#include "audio/AudioOutput.hpp"
#include "audio/PacedSource.hpp"
#include "audio/SoundCardSource.hpp"

namespace quendal::audio {
namespace {

using quendal::testing::PulseAudioServer;
using quendal::testing::RunProgram;
using quendal::testing::ToneSpectrum;

// Length of the stretch each tone is judged on: at 96000 Hz it lasts about 0.17 s and resolves
// 96000 / 16384, about 5.9 Hz, per bin.
constexpr std::size_t kFftSize = 16384;

// I/Q of a tone at +frequency (I = cos, Q = sin), raw interleaved float for pacat.
std::string WriteIqTone(const std::string& folder, int rate, double frequency, double seconds) {
    // The name is fixed, so a second tone in the same folder would replace the first.
    const std::string file = folder + "/tone.raw";
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> values(frames * 2);
    for (std::size_t n = 0; n < frames; ++n) {
        // The phase comes from n each time instead of being summed up, so rounding errors do not
        // build up over the recording. At 96000 Hz a 12000 Hz tone takes eight frames per turn.
        // The amplitude of 0.5 keeps both channels well inside full scale for the integer sink
        // formats.
        const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(n) / rate;
        values[2 * n] = static_cast<float>(0.5 * std::cos(phase));
        values[2 * n + 1] = static_cast<float>(0.5 * std::sin(phase));
    }
    // The stream is a temporary, closed at the end of this statement, so the data is written out
    // before a player opens the file.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()),
               static_cast<std::streamsize>(values.size() * sizeof(float)));
    return file;
}

// Callers stop the capture as soon as this returns, so it has to last until pacat is done with the
// file. The rate must be the file's own, since raw data carries no header to tell it.
void Play(const std::string& file, const std::string& sink, int rate) {
    RunProgram({"pacat", "--playback", "--raw", "--format=float32le", "--channels=2",
                "--rate=" + std::to_string(rate), "--device=" + sink, file});
}

// The first stretch of kFftSize samples that carries signal.
std::vector<Sample> SignalStretch(const RecordingConsumer& consumer) {
    // Read once, so the search keeps to one bound. The loop leaves 32768 samples after start,
    // enough for the 4096 skipped and the 16384 copied.
    const std::size_t size = consumer.size.load();
    for (std::size_t start = 0; start + 2 * kFftSize <= size; start += 1024) {
        // An I/Q tone has a steady magnitude, here about 0.5, although each channel alone passes
        // through zero. One sample in every 1024 is therefore enough to tell tone from silence.
        if (std::abs(consumer.samples[start]) > 0.1f) {
            // Past the onset, where the stream is steady.
            const auto from = consumer.samples.begin() + static_cast<std::ptrdiff_t>(start + 4096);
            return std::vector<Sample>(from, from + kFftSize);
        }
    }
    // Empty means that no tone was found, or that it began too late to leave a full stretch; the
    // caller checks the size before transforming.
    return {};
}

// Each test gets a fresh fixture and with it a server of its own. Sinks differ from test to test,
// so the body starts the server, not SetUp.
class SoundServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PulseAudioServer::Installed()) {
            GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed";
        }
    }

    // A failed ASSERT here returns from this helper only. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so that the test ends too.
    void StartServer(const std::vector<PulseAudioServer::Sink>& sinks) {
        std::string error;
        ASSERT_TRUE(server.Start(sinks, error)) << error;
    }

    // Outlives the sources and outputs, which are locals of the test bodies and so are destroyed
    // before the fixture.
    PulseAudioServer server;
};

// The rate applies to both the sink and the source. The format is what the source asks for and
// sinkFormat what the sink is loaded with; toneHz has to stay below half the rate.
struct CaptureCase {
    int rate;
    SampleFormat format;
    const char* sinkFormat;
    double toneHz;
};

class CaptureThroughTheServer : public SoundServer,
                                public ::testing::WithParamInterface<CaptureCase> {};

// Capture starts before playback, so the recording holds silence, then the onset, then the steady
// tone that SignalStretch looks for.
TEST_P(CaptureThroughTheServer, TheToneArrivesAtItsFrequencyWithoutAnImage) {
    const CaptureCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartServer({{"iq", c.rate, c.sinkFormat}}));
    const std::string tone = WriteIqTone(server.Folder(), c.rate, c.toneHz, 2.0);

    SoundCardSource source({"pulse:iq.monitor", c.rate, c.format});
    // Three seconds' worth for a two-second tone, which leaves room for the silence around it.
    RecordingConsumer consumer(static_cast<std::size_t>(c.rate) * 3);
    ErrorLog errors;
    source.SetErrorHandler(errors.Handler());
    std::string error;
    ASSERT_TRUE(source.Start(consumer, error)) << error;
    // A panorama sweep waits this long after each pass by default.
    EXPECT_GT(source.LatencySeconds(), 0.0);
    EXPECT_LT(source.LatencySeconds(), 1.0);
    Play(tone, "iq", c.rate);
    // Delivery is ended before the errors and samples are examined.
    source.Stop();
    for (const auto& message : errors.Take()) {
        ADD_FAILURE() << message;
    }

    // The device's own rate, by the wall clock.
    EXPECT_NEAR(consumer.DeliveredRate(), c.rate, 0.05 * c.rate);
    const auto stretch = SignalStretch(consumer);
    ASSERT_EQ(stretch.size(), kFftSize) << "no signal captured";
    const ToneSpectrum spectrum(stretch, c.rate);
    // Both tones fall on the centre of a bin: 12000 Hz is bin 2048 at 96000 Hz and 37500 Hz is bin
    // 3200 at 192000 Hz. The sign counts here, as the peak must be on the positive side.
    EXPECT_NEAR(spectrum.PeakFrequency(), c.toneHz, spectrum.BinWidth());
    // Had the path swapped, dropped or skewed a channel, the tone would show at -f as well.
    EXPECT_GE(spectrum.LevelDb(c.toneHz) - spectrum.LevelDb(-c.toneHz), 40.0);
}

// Sink and source use matching formats in each case, at both rates. The last argument builds names
// such as 96000_s16le; test names may hold only letters, digits and underscores and must differ
// from each other.
INSTANTIATE_TEST_SUITE_P(
    RatesAndFormats, CaptureThroughTheServer,
    ::testing::Values(CaptureCase{96000, SampleFormat::Float32, "float32le", 12000},
                      CaptureCase{192000, SampleFormat::Float32, "float32le", 37500},
                      CaptureCase{96000, SampleFormat::Int16, "s16le", 12000},
                      CaptureCase{192000, SampleFormat::Int16, "s16le", 37500},
                      CaptureCase{96000, SampleFormat::Int24, "s24le", 12000},
                      CaptureCase{192000, SampleFormat::Int24, "s24le", 37500}),
    [](const auto& info) { return std::to_string(info.param.rate) + "_" + info.param.sinkFormat; });

// A null sink is a playback device, and its monitor is a capture device named after it. One server
// with three sinks thus serves both lists.
TEST_F(SoundServer, ListsTheServersDevicesWithTheirOwnRates) {
    ASSERT_NO_FATAL_FAILURE(StartServer({{"iq96", 96000}, {"iq192", 192000}, {"out", 48000}}));
    auto find = [](const std::vector<AudioDevice>& devices, const std::string& id) {
        for (const auto& device : devices) {
            if (device.id == id) {
                return device;
            }
        }
        // A device that is not listed comes back blank, so the comparisons below fail with a
        // readable message instead of ending the test.
        return AudioDevice{};
    };
    const auto capture = CaptureDevices();
    EXPECT_EQ(find(capture, "pulse:iq96.monitor").sampleRates, std::vector<int>{96000});
    EXPECT_EQ(find(capture, "pulse:iq192.monitor").sampleRates, std::vector<int>{192000});
    EXPECT_FALSE(find(capture, "pulse:iq96.monitor").description.empty());
    const auto playback = PlaybackDevices();
    EXPECT_EQ(find(playback, "pulse:out").sampleRates, std::vector<int>{48000});
    // A monitor can only be recorded from, so it must not be offered for playback.
    EXPECT_TRUE(find(playback, "pulse:iq96.monitor").id.empty());
}

// Three starts fail for different reasons: a rate the device does not run at, a sink that is not
// loaded and an ALSA card that does not exist.
TEST_F(SoundServer, StartFailsWithAReasonAndLaterWorks) {
    ASSERT_NO_FATAL_FAILURE(StartServer({{"iq", 96000}}));
    RecordingConsumer consumer(96000);
    std::string error;

    SoundCardSource wrongRate({"pulse:iq.monitor", 192000, SampleFormat::Float32});
    EXPECT_FALSE(wrongRate.Start(consumer, error));
    EXPECT_NE(error.find("runs at 96000 Hz"), std::string::npos) << error;

    SoundCardSource missing({"pulse:elsewhere.monitor", 96000, SampleFormat::Float32});
    // Cleared before each attempt, so text left by an earlier failure cannot satisfy the next
    // check; two of them look for the same words.
    error.clear();
    EXPECT_FALSE(missing.Start(consumer, error));
    EXPECT_NE(error.find("\"elsewhere.monitor\" is not there"), std::string::npos) << error;

    SoundCardSource noAlsaDevice({"hw:CARD=Nothing,DEV=0", 96000, SampleFormat::Float32});
    error.clear();
    EXPECT_FALSE(noAlsaDevice.Start(consumer, error));
    EXPECT_NE(error.find("is not there"), std::string::npos) << error;

    // The same source once the device has appeared.
    ASSERT_GE(server.LoadSink({"elsewhere", 96000}), 0);
    error.clear();
    // The object whose start failed above is used again on purpose: a failed start must leave it
    // able to start.
    ASSERT_TRUE(missing.Start(consumer, error)) << error;
    EXPECT_TRUE(WaitUntil([&] { return consumer.received.load() > 0; }));
    missing.Stop();
}

TEST_F(SoundServer, TheDefaultInputIsTheServersDefaultAtItsOwnRate) {
    // A null sink's monitor is then the server's default source.
    ASSERT_NO_FATAL_FAILURE(StartServer({{"iq", 96000}}));
    RecordingConsumer consumer(96000);
    std::string error;
    // The default device is held to the same rule as a named one: a rate that the server could
    // only provide by resampling is refused.
    SoundCardSource resampled({"default", 192000, SampleFormat::Float32});
    EXPECT_FALSE(resampled.Start(consumer, error));
    EXPECT_NE(error.find("runs at 96000 Hz; 192000 Hz would be resampled"), std::string::npos)
        << error;
    SoundCardSource native({"default", 96000, SampleFormat::Float32});
    ASSERT_TRUE(native.Start(consumer, error)) << error;
    EXPECT_TRUE(WaitUntil([&] { return consumer.received.load() > 0; }));
    native.Stop();
}

TEST_F(SoundServer, WithoutAServerStartSaysSo) {
    ASSERT_NO_FATAL_FAILURE(StartServer({{"iq", 96000}}));
    server.Stop();  // PULSE_SERVER still names its socket, which is gone now
    SoundCardSource source({"pulse:iq.monitor", 96000, SampleFormat::Float32});
    RecordingConsumer consumer(1024);
    std::string error;
    EXPECT_FALSE(source.Start(consumer, error));
    EXPECT_NE(error.find("No sound server"), std::string::npos) << error;
    AudioOutput output;
    error.clear();
    EXPECT_FALSE(output.Start("pulse:iq", error));
    EXPECT_NE(error.find("No sound server"), std::string::npos) << error;
    // Listing has to work without a server as well. ALSA devices may still appear, and an empty
    // list passes too.
    for (const auto& device : CaptureDevices()) {
        EXPECT_FALSE(device.id.starts_with("pulse:")) << device.id;
    }
}

TEST_F(SoundServer, ADeviceThatVanishesMidStreamIsReportedAndCanBeStartedAgain) {
    ASSERT_NO_FATAL_FAILURE(StartServer({{"iq", 96000}}));
    SoundCardSource source({"pulse:iq.monitor", 96000, SampleFormat::Float32});
    // Room for twenty seconds, since one consumer takes both runs and the waits between them.
    RecordingConsumer consumer(96000 * 20);
    ErrorLog errors;
    source.SetErrorHandler(errors.Handler());
    std::string error;
    ASSERT_TRUE(source.Start(consumer, error)) << error;
    // A tenth of a second of samples shows that the stream is really running before its device is
    // taken away.
    ASSERT_TRUE(WaitUntil([&] { return consumer.received.load() > 9600; }));

    // Unloading the sink's module takes its monitor along, which is the device being captured.
    ASSERT_TRUE(server.UnloadModule(server.SinkModule("iq")));
    ASSERT_TRUE(errors.WaitForOne()) << "no error after the device went";
    const auto messages = errors.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("pulse:iq.monitor"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("stopped: the device failed or was removed"), std::string::npos)
        << messages[0];
    source.Stop();

    // The same name again, because the source still asks for iq.monitor.
    ASSERT_GE(server.LoadSink({"iq", 96000}), 0);
    // The count carries on over the restart, so new delivery is measured from here.
    const std::size_t before = consumer.received.load();
    ASSERT_TRUE(source.Start(consumer, error)) << error;
    EXPECT_TRUE(WaitUntil([&] { return consumer.received.load() > before + 9600; }));
    source.Stop();
    EXPECT_EQ(errors.Take().size(), 1u);
}

// Opening at the end makes tellg give the file's size. The division drops an incomplete last
// value, which a recorder stopped midway can leave: 4002 bytes give 1000 floats.
std::vector<float> ReadFloats(const std::string& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    std::vector<float> values(static_cast<std::size_t>(in.tellg()) / sizeof(float));
    // Back to the start, as the stream was opened at its end and would have nothing to read.
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()),
            static_cast<std::streamsize>(values.size() * sizeof(float)));
    return values;
}

// The parameter holds one frequency per channel, so its length also sets the channel count.
class PlaybackThroughTheServer : public SoundServer,
                                 public ::testing::WithParamInterface<std::vector<double>> {};

TEST_P(PlaybackThroughTheServer, TheToneArrivesWithoutUnderruns) {
    const std::vector<double> frequencies = GetParam();
    const int channels = static_cast<int>(frequencies.size());
    ASSERT_NO_FATAL_FAILURE(StartServer({{"speaker", 48000}}));
    const std::string recording = server.Folder() + "/heard.raw";
    AudioOutput output(channels);
    ErrorLog errors;
    output.SetErrorHandler(errors.Handler());
    std::string error;
    ASSERT_TRUE(output.Start("pulse:speaker", error)) << error;
    // The producer starts at once, as the receiver's DSP thread does: a start loses nothing.
    ToneFeeder feeder(output, frequencies);
    // The generator leaves the samples alone because only the pace matters: the source calls the
    // feeder at 48000 samples a second, and the feeder supplies the tones.
    PacedSource dsp(AudioOutput::kSampleRate, [](Sample*, std::size_t) {});
    ASSERT_TRUE(dsp.Start(feeder, error)) << error;
    // parec records until it is stopped, so timeout ends it after three seconds. Its failure
    // status is therefore expected and not checked.
    RunProgram({"timeout", "3", "parec", "--raw", "--format=float32le",
                "--channels=" + std::to_string(channels), "--rate=48000",
                "--device=speaker.monitor", recording});
    // The producer stops first. A feeder still writing to an output that no longer drains its ring
    // could fill it and count overruns.
    dsp.Stop();
    output.Stop();
    EXPECT_EQ(output.Underruns(), 0u);
    EXPECT_EQ(output.Overruns(), 0u);
    EXPECT_TRUE(errors.Take().empty());

    const auto heard = ReadFloats(recording);
    for (int c = 0; c < channels; ++c) {
        SCOPED_TRACE(c);
        std::vector<Sample> channel;
        // The last part of the recording, where the stream is steady.
        const std::size_t frames = heard.size() / static_cast<std::size_t>(channels);
        // Also keeps the unsigned subtraction below from wrapping round on a short recording.
        ASSERT_GT(frames, kFftSize + 4800);
        // The window ends 2400 frames, or 50 ms, before the end of the recording. With 100000
        // frames it runs from 81216 to 97599.
        for (std::size_t n = frames - kFftSize - 2400; n < frames - 2400; ++n) {
            // Channels are interleaved: in stereo, channel 1 of frame 10 is value 21. The
            // imaginary part is zero because this is plain audio.
            channel.emplace_back(
                heard[n * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)], 0.0f);
        }
        const ToneSpectrum spectrum(channel, 48000);
        // A real signal has equal peaks at +f and -f, and either may be found as the highest, so
        // the sign is dropped.
        EXPECT_NEAR(std::abs(spectrum.PeakFrequency()), frequencies[static_cast<std::size_t>(c)],
                    spectrum.BinWidth());
    }
}

// The stereo case uses a different tone on each side, so swapped or mixed channels would show.
INSTANTIATE_TEST_SUITE_P(MonoAndStereo, PlaybackThroughTheServer,
                         ::testing::Values(std::vector<double>{1000},
                                           std::vector<double>{1000, 2500}));

// Nothing feeds this output: the failure has to be noticed even while no audio is being written to
// it.
TEST_F(SoundServer, AnOutputThatVanishesIsReportedAndCanBeStartedAgain) {
    ASSERT_NO_FATAL_FAILURE(StartServer({{"speaker", 48000}}));
    AudioOutput output;
    ErrorLog errors;
    output.SetErrorHandler(errors.Handler());
    std::string error;
    EXPECT_FALSE(output.Start("pulse:nowhere", error));
    EXPECT_NE(error.find("\"nowhere\" is not there"), std::string::npos) << error;

    ASSERT_TRUE(output.Start("pulse:speaker", error)) << error;
    // The output's thread hands the device audio before the device goes.
    ASSERT_TRUE(WaitUntil([&] { return output.FramesPlayed() >= AudioOutput::kSampleRate / 10; }));
    ASSERT_TRUE(server.UnloadModule(server.SinkModule("speaker")));
    ASSERT_TRUE(errors.WaitForOne()) << "no error after the device went";
    EXPECT_NE(errors.Take()[0].find("stopped: the device failed or was removed"), std::string::npos)
        << errors.Take()[0];
    // Checked before Stop, so it shows that the output ended by itself when the device went.
    EXPECT_FALSE(output.Running());
    output.Stop();

    ASSERT_GE(server.LoadSink({"speaker", 48000}), 0);
    // The same object that failed to start and then lost its device plays again.
    ASSERT_TRUE(output.Start("pulse:speaker", error)) << error;
    EXPECT_TRUE(output.Running());
    output.Stop();
}

}  // namespace
}  // namespace quendal::audio

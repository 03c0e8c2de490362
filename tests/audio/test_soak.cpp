// A minute of audio from a real-time paced producer through AudioOutput into a sound-server
// sink: no underrun, no overrun.

#include <gtest/gtest.h>

#include "AudioTestSupport.hpp"
#include "PulseAudioServer.hpp"
#include "audio/AudioOutput.hpp"
#include "audio/PacedSource.hpp"

namespace quendal::audio {
namespace {

TEST(AudioSoak, AMinuteOfPlaybackWithoutUnderrunOrOverrun) {
    if (!quendal::testing::PulseAudioServer::Installed()) {
        GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed";
    }
    quendal::testing::PulseAudioServer server;
    std::string error;
    ASSERT_TRUE(server.Start({{"speaker", 48000}}, error)) << error;
    AudioOutput output(2);
    ErrorLog errors;
    output.SetErrorHandler(errors.Handler());
    ASSERT_TRUE(output.Start("pulse:speaker", error)) << error;
    ASSERT_TRUE(WaitFor([&] { return output.FramesPlayed() > 24000; }, std::chrono::seconds(5)));
    ToneFeeder feeder(output, {1000, 1500});
    // The receiver's DSP thread runs at the source's pace, as here.
    PacedSource dsp(AudioOutput::kSampleRate, [](Sample*, std::size_t) {});
    ASSERT_TRUE(dsp.Start(feeder, error)) << error;
    const auto before = output.FramesPlayed();
    std::this_thread::sleep_for(std::chrono::seconds(60));
    const auto played = output.FramesPlayed() - before;
    dsp.Stop();
    output.Stop();
    EXPECT_EQ(output.Underruns(), 0u);
    EXPECT_EQ(output.Overruns(), 0u);
    EXPECT_TRUE(errors.Take().empty());
    EXPECT_NEAR(static_cast<double>(played), 60.0 * AudioOutput::kSampleRate,
                0.01 * 60 * AudioOutput::kSampleRate);
}

}  // namespace
}  // namespace quendal::audio

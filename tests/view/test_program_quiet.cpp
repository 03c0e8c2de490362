// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <string>

#include "PulseAudioServer.hpp"
#include "StopProgram.hpp"
#include "WaitUntil.hpp"

namespace quendal::ui {
namespace {

using quendal::testing::PulseAudioServer;
using quendal::testing::RunProgram;

bool SomethingPlays() {
    std::string inputs;
    return RunProgram({"pactl", "list", "short", "sink-inputs"}, &inputs) == 0 && !inputs.empty();
}

// The program with its band view, playing into a sound server: PortAudio has probed every
// back-end by then, and its device list may still be probing them.
class PlayingProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PulseAudioServer::Installed()) {
            GTEST_SKIP() << "pulseaudio is not installed";
        }
        std::string error;
        ASSERT_TRUE(server.Start({{"quiet_out", 48000}}, error)) << error;
        program.start(
            QStringLiteral(QUENDAL_SDR_PROGRAM),
            {QStringLiteral("--adapter"), QStringLiteral("sim"), QStringLiteral("--band")});
        ASSERT_TRUE(program.waitForStarted(quendal::testing::kPatientMilliseconds));
        ASSERT_TRUE(quendal::testing::WaitUntil(SomethingPlays))
            << "the band view never opened its output";
    }

    void TearDown() override { quendal::testing::StopProgram(program); }

    PulseAudioServer server;
    QProcess program;
};

// Only what the user asked for may reach the terminal, and JACK was not.
TEST_F(PlayingProgram, SoundBackEndsTheUserDidNotChooseStayQuiet) {
    quendal::testing::StopProgram(program);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_FALSE(errors.contains(QStringLiteral("jack"), Qt::CaseInsensitive))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("ALSA lib"))) << errors.toStdString();
}

// A desktop's SIGTERM and a terminal's Ctrl+C end the program as closing its window does: it
// joins its audio threads. Ended by the signal inside the audio library's start, it could
// leave a lock held that every later start on the machine waits on.
class SignalledProgram : public PlayingProgram, public ::testing::WithParamInterface<int> {};

TEST_P(SignalledProgram, EndsAsClosingTheWindowDoes) {
    EXPECT_EQ(quendal::testing::EndBySignal(program, GetParam()), 0)
        << program.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledProgram, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Sigterm" : "Sigint");
                         });

}  // namespace
}  // namespace quendal::ui

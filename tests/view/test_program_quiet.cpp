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
// back-end by then. Only what the user asked for may reach the terminal, and JACK was not.
TEST(ProgramStart, SoundBackEndsTheUserDidNotChooseStayQuiet) {
    if (!PulseAudioServer::Installed()) {
        GTEST_SKIP() << "pulseaudio is not installed";
    }
    PulseAudioServer server;
    std::string error;
    ASSERT_TRUE(server.Start({{"quiet_out", 48000}}, error)) << error;

    QProcess program;
    program.start(QStringLiteral(QUENDAL_SDR_PROGRAM),
                  {QStringLiteral("--adapter"), QStringLiteral("sim"), QStringLiteral("--band")});
    ASSERT_TRUE(program.waitForStarted(10000));
    const bool played = quendal::testing::WaitUntil(SomethingPlays);
    quendal::testing::StopProgram(program);
    ASSERT_TRUE(played) << "the band view never opened its output";

    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_FALSE(errors.contains(QStringLiteral("jack"), Qt::CaseInsensitive))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("ALSA lib"))) << errors.toStdString();
}

}  // namespace
}  // namespace quendal::ui

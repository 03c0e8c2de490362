#include <gtest/gtest.h>

#include <QByteArray>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "PanelTesting.hpp"
#include "SetupFileStarts.hpp"
#include "StopProgram.hpp"
#include "WaitUntil.hpp"
#include "device/TraceDriver.hpp"
#include "device/sim/SimDriver.hpp"

namespace quendal::ui {
namespace {

using panel_testing::FakeOpenDialog;
using panel_testing::TempFolder;

using quendal::testing::kPatientMilliseconds;

std::size_t LineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

using panel_testing::ExpectedStartTrace;
using panel_testing::ReadFile;
using panel_testing::StartTrace;

// Starts the real program in `folder` (off screen) with its rig-control server and ends it
// once its start is over: when the server has answered a request (it answers on the panel's
// thread once the window is up, after every pass of the start) or, for a start that ends in
// an error box, once the passes before the box are there (the modal box holds the start,
// and nothing here closes it).
std::string ProgramStartTrace(const std::filesystem::path& folder, const StartTrace& expected) {
    const std::filesystem::path trace = folder / "t.txt";
    QProcess program;
    program.setWorkingDirectory(QString::fromStdString(folder.string()));
    program.start(
        QStringLiteral(QUENDAL_SDR_PROGRAM),
        {QStringLiteral("--adapter"), QStringLiteral("sim"), QStringLiteral("--trace"),
         QStringLiteral("t.txt"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    EXPECT_TRUE(program.waitForStarted(kPatientMilliseconds));
    if (expected.endsInErrorBox) {
        EXPECT_TRUE(quendal::testing::WaitUntil(
            [&] { return LineCount(ReadFile(trace)) >= LineCount(expected.trace); }));
    } else {
        const QByteArray marker = "serving rig control on 127.0.0.1:";
        QByteArray output;
        while (!output.contains('\n') && program.waitForReadyRead(kPatientMilliseconds)) {
            output += program.readAllStandardOutput();
        }
        EXPECT_TRUE(output.startsWith(marker)) << output.toStdString();
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost,
                             static_cast<quint16>(output.mid(marker.size()).trimmed().toUInt()));
        EXPECT_TRUE(client.waitForConnected(kPatientMilliseconds))
            << client.errorString().toStdString();
        client.write("\\chk_vfo\n");
        QByteArray reply;
        while (!reply.contains('\n') && client.waitForReadyRead(kPatientMilliseconds)) {
            reply += client.readAll();
        }
        EXPECT_EQ(reply, "0\n");
    }
    quendal::testing::StopProgram(program);
    return ReadFile(trace);
}

using StartCase = quendal::testing::SetupFileStart;

class ProgramStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(ProgramStart, TraceMatchesThePanelByteForByte) {
    const StartCase& start = GetParam();
    TempFolder folder;
    if (start.setupFile) {
        std::ofstream(folder.path / kSetupFileName, std::ios::binary) << *start.setupFile;
    }
    const StartTrace expected = ExpectedStartTrace(folder.path);
    ASSERT_EQ(LineCount(expected.trace), start.passes * 5);
    EXPECT_EQ(ProgramStartTrace(folder.path, expected), expected.trace);
}

INSTANTIATE_TEST_SUITE_P(SetupFiles, ProgramStart,
                         ::testing::ValuesIn(quendal::testing::kSetupFileStarts),
                         [](const ::testing::TestParamInfo<StartCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace quendal::ui

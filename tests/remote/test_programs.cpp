/*
 * Starts the real headless and window programs as child processes and drives them over TCP as a
 * client would. RunningProgram waits for the line that names the listening port, and a test
 * connects once that port is known to be nonzero. Stop ends the program and collects its stderr,
 * which is empty until then, so exit code, messages, settings file and final trace are judged
 * afterwards. ReplayTrace turns the trace's writes into board states, which ties a client's
 * commands to what reached the board. Other tests follow audio to a sound server or a UDP socket,
 * or give limits and options that must be refused.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <thread>
#include <vector>

#include "FolderNames.hpp"
#include "HostilePaths.hpp"
#include "LoopbackUdp.hpp"
#include "PulseAudioServer.hpp"
#include "RemoteTesting.hpp"
#include "StopProgram.hpp"
#include "ToneSpectrum.hpp"
#include "device/sim/SimBoard.hpp"
#include "receiver/Receiver.hpp"

namespace quendal::remote {
namespace {

using remote_testing::Client;
using remote_testing::TempFolder;

// Position 7000, offset -5: the dial shows 6995 kHz after the start.
const std::string kSetupFile =
    "30\r\n30000\r\n549\r\n3995\r\n6075\r\n6095\r\n15440\r\n7000\r\n-5\r\n127\r\n";

// A file that cannot be opened gives an empty string, not an error: a missing trace therefore
// counts as one without passes. Binary mode keeps the carriage returns of init.txt, which is
// compared byte for byte.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// The board's state after one write. Input and attenuator are indexes from 0, so a client's input
// 3 appears as 2 and its 10 dB as 1; -1 stands for a value the board could not give.
struct DecodedPass {
    long long kilohertz;
    std::int32_t input;
    std::int32_t attenuator;
};

// Every write of a trace replayed into a simulated board, one pass each.
std::vector<DecodedPass> ReplayTrace(const std::string& trace) {
    std::vector<DecodedPass> passes;
    device::sim::SimBoard board;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string call;
        std::size_t count = 0;
        words >> call >> count;
        // Only writes that ended in status 0 count. The order of the two checks matters: a line
        // that starts with FT_Write has at least 8 characters, so taking its last 5 cannot run
        // past the front, while a shorter line of another kind would make substr throw.
        if (call != "FT_Write" || line.substr(line.size() - 5) != " -> 0") {
            continue;
        }
        // The count on the line says how many hexadecimal words follow it. A line "FT_Write 2 0a
        // ff -> 0" would drive the byte 10 and then 255, and the arrow and status behind them are
        // not read as data.
        for (std::size_t i = 0; i < count; ++i) {
            std::string hex;
            words >> hex;
            board.Drive(static_cast<std::uint8_t>(std::stoi(hex, nullptr, 16)));
        }
        // Ends the stream after each write, so that the values read next belong to this write and
        // every successful write yields one pass.
        board.EndOfStream();
        const auto frequency = board.Frequency();
        passes.push_back({frequency ? std::llround(frequency->Kilohertz()) : -1,
                          board.InputIndex().value_or(-1), board.AttenuatorIndex().value_or(-1)});
    }
    return passes;
}

// One way to run a program. RunningProgram uses only the program and its arguments; the signal and
// the setup file are for the test to act on.
struct ProgramCase {
    const char* name;
    const char* program;
    QStringList arguments;  // before --listen, --adapter and --trace
    int stopSignal;
    bool setupFile;
};

// The real program in a folder of its own, listening on a port the system chose.
class RunningProgram {
public:
    // `configHome`, where given, holds the program's settings file instead of the tests' own.
    RunningProgram(const ProgramCase& run, const std::filesystem::path& folder,
                   const std::filesystem::path& configHome = {}) {
        // The trace is given below as the bare name t.txt, so the working directory decides that
        // it lands in the test's own folder. init.txt is put there too.
        process_.setWorkingDirectory(QString::fromStdString(folder.string()));
        // The port is searched for in stdout while warnings are checked in stderr; merged channels
        // would mix the two.
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        // The environment set here replaces the inherited one as a whole, so it starts as a copy
        // of the tests' own and gets single values changed.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Lets the window's program run on a machine without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!configHome.empty()) {
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                               QString::fromStdString(configHome.string()));
        }
        process_.setProcessEnvironment(environment);
        // The case's own arguments come first because serve is a command that must lead. Port 0
        // leaves the choice to the system, so tests running side by side do not compete for a
        // number.
        process_.start(
            QString::fromLatin1(run.program),
            run.arguments + QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                        QStringLiteral("--adapter"), QStringLiteral("sim"),
                                        QStringLiteral("--trace"), QStringLiteral("t.txt")});
        // Each wait allows 10 s for more output. If none comes, or the program ends first, the
        // loop stops and port stays 0, which the tests check before they connect.
        while (process_.waitForReadyRead(10000)) {
            // Output is collected across reads because a read may end anywhere, even within the
            // marker.
            output_ += process_.readAllStandardOutput().toStdString();
            const std::string marker = "serving rig control on 127.0.0.1:";
            if (const auto at = output_.find(marker); at != std::string::npos) {
                const auto end = output_.find('\n', at);
                if (end != std::string::npos) {
                    port = static_cast<quint16>(std::stoi(output_.substr(at + marker.size())));
                    break;
                }
            }
        }
    }
    // Also runs when a failed ASSERT leaves a test early, so the child process is dealt with on
    // that path too.
    ~RunningProgram() { quendal::testing::StopProgram(process_); }

    // Sends the signal and waits; the exit code, -1 if it did not end, -2 if it was killed.
    int Stop(int signal) {
        const int status = quendal::testing::EndBySignal(process_, signal);
        // Read after the program has been ended, so that messages written on its way out are
        // included.
        errors = process_.readAllStandardError().toStdString();
        return status;
    }

    // The port the program reported, or 0 if it never did.
    quint16 port = 0;
    // The program's stderr, filled by Stop and empty before it.
    std::string errors;

private:
    QProcess process_;
    std::string output_;
};

// Runs the same client session against each program, with and without a setup file.
class Programs : public ::testing::TestWithParam<ProgramCase> {};

// A client sets the dial, reads it back, switches input and attenuator; the board decodes
// the matching passes. The program reads init.txt as the window does and never writes it.
TEST_P(Programs, TunedByAClient) {
    const ProgramCase& run = GetParam();
    TempFolder folder;
    const auto setupPath = folder.path / "init.txt";
    if (run.setupFile) {
        std::ofstream(setupPath, std::ios::binary) << kSetupFile;
        // An hour-old time makes a rewrite visible even if it stores the same bytes; with a fresh
        // time, a write shortly afterwards could leave a stamp too close to tell apart.
        std::filesystem::last_write_time(
            setupPath, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    // Read back from the file, since the file system may store the time less finely than it was
    // given.
    const auto setupTime = run.setupFile ? std::filesystem::last_write_time(setupPath)
                                         : std::filesystem::file_time_type{};
    RunningProgram program(run, folder.path);
    ASSERT_NE(program.port, 0) << "the program did not say where it listens";
    // The start may make passes of its own. They are counted before the client connects, so that
    // the checks below begin at the first pass the client caused.
    const std::size_t startPasses = ReplayTrace(ReadFile(folder.path / "t.txt")).size();

    // With the setup file the dial starts at position 7000 plus offset -5, which is 6995 kHz.
    // Without it the program starts at 6075 kHz.
    const std::string startDial = run.setupFile ? "6995000\n" : "6075000\n";
    const std::string expected = startDial + "RPRT 0\n7074000\nRPRT 0\n3\nRPRT 0\n10\n";
    std::string reply;
    {
        Client client(program.port);
        ASSERT_TRUE(client.Connected());
        client.Send("f\nF 7074000\nf\nY 3\ny\nL ATT 10\nl ATT\n");
        // Reads as many bytes as the right answer has; all seven commands were sent in one go, so
        // the text also proves the order of the replies.
        reply = client.Receive(expected.size());
    }
    EXPECT_EQ(reply, expected);

    EXPECT_EQ(program.Stop(run.stopSignal), 0) << program.errors;
    const std::vector<DecodedPass> passes = ReplayTrace(ReadFile(folder.path / "t.txt"));
    // F, Y and L each cause one pass, and the three reads f, y and l cause none.
    ASSERT_EQ(passes.size(), startPasses + 3);
    // The dial is the position plus the offset, so the board must be tuned to 7074 + 5 = 7079 kHz
    // with the setup file's offset of -5, and to 7074 - 12 = 7062 kHz with the default of 12.
    const long long tuned = 7074 - (run.setupFile ? -5 : 12);
    EXPECT_EQ(passes[startPasses].kilohertz, tuned);
    EXPECT_EQ(passes[startPasses + 1].input, 2);
    EXPECT_EQ(passes[startPasses + 2].attenuator, 1);
    // The last pass was made for the attenuator, yet it carries the frequency too: a pass holds
    // the whole state, and a later change must not lose an earlier one.
    EXPECT_EQ(passes.back().kilohertz, tuned);

    if (run.setupFile) {
        EXPECT_EQ(ReadFile(setupPath), kSetupFile);
        EXPECT_EQ(std::filesystem::last_write_time(setupPath), setupTime);
    } else {
        EXPECT_FALSE(std::filesystem::exists(setupPath));
    }
}

// Both ending signals are tried on serve, and the window's program goes through the same session.
// The name of a case becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Headless, Programs,
    ::testing::Values(
        ProgramCase{"serve_sigterm", QUENDALCTL_PROGRAM, {QStringLiteral("serve")}, SIGTERM, true},
        ProgramCase{"serve_sigint", QUENDALCTL_PROGRAM, {QStringLiteral("serve")}, SIGINT, true},
        ProgramCase{"serve_without_setup_file",
                    QUENDALCTL_PROGRAM,
                    {QStringLiteral("serve")},
                    SIGTERM,
                    false},
        ProgramCase{"window", QUENDAL_SDR_PROGRAM, {}, SIGTERM, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Headless with a sound card: I/Q played into a private sound server's null sink
// is captured from its monitor, and a client's `M USB 0` and `F` to a station
// in it give the station's tone at the output sink's monitor.
TEST(Programs, ServeDemodulatesASoundCardForAClient) {
    using quendal::testing::PulseAudioServer;
    // These tools are optional on a test machine, so their absence skips the test and does not
    // fail it.
    if (!PulseAudioServer::Installed()) {
        GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed";
    }
    PulseAudioServer server;
    std::string error;
    // The speaker first: the server's default, so that probes leave the I/Q sink's rate alone.
    ASSERT_TRUE(server.Start({{"speaker", 48000}, {"iq", 96000, "float32le"}}, error)) << error;

    // A USB station whose suppressed carrier is at 7074 kHz, as the board will
    // receive it at the position the receiver chooses (offset 12 kHz).
    constexpr double kRate = 96000;
    constexpr double kStationHz = 7'074'000;
    // The dial of 7074 kHz less the offset of 12 asks for position 7062. The board reaches a
    // frequency near that, and the band must be built around the one really reached, or the tone
    // would come out shifted by the difference.
    const double boardHz = receiver::RealTunedHz(7062, 0.0);
    const std::string iq = server.Folder() + "/band.raw";
    {
        std::vector<float> values(static_cast<std::size_t>(kRate) * 8 * 2);
        for (std::size_t n = 0; n < values.size() / 2; ++n) {
            // The tone lies 1500 Hz above the carrier, as the upper sideband of a 1500 Hz note.
            // Relative to the board it turns at about 7,075,500 - 7,062,000 = 13,500 Hz, inside
            // the 48,000 Hz that this rate can hold on either side.
            const double phase = 2 * std::numbers::pi * (kStationHz + 1500.0 - boardHz) *
                                 static_cast<double>(n) / kRate;
            values[2 * n] = static_cast<float>(0.3 * std::cos(phase));
            values[2 * n + 1] = static_cast<float>(0.3 * std::sin(phase));
        }
        std::ofstream(iq, std::ios::binary)
            .write(reinterpret_cast<const char*>(values.data()),
                   static_cast<std::streamsize>(values.size() * sizeof(float)));
    }

    TempFolder folder;
    // Started only now because both sinks must exist before the program opens them by name.
    RunningProgram program(
        {"serve_soundcard",
         QUENDALCTL_PROGRAM,
         {QStringLiteral("serve"), QStringLiteral("--source"), QStringLiteral("soundcard"),
          QStringLiteral("--capture-device"), QStringLiteral("pulse:iq.monitor"),
          QStringLiteral("--rate"), QStringLiteral("96000"), QStringLiteral("--format"),
          QStringLiteral("f32"), QStringLiteral("--output"), QStringLiteral("pulse:speaker")},
         SIGTERM,
         false},
        folder.path);
    ASSERT_NE(program.port, 0) << "the program did not say where it listens";
    {
        Client client(program.port);
        ASSERT_TRUE(client.Connected());
        // The last line shows that a passband of 0 in the M command selects a width, here 2700 Hz
        // for USB, and is not taken literally.
        const std::string expected = "RPRT 0\nRPRT 0\n7074000\nUSB\n2700\n";
        client.Send("M USB 0\nF 7074000\nf\nm\n");
        EXPECT_EQ(client.Receive(expected.size()), expected);
    }

    // Playing takes 8 s, so it has a thread of its own while this one records. The client has
    // tuned the receiver before the band begins.
    std::thread player([&] {
        quendal::testing::RunProgram({"pacat", "--playback", "--raw", "--format=float32le",
                                      "--channels=2", "--rate=96000", "--device=iq", iq});
    });
    // Listen to the output while the band plays; its end lies well inside the band's 8 s.
    const std::string heardPath = server.Folder() + "/heard.raw";
    // timeout ends the recorder after 5 s, as parec would go on by itself. That yields at most
    // 240,000 samples, and the band is still playing when the recording stops.
    quendal::testing::RunProgram({"timeout", "5", "parec", "--raw", "--format=float32le",
                                  "--channels=1", "--rate=48000", "--device=speaker.monitor",
                                  heardPath});
    // Joined ahead of the ASSERT below: leaving the test with a thread that can still be joined
    // would end the whole test program.
    player.join();
    EXPECT_EQ(program.Stop(SIGTERM), 0) << program.errors;

    std::ifstream file(heardPath, std::ios::binary);
    std::vector<float> heard;
    float value = 0.0F;
    // A trailing piece shorter than one float makes the read fail, so it is left out.
    while (file.read(reinterpret_cast<char*>(&value), sizeof value)) {
        heard.push_back(value);
    }
    constexpr std::size_t kSize = 32768;
    // The stretch begins 32768 + 2400 samples before the end. The check keeps that unsigned
    // subtraction from wrapping around and asks for another 2400 samples in front.
    ASSERT_GT(heard.size(), kSize + 4800) << program.errors;
    std::vector<std::complex<float>> stretch;
    // Takes 32,768 samples, about 0.68 s, from near the end, where the receiver has had time to
    // settle, and leaves out the last 2400 samples, or 50 ms, where the recorder was stopped.
    for (std::size_t n = heard.size() - kSize - 2400; n < heard.size() - 2400; ++n) {
        stretch.emplace_back(heard[n], 0.0F);
    }
    const quendal::testing::ToneSpectrum spectrum(stretch, 48000);
    // The samples are real, so their spectrum has equal peaks at +1500 and -1500 Hz and either may
    // be found; the absolute value accepts both.
    EXPECT_NEAR(std::abs(spectrum.PeakFrequency()), 1500.0, 2.0 + spectrum.BinWidth());
}

// `serve --udp`: the simulated board's band demodulated as the receiver starts
// (AM on Radio Quendal) reaches a decoder's socket in 10 ms datagrams at the
// AGC's level, though the program's settings file has the loudspeaker muted
// and at no volume.
TEST(Programs, ServeSendsUdpAudioWhateverTheLoudspeakerDoes) {
    // Bound before the program starts, because its port goes into the program's arguments and
    // datagrams sent earlier than the socket exists would be lost.
    const quendal::testing::LoopbackUdpSocket decoder;
    ASSERT_TRUE(decoder.Bound());

    TempFolder folder;
    TempFolder configHome;
    // The program looks for its settings below XDG_CONFIG_HOME, so a file placed here takes the
    // part of the user's own.
    std::filesystem::create_directories(configHome.path / "Quendal");
    std::ofstream(configHome.path / "Quendal" / "quendal-sdr.conf")
        << "[receiver]\nmuted=true\nvolume=0\n";
    RunningProgram program(
        {"serve_udp",
         QUENDALCTL_PROGRAM,
         {QStringLiteral("serve"), QStringLiteral("--source"), QStringLiteral("sim"),
          QStringLiteral("--udp"), QStringLiteral("127.0.0.1:%1").arg(decoder.Port())},
         SIGTERM,
         false},
        folder.path, configHome.path);
    ASSERT_NE(program.port, 0) << "the program did not start";

    // A second of audio; the second half, once the AGC has settled, is measured.
    std::vector<std::size_t> sizes;
    float peak = 0.0F;
    while (sizes.size() < 100) {
        pollfd ready{decoder.Descriptor(), POLLIN, 0};
        // A silent socket ends the loop instead of failing at once, so that the program is still
        // stopped and its stderr can explain the shortfall in the size check.
        if (::poll(&ready, 1, quendal::testing::kPatientMilliseconds) <= 0) {
            break;
        }
        // Larger than the 960 bytes expected, so that a longer datagram shows up with a wrong size
        // and is not cut down to the right one.
        unsigned char datagram[2048];
        const ssize_t bytes = ::recv(decoder.Descriptor(), datagram, sizeof datagram, 0);
        ASSERT_GT(bytes, 0);
        sizes.push_back(static_cast<std::size_t>(bytes));
        // The current datagram is already counted, so measuring begins with the 51st. The second
        // condition keeps an odd last byte from being paired with one beyond the data.
        for (ssize_t at = 0; sizes.size() > 50 && at + 1 < bytes; at += 2) {
            // Samples are 16 bits with the low byte first: the bytes 0x00 0x80 give 0x8000, which
            // the cast turns into -32768.
            const auto sample = static_cast<std::int16_t>(datagram[at] | datagram[at + 1] << 8);
            peak = std::max(peak, std::abs(static_cast<float>(sample)) / 32767.0F);
        }
    }
    EXPECT_EQ(program.Stop(SIGTERM), 0) << program.errors;
    ASSERT_EQ(sizes.size(), 100u) << program.errors;
    // 960 bytes are 480 samples of 2 bytes, and 480 samples in 10 ms make 48,000 a second in one
    // channel.
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 960u), 100);
    EXPECT_NEAR(peak, 0.3F, 0.05F);
}

// netcat (no rig-control library) as the client: its whole output is the server's replies.
TEST(Programs, DrivenByNetcat) {
    TempFolder folder;
    const ProgramCase run{"serve", QUENDALCTL_PROGRAM, {QStringLiteral("serve")}, SIGTERM, false};
    RunningProgram program(run, folder.path);
    ASSERT_NE(program.port, 0);
    // The text passes through C++ and then printf within the shell's single quotes. Four
    // backslashes here are two for printf, which sends one; a doubled backslash before n reaches
    // printf as its newline escape.
    const std::string command =
        "printf '\\\\chk_vfo\\nF 3585000\\nf\\nY 2\\ny\\n+l ATT\\nq\\n' | " +
        std::string(NETCAT_PROGRAM) + " -q 2 127.0.0.1 " + std::to_string(program.port);
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    // fread returns 0 once netcat has closed its output, which ends the loop. Shorter pieces are
    // appended as they come.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, n);
    }
    // The status of a shell pipeline is that of its last command, so this checks netcat and not
    // printf.
    EXPECT_EQ(::pclose(pipe), 0);
    // The leading + on l ATT asks for the long form, hence its three lines. The closing q adds
    // nothing to the output.
    EXPECT_EQ(output, "0\nRPRT 0\n3585000\nRPRT 0\n2\nget_level: ATT\nLevel Value: 0\nRPRT 0\n");
    EXPECT_EQ(program.Stop(SIGTERM), 0) << program.errors;
    const std::vector<DecodedPass> passes = ReplayTrace(ReadFile(folder.path / "t.txt"));
    // Guards the index two from the end, which would wrap around with fewer passes.
    ASSERT_GE(passes.size(), 2u);
    // Only F and Y change the board, so theirs are the last two passes: dial 3585 less the offset
    // 12 is position 3573, and input 2 has index 1.
    EXPECT_EQ(passes[passes.size() - 2].kilohertz, 3585 - 12);
    EXPECT_EQ(passes.back().input, 1);
}

// A settings file that is no regular file or far too large, or one that names a FIFO as the
// recording to play: the programs start all the same, serve their clients, say why on stderr
// where there is nothing else to show it, and leave the file as it was.
enum class SettingsTrouble { Fifo, DeviceLink, TooLarge, FifoAsRecording };

// The words in said must each appear somewhere in stderr; an empty list asks for nothing there.
struct HostileSettingsCase {
    const char* name;
    const char* program;
    QStringList arguments;
    SettingsTrouble trouble;
    std::vector<std::string> said;  // on stderr
};

// Each case starts a program with one kind of troublesome file in place, then checks its service,
// its messages and the file.
class HostileSettings : public ::testing::TestWithParam<HostileSettingsCase> {};

TEST_P(HostileSettings, NeitherHoldTheStartNorAreOverwritten) {
    const HostileSettingsCase& run = GetParam();
    TempFolder folder;
    TempFolder configHome;
    const quendal::testing::HostilePaths paths;
    const std::filesystem::path settings = configHome.path / "Quendal" / "quendal-sdr.conf";
    std::filesystem::create_directories(settings.parent_path());
    // 2 MiB, twice the limit named in the message. It begins with ordinary settings, so its size
    // is the only reason to turn it down.
    const std::string large = "[band]\nopen=true\n" + std::string(2 << 20, '#');
    switch (run.trouble) {
        case SettingsTrouble::Fifo:
            // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so
            // a program that simply opened its settings would hang at the start.
            ASSERT_EQ(::mkfifo(settings.c_str(), 0644), 0);
            break;
        case SettingsTrouble::DeviceLink:
            // /dev/zero has no end: reading the file to its end would never finish.
            std::filesystem::create_symlink("/dev/zero", settings);
            break;
        case SettingsTrouble::TooLarge:
            std::ofstream(settings, std::ios::binary) << large;
            break;
        case SettingsTrouble::FifoAsRecording:
            // Here the settings file itself is an ordinary one. The trouble sits one step further
            // on, in the recording that it names.
            std::ofstream(settings, std::ios::binary)
                << "[band]\nopen=true\nsource=2\nwav_file=" << paths.Fifo().string() << "\n";
            break;
    }
    RunningProgram program({run.name, run.program, run.arguments, SIGTERM, false}, folder.path,
                           configHome.path);
    ASSERT_NE(program.port, 0) << "the program did not start";
    {
        // Answered only while the event loop runs, after the band view's start too.
        Client client(program.port);
        ASSERT_TRUE(client.Connected());
        client.Send("f\n");
        EXPECT_EQ(client.Receive(8), "6075000\n");
    }
    EXPECT_EQ(program.Stop(SIGTERM), 0) << program.errors;
    // Checked after Stop, which is what fills errors.
    for (const std::string& words : run.said) {
        EXPECT_NE(program.errors.find(words), std::string::npos) << program.errors;
    }
    switch (run.trouble) {
        case SettingsTrouble::Fifo:
            // Saving over the path, or replacing it with a new file, would have left a regular
            // file here.
            EXPECT_TRUE(std::filesystem::is_fifo(settings));
            break;
        case SettingsTrouble::DeviceLink:
            // Reads the link itself and not what it points to, so a link replaced by a file is
            // noticed.
            EXPECT_EQ(std::filesystem::read_symlink(settings), "/dev/zero");
            break;
        case SettingsTrouble::TooLarge:
            EXPECT_EQ(ReadFile(settings), large);
            break;
        case SettingsTrouble::FifoAsRecording:
            EXPECT_TRUE(std::filesystem::is_fifo(paths.Fifo()));
            break;
    }
}

// The common end of serve's messages. Joined to the file name and the reason, it makes the check
// cover the message as one piece, including the promise that the defaults are not kept.
const std::string kDefaultsUsed = "; starting with the default settings, which are not kept";

// The serve cases ask for the full wording. The window cases ask for a few words, or for none
// where the reason is shown in the window.
INSTANTIATE_TEST_SUITE_P(
    AtStart, HostileSettings,
    ::testing::Values(
        HostileSettingsCase{"serve_fifo",
                            QUENDALCTL_PROGRAM,
                            {QStringLiteral("serve")},
                            SettingsTrouble::Fifo,
                            {"quendal-sdr.conf\": not a regular file" + kDefaultsUsed}},
        HostileSettingsCase{"serve_device_link",
                            QUENDALCTL_PROGRAM,
                            {QStringLiteral("serve")},
                            SettingsTrouble::DeviceLink,
                            {"quendal-sdr.conf\": not a regular file" + kDefaultsUsed}},
        HostileSettingsCase{"serve_too_large",
                            QUENDALCTL_PROGRAM,
                            {QStringLiteral("serve")},
                            SettingsTrouble::TooLarge,
                            {"quendal-sdr.conf\": larger than 1 MiB" + kDefaultsUsed}},
        HostileSettingsCase{
            "serve_remembered_fifo",
            QUENDALCTL_PROGRAM,
            {QStringLiteral("serve"), QStringLiteral("--source"), QStringLiteral("settings")},
            SettingsTrouble::FifoAsRecording,
            {"fifo\": not a regular file", "serving without a source"}},
        HostileSettingsCase{
            "window_fifo", QUENDAL_SDR_PROGRAM, {}, SettingsTrouble::Fifo, {"not a regular file"}},
        HostileSettingsCase{
            "window_too_large", QUENDAL_SDR_PROGRAM, {}, SettingsTrouble::TooLarge, {"larger"}},
        // The band view was open: it opens again, and its status line says why nothing plays.
        HostileSettingsCase{"window_remembered_fifo",
                            QUENDAL_SDR_PROGRAM,
                            {},
                            SettingsTrouble::FifoAsRecording,
                            {}}),
    [](const auto& info) { return std::string(info.param.name); });

// written tells whether this program must save the client's changes when it ends.
struct KeptSettingsCase {
    const char* name;
    const char* program;
    QStringList arguments;
    bool written;
};

// Compares the settings file before and after a short session, for a program that keeps changes
// and for one that does not.
class SettingsAtTheEnd : public ::testing::TestWithParam<KeptSettingsCase> {};

// A client changes the mode and the noise reduction's level and the program is ended at once, well
// within the second a change may wait: the window's program keeps both on its way out; serve, a
// session of its own, leaves the settings file byte for byte as it was, with nothing beside it.
TEST_P(SettingsAtTheEnd, HoldWhatTheClientChangedOrStayAsTheyWere) {
    const KeptSettingsCase& run = GetParam();
    TempFolder folder;
    TempFolder configHome;
    const std::filesystem::path settings = configHome.path / "Quendal" / "quendal-sdr.conf";
    std::filesystem::create_directories(settings.parent_path());
    // Both starting values differ from what the client sets, so an unsaved change cannot pass for
    // a saved one.
    std::ofstream(settings) << "[receiver]\nmode=AM\nnoise_reduction_level=0.5\n";
    const std::string before = ReadFile(settings);
    RunningProgram program({run.name, run.program, run.arguments, SIGTERM, false}, folder.path,
                           configHome.path);
    ASSERT_NE(program.port, 0) << "the program did not start";
    {
        Client client(program.port);
        ASSERT_TRUE(client.Connected());
        client.Send("M USB 0\nL NR 0.25\n");
        // Two replies of 7 bytes each. Waiting for them makes sure that both commands were carried
        // out before the signal is sent.
        EXPECT_EQ(client.Receive(14), "RPRT 0\nRPRT 0\n");
    }
    EXPECT_EQ(program.Stop(SIGTERM), 0) << program.errors;
    if (run.written) {
        // Opened once the program has ended, so it reads what was finally stored.
        const QSettings kept(QString::fromStdString(settings.string()), QSettings::IniFormat);
        EXPECT_EQ(kept.value(QStringLiteral("receiver/mode")).toString(), QStringLiteral("USB"));
        EXPECT_DOUBLE_EQ(kept.value(QStringLiteral("receiver/noise_reduction_level")).toDouble(),
                         0.25);
    } else {
        EXPECT_EQ(ReadFile(settings), before);
    }
    // A lock file or a temporary file left over from saving would appear in this list.
    EXPECT_EQ(quendal::testing::FolderNames(settings.parent_path()),
              std::vector<std::string>{"quendal-sdr.conf"});
}

// The two cases are opposites: the same commands must leave serve's file alone and change the
// window's.
INSTANTIATE_TEST_SUITE_P(Programs, SettingsAtTheEnd,
                         ::testing::Values(
                             KeptSettingsCase{
                                 "serve", QUENDALCTL_PROGRAM, {QStringLiteral("serve")}, false},
                             KeptSettingsCase{"window", QUENDAL_SDR_PROGRAM, {}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two servers cannot share a port: the second says so on stderr and ends with status 1.
TEST(Programs, ServeReportsAPortInUse) {
    TempFolder folder;
    const ProgramCase run{"serve", QUENDALCTL_PROGRAM, {QStringLiteral("serve")}, SIGTERM, false};
    // Stays alive to the end of the test, which keeps the port taken while the second server tries
    // it.
    RunningProgram first(run, folder.path);
    ASSERT_NE(first.port, 0);
    QProcess second;
    second.setWorkingDirectory(QString::fromStdString(folder.path.string()));
    second.start(QStringLiteral(QUENDALCTL_PROGRAM),
                 {QStringLiteral("serve"), QStringLiteral("--adapter"), QStringLiteral("sim"),
                  QStringLiteral("--listen"), QString::number(first.port)});
    // The exit code means something only after the process has ended, so a server that kept
    // running fails here.
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_NE(second.readAllStandardError().toStdString().find("cannot listen on 127.0.0.1:"),
              std::string::npos);
}

// netcat that stops sending at the end of its input prints every reply: with -N it ends at
// the server's close; with -q it keeps reading for its seconds (60 here, time enough on a
// busy machine) and is ended once the replies are there.
TEST(Programs, NetcatThatHalfClosesGetsEveryReply) {
    TempFolder folder;
    const ProgramCase run{"serve", QUENDALCTL_PROGRAM, {QStringLiteral("serve")}, SIGTERM, false};
    RunningProgram program(run, folder.path);
    ASSERT_NE(program.port, 0);
    const std::string expected = "0\nRPRT 0\n3585000\n";
    // Both ways run against the same program. The second round sets the dial to the value it
    // already has, and its replies must be the same.
    for (const QStringList& options : {QStringList{QStringLiteral("-N")},
                                       QStringList{QStringLiteral("-q"), QStringLiteral("60")}}) {
        QProcess netcat;
        netcat.start(
            QStringLiteral(NETCAT_PROGRAM),
            options + QStringList{QStringLiteral("127.0.0.1"), QString::number(program.port)});
        netcat.write("\\chk_vfo\nF 3585000\nf\n");
        // Closes netcat's input once the three lines are written. This is the end of input that
        // makes it stop sending while replies may still be on their way.
        netcat.closeWriteChannel();
        std::string output;
        // Replies can arrive in pieces, so reading goes on until enough bytes are there or a wait
        // brings nothing.
        while (output.size() < expected.size() &&
               netcat.waitForReadyRead(quendal::testing::kPatientMilliseconds)) {
            output += netcat.readAllStandardOutput().toStdString();
        }
        EXPECT_EQ(output, expected) << options.join(' ').toStdString();
        if (options.front() == QStringLiteral("-N")) {
            // With -N netcat ends by itself only if the server closes its side too, so this also
            // tests that the server does so after its last reply.
            EXPECT_TRUE(netcat.waitForFinished(quendal::testing::kPatientMilliseconds));
            EXPECT_EQ(netcat.exitCode(), 0);
        } else {
            // Its exit code says nothing after a kill, so only the output counts for -q.
            netcat.kill();
            netcat.waitForFinished();
        }
    }
    EXPECT_EQ(program.Stop(SIGTERM), 0) << program.errors;
}

// perAddress is the limit expected to be in force, whichever source it came from.
struct LimitsRun {
    const char* name;
    const char* program;
    QStringList arguments;     // the program's, before --listen
    std::string settingsFile;  // the program's settings file; empty: none
    int perAddress;
    std::string warning;  // on stderr; empty: none
};

// Tries the limits from either source, from both at once and with a value in the file that cannot
// be used.
class ProgramLimits : public ::testing::TestWithParam<LimitsRun> {};

// The limits reach the server from the options and from the program's settings file, the
// options winning: the client past the per-address limit is refused, and a client that sends
// nothing is closed after the idle timeout (1 s in every case).
TEST_P(ProgramLimits, FromOptionsAndSettingsFile) {
    const LimitsRun& given = GetParam();
    TempFolder folder;
    // Handed to the program even when no file is written there. It then finds no settings, where
    // it would otherwise read those of the user running the tests.
    const auto configHome = folder.path / "config";
    if (!given.settingsFile.empty()) {
        std::filesystem::create_directories(configHome / "Quendal");
        std::ofstream(configHome / "Quendal" / "quendal-sdr.conf") << given.settingsFile;
    }
    RunningProgram program({given.name, given.program, given.arguments, SIGTERM, false},
                           folder.path, configHome);
    ASSERT_NE(program.port, 0) << "the program did not say where it listens";
    std::vector<std::string> served;
    std::string refused;
    {
        // The clients are held here so that they stay connected; a place would come free as soon
        // as one was destroyed.
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < given.perAddress; ++i) {
            clients.push_back(std::make_unique<Client>(program.port));
            clients.back()->Send("f\n");
            // Waiting for each answer makes sure the server has taken this client in before the
            // next one connects.
            served.push_back(clients.back()->ReceiveLine());
        }
        Client extra(program.port);
        // Sends nothing: the refusal must come unasked.
        refused = extra.ReceiveLine();
    }
    const std::string refusal =
        "refused: 127.0.0.1 has the most clients allowed for one address, " +
        std::to_string(given.perAddress) + "\n";
    std::string idleEnd;
    // The places are free once the server has seen the clients leave.
    quendal::testing::WaitUntil([&] {
        Client silent(program.port);
        // This client is silent on purpose, so the line it receives is the one sent when the idle
        // time runs out.
        idleEnd = silent.ReceiveLine();
        return idleEnd != refusal;
    });
    EXPECT_EQ(program.Stop(SIGTERM), 0) << program.errors;
    EXPECT_EQ(served,
              std::vector<std::string>(static_cast<std::size_t>(given.perAddress), "6075000\n"));
    EXPECT_EQ(refused, refusal);
    EXPECT_EQ(idleEnd, "closed: no complete line in 1 s\n");
    // Without an expected warning, stderr must not mention the settings file at all. Other output
    // is allowed.
    if (given.warning.empty()) {
        EXPECT_EQ(program.errors.find("settings file"), std::string::npos) << program.errors;
    } else {
        EXPECT_NE(program.errors.find(given.warning), std::string::npos) << program.errors;
    }
}

// Both limits are 1 here, so a case that expects 2 can only get it from its option.
const std::string kLimitsFile = "[rig_control]\nclients_per_address=1\nidle_seconds=1\n";

// In serve_option_over_the_file the option raises one limit to 2 while the idle time still comes
// from the file. In serve_bad_value_in_the_file the word soon is reported, yet the other limit in
// the same file still holds and the idle time comes from the option.
INSTANTIATE_TEST_SUITE_P(
    Limits, ProgramLimits,
    ::testing::Values(LimitsRun{"serve_options",
                                QUENDALCTL_PROGRAM,
                                {QStringLiteral("serve"), QStringLiteral("--listen-per-address"),
                                 QStringLiteral("1"), QStringLiteral("--listen-idle-seconds"),
                                 QStringLiteral("1")},
                                "",
                                1,
                                ""},
                      LimitsRun{"serve_settings_file",
                                QUENDALCTL_PROGRAM,
                                {QStringLiteral("serve")},
                                kLimitsFile,
                                1,
                                ""},
                      LimitsRun{"serve_option_over_the_file",
                                QUENDALCTL_PROGRAM,
                                {QStringLiteral("serve"), QStringLiteral("--listen-per-address"),
                                 QStringLiteral("2")},
                                kLimitsFile,
                                2,
                                ""},
                      LimitsRun{"serve_bad_value_in_the_file",
                                QUENDALCTL_PROGRAM,
                                {QStringLiteral("serve"), QStringLiteral("--listen-idle-seconds"),
                                 QStringLiteral("1")},
                                "[rig_control]\nclients_per_address=1\nidle_seconds=soon\n",
                                1,
                                "quendalctl: rig_control/idle_seconds in "},
                      LimitsRun{"window_options",
                                QUENDAL_SDR_PROGRAM,
                                {QStringLiteral("--listen-per-address"), QStringLiteral("1"),
                                 QStringLiteral("--listen-idle-seconds"), QStringLiteral("1")},
                                "",
                                1,
                                ""},
                      LimitsRun{
                          "window_settings_file", QUENDAL_SDR_PROGRAM, {}, kLimitsFile, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The message is the whole last part of stderr, with its newline.
struct BadLimit {
    const char* name;
    const char* program;
    QStringList arguments;
    std::string message;
};

// Takes the cases of two suites, one for UDP destinations and one for client limits.
class BadLimits : public ::testing::TestWithParam<BadLimit> {};

// A limit that is not understood ends the program before it opens anything, with status 2.
TEST_P(BadLimits, EndTheProgramWithUsageStatus) {
    const BadLimit& bad = GetParam();
    TempFolder folder;
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(folder.path.string()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    // Started directly because no listening line is expected, and RunningProgram would look for
    // one.
    process.start(
        QString::fromLatin1(bad.program),
        bad.arguments + QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                    QStringLiteral("--adapter"), QStringLiteral("sim")});
    // A program that accepted the option would go on serving, and the wait would fail here.
    ASSERT_TRUE(process.waitForFinished(quendal::testing::kPatientMilliseconds));
    EXPECT_EQ(process.exitCode(), 2);
    // Qt may warn about the display's folders first.
    const std::string errors = process.readAllStandardError().toStdString();
    // Comparing the end of stderr lets such warnings come first but allows nothing after the
    // message.
    EXPECT_TRUE(errors.ends_with(bad.message)) << errors;
    // An empty stdout also shows that the line announcing the port was never printed.
    EXPECT_EQ(process.readAllStandardOutput().toStdString(), "");
}

// So does a UDP destination that is not understood, or UDP audio with nothing to demodulate.
INSTANTIATE_TEST_SUITE_P(
    UdpAudio, BadLimits,
    ::testing::Values(
        BadLimit{"serve_udp_port_zero",
                 QUENDALCTL_PROGRAM,
                 {QStringLiteral("serve"), QStringLiteral("--source"), QStringLiteral("sim"),
                  QStringLiteral("--udp"), QStringLiteral("127.0.0.1:0")},
                 "quendalctl: --udp \"127.0.0.1:0\" is not [HOST:]PORT: the port must be a "
                 "number 1..65535\n"},
        BadLimit{"serve_udp_bare_ipv6",
                 QUENDALCTL_PROGRAM,
                 {QStringLiteral("serve"), QStringLiteral("--source"), QStringLiteral("sim"),
                  QStringLiteral("--udp"), QStringLiteral("::1:7355")},
                 "quendalctl: --udp \"::1:7355\" is not [HOST:]PORT: write an IPv6 address as "
                 "[ADDRESS]:PORT\n"},
        BadLimit{"serve_udp_without_source",
                 QUENDALCTL_PROGRAM,
                 {QStringLiteral("serve"), QStringLiteral("--udp"), QStringLiteral("7355")},
                 "quendalctl: --udp needs --source: the audio sent is what the receiver "
                 "demodulates\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The numbers lie just outside their ranges: 0 and 86401 around 1..86400 seconds, and 17 above 16
// clients. A limit moved by one would let its case start the program.
INSTANTIATE_TEST_SUITE_P(
    Limits, BadLimits,
    ::testing::Values(
        BadLimit{
            "serve_idle_zero",
            QUENDALCTL_PROGRAM,
            {QStringLiteral("serve"), QStringLiteral("--listen-idle-seconds"), QStringLiteral("0")},
            "quendalctl: --listen-idle-seconds \"0\": give a whole number of seconds, "
            "1..86400\n"},
        BadLimit{
            "serve_more_per_address_than_in_all",
            QUENDALCTL_PROGRAM,
            {QStringLiteral("serve"), QStringLiteral("--listen-per-address"), QStringLiteral("17")},
            "quendalctl: --listen-per-address \"17\": give a whole number of clients, "
            "1..16\n"},
        BadLimit{"window_per_address_not_a_number",
                 QUENDAL_SDR_PROGRAM,
                 {QStringLiteral("--listen-per-address"), QStringLiteral("all")},
                 "quendal-sdr: --listen-per-address \"all\": give a whole number of clients, "
                 "1..16\n"},
        BadLimit{"window_idle_too_long",
                 QUENDAL_SDR_PROGRAM,
                 {QStringLiteral("--listen-idle-seconds"), QStringLiteral("86401")},
                 "quendal-sdr: --listen-idle-seconds \"86401\": give a whole number of "
                 "seconds, 1..86400\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quendal::remote

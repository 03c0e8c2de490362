// SPDX-License-Identifier: GPL-3.0-or-later
// The web receiver's load generator: starts quendalctl serving the simulated band
// on the web, opens N listeners over WebSockets, each on its own frequency and
// mode, decodes their audio and waterfall for a set time, and reports gaps, the
// waterfall's rate, the bytes per listener, the server's share of a core and,
// with the load still on, the latency from the I/Q to the page's output.
//   quendal_web_load [--listeners N] [--seconds S] [--rate HZ] [--latency-trials T]
//                    [--server-cores LIST]
// With --server-cores the server runs on those cores alone (through taskset -c LIST),
// so that the load generator, pinned elsewhere, does not share them.
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "web/ImaAdpcm.hpp"
#include "web/WaterfallRow.hpp"
#include "web/WebReceiverServer.hpp"

namespace {

struct Listener {
    std::unique_ptr<QWebSocket> socket;
    std::int64_t samples = 0;
    std::int64_t bytes = 0;
    std::int64_t audioBytes = 0;
    std::int64_t rowBytes = 0;
    int rows = 0;
    int sequenceGaps = 0;
    int silences = 0;  // stretches of over 250 ms without audio
    std::uint16_t lastSequence = 0;
    bool started = false;
    bool closed = false;
    QElapsedTimer sinceAudio;
    // The latest waterfall row's levels and the band it spans.
    std::vector<std::uint8_t> row;
    double centreHz = 0;
    // Each audio frame's RMS (full scale 1), while the latency is measured.
    std::function<void(double rms, std::size_t samples)> heard;
};

// The page schedules each frame this far ahead of its arrival (page.js's
// CUSHION_LEAST; it waits longer only after an underrun).
constexpr double kPageCushionMs = 40;
// The block the receiver's channels take the I/Q in (4096 samples): a retune
// reaches I/Q up to one block older than the moment it lands.
constexpr double kChannelBlockSamples = 4096;

// Waits on this thread's events, not spinning: the latency's listener shares the
// generator's cores with the others.
void Serve(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The listener's channel waits at the band's quietest place in AM, then is tuned at once
// to its strongest carrier; the time from that command to the first frame louder than
// twice the quiet one (the AGC lifts the quiet place's noise to within 10 dB of the
// carrier), in ms, for each trial (none when no frame rose within 2 s); and the longest
// of those frames.
std::vector<double> MeasureLatency(Listener& listener, int rate, int trials,
                                   double& longestFrameMs) {
    const std::vector<std::uint8_t> row = listener.row;
    const std::size_t bins = row.size();
    if (bins == 0) {
        return {};
    }
    const std::size_t edge = bins / 16;
    std::size_t strongest = edge;
    std::size_t quietest = edge;
    int quietPeak = 1 << 30;
    constexpr std::size_t kAround = 48;  // bins either side that must be quiet (9 kHz)
    for (std::size_t bin = edge; bin + edge < bins; ++bin) {
        if (row[bin] > row[strongest]) {
            strongest = bin;
        }
        int peak = 0;
        for (std::size_t near = bin - std::min(bin, kAround); near < std::min(bins, bin + kAround);
             ++near) {
            peak = std::max(peak, static_cast<int>(row[near]));
        }
        if (peak < quietPeak) {
            quietPeak = peak;
            quietest = bin;
        }
    }
    const auto hz = [&](std::size_t bin) {
        return std::llround(listener.centreHz - rate / 2.0 +
                            (static_cast<double>(bin) + 0.5) * rate / static_cast<double>(bins));
    };
    std::vector<double> levels;
    listener.socket->sendTextMessage("mode am");
    std::vector<double> delays;
    longestFrameMs = 0;
    for (int trial = 0; trial < trials; ++trial) {
        listener.socket->sendTextMessage(QStringLiteral("tune %1").arg(hz(quietest)));
        Serve(1000);
        // The quiet level: the loudest frame of the next second, once the AGC has settled.
        levels.clear();
        listener.heard = [&levels](double rms, std::size_t) { levels.push_back(rms); };
        Serve(1000);
        if (levels.empty()) {
            continue;
        }
        const double quiet = *std::max_element(levels.begin(), levels.end());
        QElapsedTimer sinceTune;
        sinceTune.start();
        double heardAfter = -1;
        listener.heard = [&](double rms, std::size_t samples) {
            if (heardAfter < 0 && rms > 2 * quiet) {
                heardAfter = static_cast<double>(sinceTune.nsecsElapsed()) / 1e6;
                longestFrameMs = std::max(longestFrameMs, 1000.0 * static_cast<double>(samples) /
                                                              quendal::web::kWebAudioRate);
            }
        };
        listener.socket->sendTextMessage(QStringLiteral("tune %1").arg(hz(strongest)));
        while (heardAfter < 0 && sinceTune.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        if (heardAfter >= 0) {
            delays.push_back(heardAfter);
        }
        listener.heard = nullptr;
        Serve(300);
    }
    listener.heard = nullptr;
    return delays;
}

// Opens the listener's page on `port`, tuned to `hz` in `mode`, counting and decoding
// what it gets.
void Open(Listener& listener, quint16 port, qint64 hz, const char* mode) {
    listener.socket = std::make_unique<QWebSocket>();
    QWebSocket* socket = listener.socket.get();
    QObject::connect(socket, &QWebSocket::connected, [socket, hz, mode] {
        socket->sendTextMessage(QStringLiteral("mode %1").arg(QLatin1String(mode)));
        socket->sendTextMessage(QStringLiteral("tune %1").arg(hz));
    });
    QObject::connect(
        socket, &QWebSocket::binaryMessageReceived, [&listener](const QByteArray& frame) {
            listener.bytes += frame.size();
            const auto* data = reinterpret_cast<const std::uint8_t*>(frame.data());
            if (frame.size() >= 8 && data[0] == quendal::web::kAudioFrame) {
                const std::uint16_t sequence = data[1] | (data[2] << 8);
                const std::size_t samples = data[3] | (data[4] << 8);
                const quendal::web::AdpcmState state{
                    static_cast<std::int16_t>(data[5] | (data[6] << 8)), data[7]};
                const auto pcm = quendal::web::DecodeAdpcm(
                    {data + 8, static_cast<std::size_t>(frame.size() - 8)}, samples, state);
                if (listener.started) {
                    if (sequence != static_cast<std::uint16_t>(listener.lastSequence + 1)) {
                        ++listener.sequenceGaps;
                    }
                    if (listener.sinceAudio.elapsed() > 250) {
                        ++listener.silences;
                    }
                }
                listener.started = true;
                listener.lastSequence = sequence;
                if (listener.heard && !pcm.empty()) {
                    double power = 0;
                    for (const std::int16_t sample : pcm) {
                        power += static_cast<double>(sample) * sample;
                    }
                    listener.heard(std::sqrt(power / static_cast<double>(pcm.size())) / 32768.0,
                                   pcm.size());
                }
                listener.samples += static_cast<std::int64_t>(pcm.size());
                listener.audioBytes += frame.size();
                listener.sinceAudio.restart();
            } else if (!frame.isEmpty() && data[0] == quendal::web::kWaterfallFrame) {
                std::vector<std::uint8_t> row = quendal::web::DecodeWaterfallFrame(
                    {data, static_cast<std::size_t>(frame.size())});
                if (!row.empty()) {
                    listener.row = std::move(row);
                    ++listener.rows;
                    listener.rowBytes += frame.size();
                }
            }
        });
    QObject::connect(socket, &QWebSocket::textMessageReceived, [&listener](const QString& text) {
        listener.bytes += text.toUtf8().size();
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message["t"].toString() == QLatin1String("band")) {
            listener.centreHz = message["centre"].toDouble();
        }
    });
    QObject::connect(socket, &QWebSocket::disconnected, [&listener] { listener.closed = true; });
    socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
}

// The process's CPU time (user and system) in seconds, from /proc.
double ProcessCpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size()) {
        const auto space = text.find(' ', at);
        fields.push_back(text.substr(at, space - at));
        at = space == std::string::npos ? text.size() : space + 1;
    }
    // utime and stime are the 14th and 15th fields; fields[0] is the 3rd.
    if (fields.size() < 13) {
        return 0;
    }
    return (std::stod(fields[11]) + std::stod(fields[12])) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    const auto option = [&](const char* name, int fallback) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at > 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
    };
    const int count = option("--listeners", 100);
    const int seconds = option("--seconds", 30);
    const int rate = option("--rate", 192000);
    const int latencyTrials = option("--latency-trials", 10);
    const qsizetype coresAt = args.indexOf(QLatin1String("--server-cores"));
    const QString serverCores =
        coresAt > 0 && coresAt + 1 < args.size() ? args[coresAt + 1] : QString();

    QTemporaryDir home;
    {
        QSettings settings(home.filePath(".config/Quendal/quendal-sdr.conf"),
                           QSettings::NativeFormat);
        // And the one whose latency is measured.
        settings.setValue("web/listeners", count + 1);
        settings.setValue("web/listeners_per_address", count + 1);
    }
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    server.setProcessEnvironment(environment);
    server.setWorkingDirectory(home.path());
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList serve{
        "serve",    "--adapter", "sim",      "--source", "sim",   "--rate", QString::number(rate),
        "--output", "none",      "--listen", "0",        "--web", "0"};
    // taskset runs the program in its own process, so the process's CPU time is still the server's.
    if (serverCores.isEmpty()) {
        server.start(QString::fromUtf8(QUENDALCTL_PROGRAM), serve);
    } else {
        server.start("taskset",
                     QStringList{"-c", serverCores, QString::fromUtf8(QUENDALCTL_PROGRAM)} + serve);
    }
    QByteArray output;
    const QByteArray announced = "serving the web receiver on http://127.0.0.1:";
    while (!output.contains(announced) || !output.endsWith('\n')) {
        if (!server.waitForReadyRead(60000)) {
            std::fprintf(stderr, "quendalctl did not start (%s): %s\n",
                         server.errorString().toLocal8Bit().constData(), output.constData());
            return 1;
        }
        output += server.readAllStandardOutput();
    }
    const quint16 port =
        output.mid(output.indexOf(announced) + announced.size()).split('/').first().toUShort();

    // Stations and empty places across the band, each with its own mode.
    const char* modes[] = {"am", "usb", "lsb", "cw", "fm"};
    std::vector<Listener> listeners(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Open(listeners[static_cast<std::size_t>(i)], port,
             6063000 - rate / 2 + 5000 + (static_cast<qint64>(i) * 997) % (rate - 10000),
             modes[i % 5]);
    }
    // Measured from when every listener plays, for `seconds`.
    QElapsedTimer waiting;
    waiting.start();
    while (!std::all_of(listeners.begin(), listeners.end(),
                        [](const Listener& l) { return l.started; })) {
        Serve(50);
        if (waiting.elapsed() > 120000) {
            std::fprintf(stderr, "not every listener started playing\n");
            return 1;
        }
    }
    for (Listener& listener : listeners) {
        listener.samples = listener.bytes = listener.audioBytes = listener.rowBytes =
            listener.rows = listener.sequenceGaps = listener.silences = 0;
    }
    const double cpuBefore = ProcessCpuSeconds(server.processId());
    QElapsedTimer measuring;
    measuring.start();
    Serve(seconds * 1000);
    const double elapsed = static_cast<double>(measuring.elapsed()) / 1000.0;
    const double cpu = ProcessCpuSeconds(server.processId()) - cpuBefore;

    int gaps = 0;
    int closed = 0;
    std::int64_t bytes = 0;
    std::int64_t audioBytes = 0;
    std::int64_t rowBytes = 0;
    double fewestRows = 1e9;
    double fewestSamples = 1e18;
    for (const Listener& listener : listeners) {
        gaps += listener.sequenceGaps + listener.silences;
        closed += listener.closed ? 1 : 0;
        bytes += listener.bytes;
        audioBytes += listener.audioBytes;
        rowBytes += listener.rowBytes;
        fewestRows = std::min(fewestRows, listener.rows / elapsed);
        fewestSamples = std::min(fewestSamples, listener.samples / elapsed);
    }
    std::printf("web receiver, %d listeners at %d Hz for %.0f s:\n", count, rate, elapsed);
    std::printf("  audio gaps %d, listeners closed %d\n", gaps, closed);
    std::printf("  audio samples/s, fewest of any listener: %.0f (of %d)\n", fewestSamples,
                quendal::web::kWebAudioRate);
    std::printf("  waterfall rows/s, fewest of any listener: %.1f\n", fewestRows);
    const auto kbits = [&](std::int64_t total) { return total * 8.0 / 1000.0 / elapsed / count; };
    std::printf(
        "  kbit/s per listener (WebSocket payload): %.1f in all, audio %.1f, waterfall "
        "%.1f\n",
        kbits(bytes), kbits(audioBytes), kbits(rowBytes));
    std::printf("  server: %.1f %% of a core in all, %.3f %% per listener\n", 100.0 * cpu / elapsed,
                100.0 * cpu / elapsed / count);
    // A listener of its own on a thread of its own, as a page is, while this thread
    // keeps the others listening: what is timed is the server, not this program's
    // queue of the others' frames.
    double frameMs = 0;
    std::vector<double> delays;
    std::unique_ptr<QThread> probe(QThread::create([&] {
        Listener listener;
        Open(listener, port, 6063000, "am");
        QElapsedTimer opening;
        opening.start();
        while ((!listener.started || listener.row.empty()) && opening.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        delays = MeasureLatency(listener, rate, latencyTrials, frameMs);
    }));
    QEventLoop others;
    QObject::connect(probe.get(), &QThread::finished, &others, &QEventLoop::quit);
    probe->start();
    others.exec();
    probe->wait();
    if (!delays.empty()) {
        std::sort(delays.begin(), delays.end());
        const double blockMs = 1000.0 * kChannelBlockSamples / rate;
        const double median = delays[delays.size() / 2];
        std::printf(
            "  latency, retune to the first louder frame, of %zu trials (%d asked): median %.1f "
            "ms, most %.1f ms;\n"
            "    I/Q to the page's output at most %.1f ms (most + %.0f ms the page schedules "
            "ahead + %.1f ms the longest such frame + %.1f ms a channel block)\n",
            delays.size(), latencyTrials, median, delays.back(),
            delays.back() + kPageCushionMs + frameMs + blockMs, kPageCushionMs, frameMs, blockMs);
    } else if (latencyTrials > 0) {
        std::printf("  latency: no frame rose after a retune\n");
    }
    server.terminate();
    server.waitForFinished(30000);
    return gaps == 0 && closed == 0 ? 0 : 1;
}

// Measures which audio library delivers 96 and 192 kHz stereo capture unresampled: a private
// PulseAudio server with a null sink per rate, an exact pseudo-random sample pattern played into
// the sink with pacat, captured from the sink's monitor through Qt Multimedia and through
// PortAudio (ALSA's pulse plugin). Any resampling or format conversion in the path breaks the
// bit-exact match; the delivered rate is counted against the wall clock.

#include <portaudio.h>

#include <QAudioDevice>
#include <QAudioSource>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "PulseAudioServer.hpp"

namespace {

using quendal::testing::PulseAudioServer;
using quendal::testing::RunProgram;

constexpr double kCaptureSeconds = 2.5;
// Longer than the capture, so that the pattern is still playing when the capture ends, even though
// pacat takes a while to start.
constexpr double kPatternSeconds = 4.0;

// One table row. `opened` means the stream reports the requested rate, not merely that it opened;
// on an early return `note` says how far the capture got.
struct Result {
    bool opened = false;
    std::string note;
    std::size_t frames = 0;
    double seconds = 0;
    std::size_t exactRun = 0;  // longest run of frames equal to the pattern, bit for bit
};

// Values k/32768 are exact in float, 16, 24 and 32-bit: only a resampler or mixer changes them.
std::vector<float> MakePattern(std::size_t frames) {
    std::vector<float> pattern(frames * 2);
    // The fixed seed gives the same samples on each call, so the capture functions can rebuild the
    // pattern that main wrote to the file.
    std::uint32_t state = 12345;
    for (auto& value : pattern) {
        state = state * 1664525u + 1013904223u;
        // The top 15 bits give 0 to 32767, so values run from -0.5 to just under 0.5. The first
        // state is 87628868, which shifts down to 668 and gives -15716/32768, about -0.48.
        value = static_cast<float>(static_cast<int>(state >> 17) - 16384) / 32768.0f;
    }
    return pattern;
}

// Finds where the capture joins the pattern by looking up a captured frame, then walks both in
// step while they agree. After a mismatch the same captured frame is looked up afresh, so a
// dropped block splits a run in two instead of ending the search. Captured frames that match
// pattern frames 5, 6, 7 and then 20, 21 give 3.
std::size_t LongestExactRun(const std::vector<float>& pattern, const std::vector<float>& captured) {
    std::map<std::pair<float, float>, std::size_t> index;
    for (std::size_t i = 0; i + 1 < pattern.size(); i += 2) {
        // emplace keeps the first position of a repeated frame. A run that starts on a later
        // repeat breaks off early and is picked up again at the next frame.
        index.emplace(std::make_pair(pattern[i], pattern[i + 1]), i);
    }
    std::size_t best = 0;
    std::size_t i = 0;
    while (i + 1 < captured.size()) {
        auto found = index.find({captured[i], captured[i + 1]});
        // Silence is what the monitor delivers before the player starts, so it must not count as a
        // match even if the pattern holds a zero frame.
        if (found == index.end() || (captured[i] == 0 && captured[i + 1] == 0)) {
            i += 2;
            continue;
        }
        std::size_t p = found->second;
        std::size_t run = 0;
        while (i + 1 < captured.size() && p + 1 < pattern.size() && captured[i] == pattern[p] &&
               captured[i + 1] == pattern[p + 1]) {
            ++run;
            i += 2;
            p += 2;
        }
        best = std::max(best, run);
        // Keeps the loop moving when the lookup succeeds but the comparison fails, as it can with
        // NaN, which the map's ordering may match but == never does.
        if (run == 0) {
            i += 2;
        }
    }
    return best;
}

// Raw data has no header, so format, channels and rate here must match what main writes. Both
// captures run this on a thread of its own and record meanwhile.
void PlayPattern(const std::string& file, const std::string& sink, int rate) {
    RunProgram({"pacat", "--playback", "--raw", "--format=float32le", "--channels=2",
                "--rate=" + std::to_string(rate), "--device=" + sink, file});
}

// Relies on main having loaded the "_in" remap sources, the fallback when the monitor itself is
// not listed.
Result CaptureQt(const std::string& sink, int rate, const std::string& patternFile) {
    Result result;
    QAudioDevice device;
    QAudioDevice remapped;
    for (const auto& candidate : QMediaDevices::audioInputs()) {
        if (candidate.id() == QByteArray::fromStdString(sink + ".monitor")) {
            device = candidate;
        }
        if (candidate.id() == QByteArray::fromStdString(sink + "_in")) {
            remapped = candidate;
        }
    }
    if (device.isNull()) {
        // Qt leaves monitor sources out of its list; a remapped copy (same rate and format) is
        // the closest it can record.
        result.note = "monitor not listed, recorded through module-remap-source; ";
        device = remapped;
    }
    if (device.isNull()) {
        result.note += "no device";
        return result;
    }
    result.note += "listed as \"" + device.description().toStdString() + "\", rates " +
                   std::to_string(device.minimumSampleRate()) + ".." +
                   std::to_string(device.maximumSampleRate());
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    QAudioSource source(device, format);
    std::vector<float> captured;
    QIODevice* io = source.start();
    if (!io) {
        result.note += ", start failed";
        return result;
    }
    result.opened = source.format().sampleRate() == rate;
    std::thread player(PlayPattern, patternFile, sink, rate);
    QElapsedTimer clock;
    bool counting = false;
    QObject::connect(io, &QIODevice::readyRead, [&] {
        const QByteArray bytes = io->readAll();
        if (!counting) {
            counting = true;
            clock.start();
            return;  // the first block only starts the clock
        }
        const auto* samples = reinterpret_cast<const float*>(bytes.constData());
        captured.insert(captured.end(), samples, samples + bytes.size() / sizeof(float));
    });
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(kCaptureSeconds * 1000), &loop, &QEventLoop::quit);
    // readyRead is delivered only while an event loop runs, so the capture happens inside this
    // call until the timer quits it.
    loop.exec();
    result.seconds = clock.nsecsElapsed() / 1e9;
    source.stop();
    player.join();
    result.frames = captured.size() / 2;
    result.exactRun =
        LongestExactRun(MakePattern(static_cast<std::size_t>(kPatternSeconds * rate)), captured);
    return result;
}

Result CapturePortAudio(const std::string& sink, int rate, const std::string& patternFile) {
    Result result;
    // ALSA's pulse plugin records from the client's default source; PortAudio cannot name one.
    setenv("PULSE_SOURCE", (sink + ".monitor").c_str(), 1);
    // Initialised anew for each capture, after PULSE_SOURCE is set, because each rate has its own
    // monitor. Once this succeeds, each way out must call Pa_Terminate.
    if (Pa_Initialize() != paNoError) {
        result.note = "Pa_Initialize failed";
        return result;
    }
    PaDeviceIndex chosen = paNoDevice;
    std::string names;
    // A failed device count is negative, so the loop is skipped and the capture ends as one
    // without a device.
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info->maxInputChannels >= 2) {
            names += std::string(names.empty() ? "" : ", ") + info->name;
            if (std::string(info->name) == "pulse") {
                chosen = i;
            }
        }
    }
    result.note = "input devices: " + names;
    if (chosen == paNoDevice) {
        Pa_Terminate();
        return result;
    }
    PaStreamParameters input{};
    input.device = chosen;
    input.channelCount = 2;
    input.sampleFormat = paFloat32;
    input.suggestedLatency = Pa_GetDeviceInfo(chosen)->defaultLowInputLatency;
    PaStream* stream = nullptr;
    // With no callback the stream is read by blocking calls. If opening works but starting fails,
    // Pa_Terminate closes the stream that is still open.
    if (Pa_OpenStream(&stream, &input, nullptr, rate, 1024, paNoFlag, nullptr, nullptr) !=
            paNoError ||
        Pa_StartStream(stream) != paNoError) {
        result.note += ", open failed";
        Pa_Terminate();
        return result;
    }
    result.opened = Pa_GetStreamInfo(stream)->sampleRate == rate;
    std::thread player(PlayPattern, patternFile, sink, rate);
    std::vector<float> block(1024 * 2);
    std::vector<float> captured;
    Pa_ReadStream(stream, block.data(), 1024);  // the first block only starts the clock
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start <
           std::chrono::duration<double>(kCaptureSeconds)) {
        Pa_ReadStream(stream, block.data(), 1024);
        captured.insert(captured.end(), block.begin(), block.end());
    }
    // The time really taken, since the last read ends somewhat after kCaptureSeconds.
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    Pa_Terminate();
    player.join();
    result.frames = captured.size() / 2;
    result.exactRun =
        LongestExactRun(MakePattern(static_cast<std::size_t>(kPatternSeconds * rate)), captured);
    return result;
}

void Report(const char* library, int rate, const Result& result) {
    // Results that never got to capture have zero seconds. Otherwise 240000 frames in 2.5 s, for
    // example, show as 96000.
    const double delivered = result.seconds > 0 ? result.frames / result.seconds : 0;
    std::printf("| %-14s | %6d | %-5s | %9.0f | %8zu of %8zu | %s |\n", library, rate,
                result.opened ? "yes" : "no", delivered, result.exactRun, result.frames,
                result.note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!PulseAudioServer::Installed()) {
        std::fprintf(stderr, "pulseaudio and pulseaudio-utils are needed (make deps)\n");
        return 1;
    }
    PulseAudioServer server;
    std::string error;
    if (!server.Start({{"probe96", 96000}, {"probe192", 192000}}, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (const char* sink : {"probe96", "probe192"}) {
        // The copies can only be loaded once the server runs with its sinks, and CaptureQt looks
        // them up by this name.
        RunProgram({"pactl", "load-module", "module-remap-source",
                    std::string("master=") + sink + ".monitor",
                    std::string("source_name=") + sink + "_in"});
    }
    std::printf(
        "| Library        | Rate   | Opened at rate | Delivered /s | Frames bit-exact of captured "
        "| Notes |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (int rate : {96000, 192000}) {
        const std::string sink = rate == 96000 ? "probe96" : "probe192";
        const std::string file = server.Folder() + "/pattern.raw";
        const auto pattern = MakePattern(static_cast<std::size_t>(kPatternSeconds * rate));
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before pacat opens it. The second rate overwrites the first one's pattern.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(pattern.data()),
                   static_cast<std::streamsize>(pattern.size() * sizeof(float)));
        // One capture after the other: both play into the same sink, and two patterns at once
        // would be mixed and match nowhere.
        Report("Qt Multimedia", rate, CaptureQt(sink, rate, file));
        Report("PortAudio", rate, CapturePortAudio(sink, rate, file));
    }
    return 0;
}

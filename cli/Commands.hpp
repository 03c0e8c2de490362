#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "device/AdapterRegistry.hpp"

namespace quendal::tuning {
class TuningControl;
}  // namespace quendal::tuning

namespace quendal::dsp {
struct Panorama;
}  // namespace quendal::dsp

namespace quendal::cli {

// Exit statuses of quendalctl.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the pass went wrong: driver failures, board faults, files
inline constexpr int kExitUsage = 2;    // the command line was not understood

inline constexpr std::int64_t kMaxWordsPositions = 100000;

// What one programming pass of a freshly started program is made from; the
// defaults are the panel's designed values.
struct PassSettings {
    std::int32_t position = 6063;
    std::int32_t input = 1;         // 1..8, "In1".."In8"
    std::int32_t attenuatorDb = 0;  // 0, 10 or 20
    std::int32_t trim = 127;        // 0..255
};

struct TuneSettings : PassSettings {
    std::int32_t offset = 12;  // -20..20
    std::string adapter;
    std::optional<std::string> tracePath;
};

struct UploadSettings {
    std::string file;
    std::uint8_t target = 0;  // 0xD2 working registers or 0xD0 non-volatile memory
    std::string adapter;
    std::optional<std::string> tracePath;
};

// Sets up the program state a pass starts from: the chosen input and
// attenuator lines (without their own passes) and the words of the position.
void PreparePass(tuning::TuningControl& tuning, const PassSettings& settings);

// Checks what the command line cannot: the ranges of a pass's settings; a
// message on `err` for the first that is out of range.
bool ValidPass(const PassSettings& settings, std::ostream& err);

// The named adapter, behind a trace when asked; an exit status when it cannot be had.
int OpenAdapter(const device::AdapterRegistry& adapters, const std::string& name,
                const std::optional<std::string>& tracePath, device::OpenedAdapter& adapter,
                std::ostream& err);

// The pause after each page; the program sleeps, tests need not.
using PauseFunction = std::function<void(int milliseconds)>;
void SleepMilliseconds(int milliseconds);

enum class StreamFormat { Hex, Vcd };

// One line "position PllP PllQ PllDivider dial" for each position from..to,
// tuned one after another with the words carried along.
int WordsCommand(std::int32_t from, std::int32_t to, std::ostream& out, std::ostream& err);

// The pin states of the first programming pass after start, captured without an adapter.
std::vector<std::uint8_t> FirstPassStream(const PassSettings& settings);
int StreamCommand(const PassSettings& settings, StreamFormat format, std::ostream& out,
                  std::ostream& err);

// One programming pass through the named adapter.
int TuneCommand(const TuneSettings& settings, const device::AdapterRegistry& adapters,
                std::ostream& out, std::ostream& err);

// A configuration image into the generator: 16 pages, one pass each, with the
// progress on `err`. A file that cannot be read sends nothing.
int UploadCommand(const UploadSettings& settings, const device::AdapterRegistry& adapters,
                  std::ostream& out, std::ostream& err, const PauseFunction& pause);

// The rig-control server without a window (`serve`).
struct ServeSettings {
    std::string listen = "4532";  // [HOST:]PORT, the loopback interface without a host
    // Over the program's settings file, as written; checked where the server starts.
    std::optional<std::string> listenIdleSeconds;
    std::optional<std::string> listenPerAddress;
    std::string adapter;
    std::optional<std::string> tracePath;
    // The receiver's source: "sim", "soundcard", "settings" (the band view's, from the
    // program's settings file) or an I/Q WAV file; none: no demodulation.
    std::optional<std::string> source;
    std::optional<std::string> captureDevice;
    std::optional<int> sampleRate;
    std::optional<std::string> format;          // s16, s24, f32
    std::optional<std::string> output;          // the audio output device
    std::optional<std::string> udp;             // [HOST:]PORT for the audio over UDP
    std::optional<std::string> web;             // [HOST:]PORT for the web receiver
    std::optional<std::string> webCertificate;  // PEM files for HTTPS
    std::optional<std::string> webKey;
};
// `serve` runs the panel and needs Qt: builds without it pass none and lack the command.
using ServeFunction =
    std::function<int(const ServeSettings& settings, const device::AdapterRegistry& adapters,
                      std::ostream& out, std::ostream& err)>;

// `web-password` writes the program's settings file and needs Qt: builds without it
// pass none and lack the command.
using WebPasswordFunction = std::function<int(std::ostream& out, std::ostream& err)>;

struct SweepSettings;
// `sweep` with a live source runs on the receiver and needs Qt: builds without it
// pass none and sweep only the simulated board's band. Progress as (steps done,
// steps in all); what was measured into `panorama`; returns the exit status.
using ReceiverSweepFunction = std::function<int(
    const SweepSettings& settings, const device::AdapterRegistry& adapters, std::ostream& err,
    const std::function<void(std::size_t done, std::size_t total)>& progress,
    dsp::Panorama& panorama)>;

// The whole program: `args` without the program's name. Returns the exit status,
// 1 also when what it wrote to `out` did not get there.
int RunQuendalctl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const device::AdapterRegistry& adapters,
                  const PauseFunction& pause = SleepMilliseconds, const ServeFunction& serve = {},
                  const ReceiverSweepFunction& sweepOnReceiver = {},
                  const WebPasswordFunction& webPassword = {});

}  // namespace quendal::cli

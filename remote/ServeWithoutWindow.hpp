#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bandplan/BandPlan.hpp"
#include "device/AdapterRegistry.hpp"
#include "headless/SourceChoice.hpp"

namespace quendal::remote {

struct ServeOptions {
    std::string listen;  // [HOST:]PORT; empty for 127.0.0.1:4532
    // Over the program's settings file; none: the file's or the default.
    std::optional<std::string> listenIdleSeconds;
    std::optional<std::string> listenPerAddress;
    std::string adapter;
    std::optional<std::string> tracePath;
    std::string program;  // for messages and the version text, e.g. "quendalctl"
    std::string version;
    // The receiver's source and what overrides the program's settings file; none:
    // no demodulation.
    std::optional<headless::SourceChoice> source;
    // [HOST:]PORT for the demodulated audio over UDP (needs a source); none: not sent.
    std::optional<std::string> udp;
    // [HOST:]PORT for the web receiver (127.0.0.1 without a host); none: not served.
    std::optional<std::string> web;
    // The band plan, whose stretches in the operator's region the web pages show.
    std::vector<bandplan::BandSegment> bandPlan;
    // PEM files to serve the web receiver over HTTPS and WSS; none: plain HTTP.
    std::optional<std::string> webCertificate;
    std::optional<std::string> webKey;
};

// Exit statuses, as quendalctl's.
inline constexpr int kServeDone = headless::kExitOk;
inline constexpr int kServeFailure = headless::kExitFailure;  // no adapter trace, address, watch
// An address, limit or adapter not understood.
inline constexpr int kServeUsage = headless::kExitUsage;

// The rig-control server without a window: the panel started as the window starts it
// (start passes, limits, presets and offset from init.txt in the working folder) with the
// receiver on it, tuned only by rig-control clients within the limits of the options and the
// program's settings file (which is only read), until SIGINT or SIGTERM. With a
// source it demodulates and plays to the output device as the band view does, and
// with `udp` also sends the audio to decoders as the band view's UDP audio. Never
// writes init.txt. Prints "serving rig control on ADDRESS" on `out` once it listens
// (then "sending UDP audio to HOST:PORT", and with `web` "serving the web receiver on
// http://ADDRESS/"); failures go to `err`.
int ServeWithoutWindow(const ServeOptions& options, const device::AdapterRegistry& adapters,
                       std::ostream& out, std::ostream& err);

// The web receiver's operator password from `in` (one line; at a terminal read
// without echo, twice), stored as its salted hash in the program's settings file.
// Prints "the web receiver's operator password is set"; failures go to `err`.
int SetWebPassword(std::istream& in, std::ostream& out, std::ostream& err,
                   const std::string& program);

}  // namespace quendal::remote

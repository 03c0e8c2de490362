#pragma once

// An I/Q WAV recording as another SDR program would have made it, for tests
// that replay a recording through the receiver. Its bytes are written here,
// not by dsp::WavIqWriter: RIFF, a 16-byte 'fmt ' chunk (PCM or IEEE float, no
// 'fact'), optionally the common 164-byte 'auxi' chunk with the centre
// frequency, then 'data'.
//
// Four stations at fixed offsets from the centre, each 0.1 of full scale,
// plus a little white noise (-60 dBFS):
//   AM   -36 kHz  a 1 kHz tone, 50 % deep
//   USB  -15 kHz  suppressed carrier; a 1.5 kHz tone (a carrier 1.5 kHz above it)
//   CW    +6 kHz  an unmodulated carrier, heard at the CW pitch
//   FM   +27 kHz  narrow FM, a 1 kHz tone, 2.5 kHz deviation
// All lie within +-40 kHz, so they fit 96 kHz and 192 kHz alike.
//
//   quendal::testing::TempFolder folder;
//   const auto path = folder.path / "HDSDR_20261215_101500Z_7100kHz_RF.wav";
//   for (const ForeignStation& s : WriteForeignRecording(path, {.sampleRate = 192000})) {
//       // tune to s.offsetHz (or the dial to s.frequencyHz), listen in s.mode,
//       // expect s.toneHz (CW: the pitch).
//   }
//
// Failures to write throw std::runtime_error; a centre that does not fit the
// 'auxi' chunk throws std::invalid_argument.

#include <chrono>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DemodSignals.hpp"
#include "dsp/Demodulator.hpp"

namespace quendal::testing {

enum class ForeignFormat {
    Int16,    // 16-bit PCM
    Float32,  // 32-bit IEEE float
};

struct ForeignRecordingOptions {
    int sampleRate = 96000;  // e.g. 96000 or 192000; at least 96000 for the stations to fit
    ForeignFormat format = ForeignFormat::Int16;
    std::int64_t centreHz = 7'100'000;  // the frequency at the middle of the I/Q
    bool auxi = true;  // write centreHz in an 'auxi' chunk (else only the name can tell it)
    double seconds = 3.0;
    double noiseRms = 1e-3;  // complex white noise per sample, full scale 1
    unsigned seed = 1;       // of the noise
};

// One station of the recording and how to listen to it.
struct ForeignStation {
    dsp::DemodMode mode;       // AM, USB, CW or FM
    double offsetHz;           // where to tune, from the centre (USB: the suppressed carrier)
    std::int64_t frequencyHz;  // centreHz + offsetHz: the dial
    double toneHz;             // the tone heard: AM and FM 1000, USB 1500, CW 0 (the CW pitch)
};

// The stations, where they are for a recording centred on `centreHz`.
inline std::vector<ForeignStation> ForeignStations(std::int64_t centreHz) {
    const auto at = [centreHz](dsp::DemodMode mode, double offsetHz, double toneHz) {
        return ForeignStation{mode, offsetHz, centreHz + static_cast<std::int64_t>(offsetHz),
                              toneHz};
    };
    return {at(dsp::DemodMode::AM, -36000, 1000), at(dsp::DemodMode::USB, -15000, 1500),
            at(dsp::DemodMode::CW, 6000, 0), at(dsp::DemodMode::FM, 27000, 1000)};
}

namespace foreign_detail {

inline void Put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

inline void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// A moment as the 'auxi' chunk keeps it (Windows' SYSTEMTIME).
inline void PutTime(std::string& out, std::chrono::sys_time<std::chrono::milliseconds> when) {
    using namespace std::chrono;
    const auto day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss time{when - day};
    Put16(out, static_cast<std::uint32_t>(static_cast<int>(date.year())));
    Put16(out, static_cast<unsigned>(date.month()));
    Put16(out, weekday{day}.c_encoding());
    Put16(out, static_cast<unsigned>(date.day()));
    Put16(out, static_cast<std::uint32_t>(time.hours().count()));
    Put16(out, static_cast<std::uint32_t>(time.minutes().count()));
    Put16(out, static_cast<std::uint32_t>(time.seconds().count()));
    Put16(out, static_cast<std::uint32_t>(time.subseconds().count()));
}

inline void PutChunkHeader(std::string& out, const char* id, std::uint32_t size) {
    out.append(id, 4);
    Put32(out, size);
}

}  // namespace foreign_detail

// Writes the recording to `path` (replacing a file there) and returns its stations.
inline std::vector<ForeignStation> WriteForeignRecording(
    const std::filesystem::path& path, const ForeignRecordingOptions& options = {}) {
    using namespace foreign_detail;
    if (options.auxi && (options.centreHz < 0 || options.centreHz > 0xFFFFFFFFLL)) {
        throw std::invalid_argument(
            "WriteForeignRecording: the auxi chunk holds 0 to 4294967295 Hz");
    }
    if (options.sampleRate <= 0 || !(options.seconds > 0)) {
        throw std::invalid_argument("WriteForeignRecording: a positive rate and length, please");
    }
    const std::vector<ForeignStation> stations = ForeignStations(options.centreHz);
    std::vector<Station> stationSignals;
    for (const ForeignStation& s : stations) {
        Station signal;
        signal.amplitude = 0.1;
        signal.offsetHz = s.offsetHz;
        switch (s.mode) {
            case dsp::DemodMode::AM:
                signal.kind = Station::Kind::Am;
                signal.toneHz = 1000;
                signal.depth = 0.5;
                break;
            case dsp::DemodMode::FM:
                signal.kind = Station::Kind::Fm;
                signal.toneHz = 1000;
                signal.deviationHz = 2500;
                break;
            case dsp::DemodMode::USB:  // one tone: a carrier that far above
                signal.offsetHz += s.toneHz;
                break;
            default:  // CW: the carrier itself
                break;
        }
        stationSignals.push_back(signal);
    }
    const auto frames =
        static_cast<std::size_t>(std::llround(options.seconds * options.sampleRate));
    const std::vector<dsp::Sample> iq =
        Render(stationSignals, options.sampleRate, frames, options.noiseRms, options.seed);

    const bool pcm = options.format == ForeignFormat::Int16;
    const std::uint32_t bytesPerValue = pcm ? 2 : 4;
    const auto dataBytes = static_cast<std::uint32_t>(frames * 2 * bytesPerValue);
    const std::uint32_t auxiBytes = options.auxi ? 8 + 164 : 0;
    std::string bytes;
    bytes.reserve(44 + auxiBytes + dataBytes);
    bytes += "RIFF";
    Put32(bytes, 4 + (8 + 16) + auxiBytes + 8 + dataBytes);
    bytes += "WAVE";
    PutChunkHeader(bytes, "fmt ", 16);
    Put16(bytes, pcm ? 1 : 3);
    Put16(bytes, 2);
    Put32(bytes, static_cast<std::uint32_t>(options.sampleRate));
    Put32(bytes, static_cast<std::uint32_t>(options.sampleRate) * 2 * bytesPerValue);
    Put16(bytes, 2 * bytesPerValue);
    Put16(bytes, 8 * bytesPerValue);
    if (options.auxi) {
        PutChunkHeader(bytes, "auxi", 164);
        // Started 2026-12-15 10:15:00 UTC, stopped that plus the length later.
        using namespace std::chrono;
        const sys_time<milliseconds> start =
            sys_days{year{2026} / 12 / 15} + hours{10} + minutes{15};
        PutTime(bytes, start);
        PutTime(bytes, start + milliseconds{std::llround(options.seconds * 1000)});
        Put32(bytes, static_cast<std::uint32_t>(options.centreHz));
        Put32(bytes, static_cast<std::uint32_t>(options.sampleRate));
        bytes.append(164 - 40, '\0');  // IF 0, bandwidth, DC offset, unused, next file
    }
    PutChunkHeader(bytes, "data", dataBytes);
    for (const dsp::Sample s : iq) {
        for (const float value : {s.real(), s.imag()}) {
            if (pcm) {
                const long scaled = std::lround(std::fmax(-1.0, std::fmin(1.0, value)) * 32767.0);
                Put16(bytes, static_cast<std::uint32_t>(scaled) & 0xFFFF);
            } else {
                std::uint32_t bits = 0;
                static_assert(sizeof bits == sizeof value);
                std::memcpy(&bits, &value, sizeof bits);
                Put32(bytes, bits);
            }
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("WriteForeignRecording: cannot write " + path.string());
    }
    return stations;
}

}  // namespace quendal::testing

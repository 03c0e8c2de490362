// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A CW recording of our own, as an operator would make one of a calling
// station: an I/Q WAV file (16-bit) with the same text keyed several times,
// each after a long pause, in white noise; and multimon-ng's Morse decoder
// on demodulated audio (48 kHz, 16-bit mono), through sox to the 22050 Hz it
// takes.
//
//   const CwRecordingOptions options;
//   const std::uint64_t frames = WriteCwRecording(folder / "cw.wav", options);
//   // ... demodulate in CW at options.offsetHz into `audio` ...
//   const std::string text = DecodeMorse(audio, folder);
//   // text holds options.text once per transmission, when all went well.
//
// Failures to write throw std::runtime_error.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "dsp/SyntheticBand.hpp"
#include "dsp/WavIq.hpp"

namespace quendal::testing {

struct CwRecordingOptions {
    int sampleRate = 48000;
    double offsetHz = 3000.0;  // the carrier, from the recording's centre
    double toneDbfs = -30.0;   // the carrier's amplitude
    double noiseDbfsPerHz = -125.0;
    double wordsPerMinute = 20.0;
    std::string text = "CQ CQ DE QUENDAL TEST 73";
    double pauseSeconds = 7.0;  // before each transmission
    int transmissions = 2;
    double tailSeconds = 1.0;  // after the last
};

// How many times `text` stands in `decoded`, each whole.
inline int Occurrences(const std::string& decoded, const std::string& text) {
    int count = 0;
    for (std::size_t at = decoded.find(text); at != std::string::npos;
         at = decoded.find(text, at + text.size())) {
        ++count;
    }
    return count;
}

// Writes the recording (centre 7 MHz) and returns its frames.
inline std::uint64_t WriteCwRecording(const std::filesystem::path& path,
                                      const CwRecordingOptions& options) {
    const double rate = options.sampleRate;
    const auto unit = static_cast<std::size_t>(std::lround(1.2 / options.wordsPerMinute * rate));
    std::vector<float> keying;
    const auto pause = [&](double seconds) {
        keying.insert(keying.end(), static_cast<std::size_t>(seconds * rate), 0.0f);
    };
    for (int transmission = 0; transmission < options.transmissions; ++transmission) {
        pause(options.pauseSeconds);
        for (const std::uint8_t on : dsp::MorseKeying(options.text)) {
            keying.insert(keying.end(), unit, on != 0 ? 1.0f : 0.0f);
        }
    }
    pause(options.tailSeconds);

    dsp::WavIqWriter writer;
    std::string error;
    if (!writer.Open(path, options.sampleRate, dsp::SampleFormat::Int16, error, 7'000'000)) {
        throw std::runtime_error(error);
    }
    // Keying edges of 5 ms, as a transmitter shapes them, so that no click
    // spreads over the band.
    const double edgeStep = 1.0 / (0.005 * rate);
    const double amplitude = std::pow(10.0, options.toneDbfs / 20.0);
    const double noiseRms = std::pow(10.0, options.noiseDbfsPerHz / 20.0) * std::sqrt(rate);
    std::mt19937 random(27);
    std::normal_distribution<double> gauss(0.0, noiseRms / std::numbers::sqrt2);
    std::vector<dsp::Sample> block;
    double envelope = 0.0;
    for (std::size_t n = 0; n < keying.size(); ++n) {
        envelope = keying[n] > envelope ? std::min(1.0, envelope + edgeStep)
                                        : std::max(0.0, envelope - edgeStep);
        const double shaped = 0.5 - 0.5 * std::cos(std::numbers::pi * envelope);
        const double phase = 2.0 * std::numbers::pi *
                             std::fmod(options.offsetHz * static_cast<double>(n) / rate, 1.0);
        block.emplace_back(
            static_cast<float>(amplitude * shaped * std::cos(phase) + gauss(random)),
            static_cast<float>(amplitude * shaped * std::sin(phase) + gauss(random)));
        if (block.size() == 4096 || n + 1 == keying.size()) {
            if (!writer.Write(block.data(), block.size(), error)) {
                throw std::runtime_error(error);
            }
            block.clear();
        }
    }
    if (!writer.Close(error)) {
        throw std::runtime_error(error);
    }
    return keying.size();
}

inline bool MorseDecoderInstalled() {
    return !QStandardPaths::findExecutable(QStringLiteral("multimon-ng")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty();
}

// What multimon-ng reads in 48 kHz 16-bit mono audio; the reason when sox fails.
inline std::string DecodeMorse(const std::vector<std::int16_t>& audio,
                               const std::filesystem::path& folder) {
    const std::filesystem::path raw = folder / "decoder-48000.raw";
    const std::filesystem::path resampled = folder / "decoder-22050.raw";
    {
        std::ofstream file(raw, std::ios::binary);
        for (const std::int16_t sample : audio) {
            const char bytes[2] = {static_cast<char>(sample & 0xFF),
                                   static_cast<char>((sample >> 8) & 0xFF)};
            file.write(bytes, 2);
        }
    }
    const QStringList raw16{QStringLiteral("-t"),     QStringLiteral("raw"), QStringLiteral("-e"),
                            QStringLiteral("signed"), QStringLiteral("-b"),  QStringLiteral("16"),
                            QStringLiteral("-c"),     QStringLiteral("1")};
    QProcess sox;
    sox.start(QStringLiteral("sox"), raw16 +
                                         QStringList{QStringLiteral("-r"), QStringLiteral("48000"),
                                                     QString::fromStdString(raw.string())} +
                                         raw16 +
                                         QStringList{QStringLiteral("-r"), QStringLiteral("22050"),
                                                     QString::fromStdString(resampled.string())});
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0) {
        return "sox failed: " + sox.readAllStandardError().toStdString();
    }
    QProcess decoder;
    decoder.start(
        QStringLiteral("multimon-ng"),
        {QStringLiteral("-q"), QStringLiteral("-a"), QStringLiteral("MORSE_CW"),
         QStringLiteral("-t"), QStringLiteral("raw"), QString::fromStdString(resampled.string())});
    decoder.waitForFinished(60000);
    return decoder.readAllStandardOutput().toStdString();
}

}  // namespace quendal::testing

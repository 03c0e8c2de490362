#pragma once

// Synthetic I/Q signals and spectral measurements for the demodulator's tests
// and benchmarks.

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "dsp/Channelizer.hpp"
#include "dsp/Demodulator.hpp"

namespace quendal::testing {

using dsp::Sample;

// One station as complex baseband relative to the I/Q centre.
struct Station {
    enum class Kind { Carrier, Am, Fm } kind = Kind::Carrier;
    double offsetHz = 0;     // carrier frequency relative to the centre
    double amplitude = 0.1;  // carrier amplitude (full scale 1)
    double toneHz = 1000;    // modulating tone
    double depth = 0.5;      // AM modulation depth
    double deviationHz = 2500;
};

// Renders the stations plus complex white noise of the given RMS per sample.
inline std::vector<Sample> Render(const std::vector<Station>& stations, double rate,
                                  std::size_t count, double noiseRms = 0.0, unsigned seed = 1) {
    std::vector<Sample> iq(count);
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, noiseRms / std::numbers::sqrt2);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / rate;
        std::complex<double> sum = noiseRms > 0 ? std::complex<double>(gauss(random), gauss(random))
                                                : std::complex<double>();
        for (const Station& s : stations) {
            const double tone = 2.0 * std::numbers::pi * s.toneHz * t;
            double phase = 2.0 * std::numbers::pi * std::fmod(s.offsetHz * t, 1.0);
            double amplitude = s.amplitude;
            if (s.kind == Station::Kind::Am) {
                amplitude *= 1.0 + s.depth * std::cos(tone);
            } else if (s.kind == Station::Kind::Fm) {
                phase += s.deviationHz / s.toneHz * std::sin(tone);
            }
            sum += std::polar(amplitude, phase);
        }
        iq[n] = Sample(static_cast<float>(sum.real()), static_cast<float>(sum.imag()));
    }
    return iq;
}

// A tone `toneHz` above the centre at amplitude 0.5 from `start` seconds on,
// silence before, `seconds` long in all: what a latency is measured with.
inline std::vector<Sample> ToneBurst(double rate, double start, double seconds, double toneHz) {
    std::vector<Sample> iq(static_cast<std::size_t>(rate * seconds));
    const auto first = static_cast<std::size_t>(rate * start);
    for (std::size_t n = first; n < iq.size(); ++n) {
        const double phase =
            2.0 * std::numbers::pi * toneHz * static_cast<double>(n - first) / rate;
        iq[n] = std::polar(0.5f, static_cast<float>(phase));
    }
    return iq;
}

// The first sample at half a burst's amplitude through the chain (volume 1,
// no AGC), whichever sign; the audio's size if there is none.
inline std::size_t BurstOnset(std::span<const float> audio) {
    return static_cast<std::size_t>(
        std::find_if(audio.begin(), audio.end(), [](float x) { return std::fabs(x) >= 0.25f; }) -
        audio.begin());
}

// Runs the input through the demodulator in blocks of `block` samples.
inline std::vector<float> Demodulate(dsp::Demodulator& demodulator, const std::vector<Sample>& iq,
                                     std::size_t block = 4096) {
    std::vector<float> audio(demodulator.MaxOutput(iq.size()) + 16);
    std::vector<float> out(demodulator.MaxOutput(block));
    std::size_t total = 0;
    for (std::size_t at = 0; at < iq.size(); at += block) {
        const std::size_t count = std::min(block, iq.size() - at);
        const std::size_t written = demodulator.Process({&iq[at], count}, out);
        std::copy_n(out.begin(), written, audio.begin() + static_cast<std::ptrdiff_t>(total));
        total += written;
    }
    audio.resize(total);
    return audio;
}

// A channel for `rate` with the settings applied, as an owner hands it over.
inline std::unique_ptr<dsp::Channel> MakeChannel(double rate, const dsp::DemodSettings& settings,
                                                 std::size_t block = 4096) {
    auto channel = std::make_unique<dsp::Channel>(rate, 48000, block);
    channel->Apply(settings);
    return channel;
}

// Runs the input through the channelizer in blocks of `block` samples; the
// audio of each of `channelSlots`, in that order.
inline std::vector<std::vector<float>> Listen(dsp::Channelizer& channelizer,
                                              const std::vector<Sample>& iq,
                                              const std::vector<std::size_t>& channelSlots,
                                              std::size_t block = 4096) {
    std::vector<std::vector<float>> audio(channelSlots.size());
    for (std::size_t at = 0; at < iq.size(); at += block) {
        const std::size_t count = std::min(block, iq.size() - at);
        channelizer.Process({&iq[at], count});
        for (std::size_t i = 0; i < channelSlots.size(); ++i) {
            const std::span<const float> made = channelizer.At(channelSlots[i])->Audio();
            audio[i].insert(audio[i].end(), made.begin(), made.end());
        }
    }
    return audio;
}

// Power spectrum (Blackman-Harris window, one bin per rate/size Hz) of
// `audio` from sample `from` on, `size` samples long.
class Spectrum {
public:
    Spectrum(const std::vector<float>& audio, std::size_t from, std::size_t size, double rate)
        : binHz_(rate / static_cast<double>(size)), power_(size / 2 + 1) {
        std::vector<float> windowed(size);
        for (std::size_t n = 0; n < size; ++n) {
            const double x =
                2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(size);
            const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) -
                             0.01168 * std::cos(3 * x);
            windowed[n] = static_cast<float>(audio.at(from + n) * w);
        }
        std::vector<fftwf_complex> bins(size / 2 + 1);
        fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(size), windowed.data(),
                                                bins.data(), FFTW_ESTIMATE);
        fftwf_execute(plan);
        fftwf_destroy_plan(plan);
        for (std::size_t k = 0; k < power_.size(); ++k) {
            power_[k] = static_cast<double>(bins[k][0]) * bins[k][0] +
                        static_cast<double>(bins[k][1]) * bins[k][1];
        }
    }

    // Power of a tone: its bin and the window's main lobe around it.
    double ToneDb(double hz) const { return 10.0 * std::log10(Band(hz) + 1e-30); }

    // The tone against everything else in the spectrum, DC included.
    double ToneOverRestDb(double hz) const {
        double total = 0;
        for (double p : power_) {
            total += p;
        }
        const double tone = Band(hz);
        return 10.0 * std::log10(tone / std::max(total - tone, 1e-30));
    }

    // Frequency of the strongest bin, refined by a parabola through the
    // logarithms of it and its neighbours.
    double PeakHz() const {
        const auto peak = static_cast<std::size_t>(
            std::max_element(power_.begin() + 1, power_.end() - 1) - power_.begin());
        const double a = std::log(power_[peak - 1] + 1e-30);
        const double b = std::log(power_[peak] + 1e-30);
        const double c = std::log(power_[peak + 1] + 1e-30);
        const double shift = (a - c) / (2.0 * (a - 2.0 * b + c));
        return (static_cast<double>(peak) + shift) * binHz_;
    }

private:
    static constexpr std::size_t kMainLobeBins = 5;

    double Band(double hz) const {
        const auto centre = static_cast<std::size_t>(std::lround(hz / binHz_));
        double sum = 0;
        for (std::size_t k = centre > kMainLobeBins ? centre - kMainLobeBins : 0;
             k <= centre + kMainLobeBins && k < power_.size(); ++k) {
            sum += power_[k];
        }
        return sum;
    }

    double binHz_;
    std::vector<double> power_;
};

// Where a USB carrier at `carrierHz` comes out of the demodulator, with the
// I/Q centred on `centreHz` and the channel `channelOffsetHz` from the centre.
inline double UsbToneHz(double carrierHz, double centreHz, double channelOffsetHz) {
    constexpr double kRate = 96000;
    Station carrier;
    carrier.offsetHz = carrierHz - centreHz;
    const std::vector<Sample> iq = Render({carrier}, kRate, 2 * 96000);
    dsp::Demodulator demodulator(kRate);
    demodulator.Apply({.mode = dsp::DemodMode::USB,
                       .filterWidthHz = 2700,
                       .agc = dsp::AgcMode::Off,
                       .volume = 1.0F,
                       .channelOffsetHz = channelOffsetHz});
    const std::vector<float> audio = Demodulate(demodulator, iq);
    return Spectrum(audio, 24000, 65536, 48000).PeakHz();
}

}  // namespace quendal::testing

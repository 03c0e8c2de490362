// The demodulator on the simulated board's band: the default stations as
// SyntheticBand renders them, each tuned the way a click on the band view
// tunes it (dial to the whole kHz, the panel's 12 kHz offset, the rest as
// fine tuning).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DemodSignals.hpp"
#include "dsp/Demodulator.hpp"
#include "dsp/SyntheticBand.hpp"

namespace quendal::dsp {
namespace {

constexpr double kOutputRate = 48000;
constexpr double kPanelOffsetKHz = 12;  // the panel's default: dial = tuned + 12 kHz

// The default station of this kind nearest the start-up tuning.
Station FindStation(Emission emission, double toneHz) {
    const std::vector<Station> stations = DefaultStations();
    const Station* best = nullptr;
    for (const Station& s : stations) {
        const bool steady = emission != Emission::Cw || s.morseText.empty();
        if (s.emission == emission && s.programme == Programme::Tone && steady &&
            (toneHz == 0 || s.toneHz == toneHz) &&
            (best == nullptr ||
             std::fabs(s.frequencyHz - SyntheticBand::kDefaultTunedKilohertz * 1000.0) <
                 std::fabs(best->frequencyHz - SyntheticBand::kDefaultTunedKilohertz * 1000.0))) {
            best = &s;
        }
    }
    if (best == nullptr) {
        throw std::runtime_error("no such default station");
    }
    return *best;
}

// Clicks on `clickedHz`, tunes the band as the panel would and listens to
// 1.5 s of it; the spectrum of the last second.
testing::Spectrum ListenToBand(double rate, double clickedHz, DemodSettings settings) {
    const double tunedKHz = std::round(clickedHz / 1000.0) - kPanelOffsetKHz;
    SyntheticBand band(rate);
    band.SetTunedKilohertz(tunedKHz);
    std::vector<Sample> iq(static_cast<std::size_t>(rate * 1.5));
    band.Render(iq.data(), iq.size());

    Demodulator demodulator(rate, kOutputRate);
    settings.channelOffsetHz = clickedHz - tunedKHz * 1000.0;
    settings.volume = 1.0f;
    demodulator.Apply(settings);
    return testing::Spectrum(testing::Demodulate(demodulator, iq), 24000, 48000, kOutputRate);
}

class DemodOnTheBand : public ::testing::TestWithParam<double> {};

TEST_P(DemodOnTheBand, AmStationWithA1kHzToneGivesA1kHzTone30dBAboveTheRest) {
    const Station station = FindStation(Emission::Am, 1000);
    const testing::Spectrum spectrum =
        ListenToBand(GetParam(), station.frequencyHz, {.mode = DemodMode::AM});
    EXPECT_NEAR(spectrum.PeakHz(), 1000.0, 0.5) << station.name;
    EXPECT_GE(spectrum.ToneOverRestDb(1000.0), 30.0) << station.name;
}

TEST_P(DemodOnTheBand, UsbToneComesOutAt1500HzAndIs40dBDownInLsb) {
    const Station station = FindStation(Emission::Usb, 1500);
    const DemodSettings usb{.mode = DemodMode::USB, .agc = AgcMode::Off};
    DemodSettings lsb = usb;
    lsb.mode = DemodMode::LSB;
    const testing::Spectrum upper = ListenToBand(GetParam(), station.frequencyHz, usb);
    const testing::Spectrum lower = ListenToBand(GetParam(), station.frequencyHz, lsb);
    EXPECT_NEAR(upper.PeakHz(), 1500.0, 0.5) << station.name;
    EXPECT_LE(lower.ToneDb(1500.0), upper.ToneDb(1500.0) - 40.0) << station.name;
}

TEST_P(DemodOnTheBand, SteadyCarrierInCwComesOutAtThePitch) {
    const Station station = FindStation(Emission::Carrier, 0);
    const testing::Spectrum spectrum = ListenToBand(GetParam(), station.frequencyHz,
                                                    {.mode = DemodMode::CW, .filterWidthHz = 500});
    EXPECT_NEAR(spectrum.PeakHz(), 700.0, 0.5) << station.name;
    EXPECT_GE(spectrum.ToneOverRestDb(700.0), 30.0) << station.name;
}

TEST_P(DemodOnTheBand, NfmStationWithA1kHzToneComesOutAt1kHz) {
    const Station station = FindStation(Emission::Nfm, 1000);
    const testing::Spectrum spectrum =
        ListenToBand(GetParam(), station.frequencyHz, {.mode = DemodMode::FM});
    EXPECT_NEAR(spectrum.PeakHz(), 1000.0, 0.5) << station.name;
    EXPECT_GE(spectrum.ToneOverRestDb(1000.0), 30.0) << station.name;
}

INSTANTIATE_TEST_SUITE_P(InputRates, DemodOnTheBand, ::testing::Values(48000.0, 96000.0, 192000.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return std::to_string(static_cast<int>(info.param / 1000)) + "kHz";
                         });

}  // namespace
}  // namespace quendal::dsp

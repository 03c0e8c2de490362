// The signal meter: the passband power in dBFS as the demodulator reports it,
// and the conversions to dBm, S-units and rig control's STRENGTH.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DemodSignals.hpp"
#include "ReceiverToolsTesting.hpp"
#include "dsp/Demodulator.hpp"
#include "dsp/SignalMeter.hpp"
#include "dsp/SyntheticBand.hpp"

namespace quendal::dsp {
namespace {

using testing::Measured;

// Each mode's own kind of station, its level that of its carrier (for SSB
// the tone, i.e. the peak envelope), placed where the mode listens.
std::vector<Sample> StationFor(DemodMode mode, double rate, double channelHz, double levelDbfs,
                               std::size_t count) {
    const double amplitude = std::pow(10.0, levelDbfs / 20.0);
    testing::Station s;
    s.amplitude = amplitude;
    s.offsetHz = channelHz;
    switch (mode) {
        case DemodMode::AM:
            s.kind = testing::Station::Kind::Am;
            s.depth = 0.3;  // sidebands 0.2 dB over the carrier
            break;
        case DemodMode::USB:
            s.offsetHz = channelHz + 1000;
            break;
        case DemodMode::LSB:
            s.offsetHz = channelHz - 1000;
            break;
        case DemodMode::CW:
            break;
        case DemodMode::FM:
            s.kind = testing::Station::Kind::Fm;
            s.deviationHz = 2500;
            break;
    }
    // Noise 50 dB under the weakest station in the widest filter.
    return testing::Render({s}, rate, count, 1e-5);
}

double ReadMeter(Demodulator& demodulator, const std::vector<Sample>& iq) {
    testing::Demodulate(demodulator, iq, 2048);
    return demodulator.PassbandPowerDbfs();
}

struct MeterRate {
    double rate;
    double channelHz;
};

class MeterAtRate : public ::testing::TestWithParam<MeterRate> {};

// A station of known level reads within 1 dB of it, in every mode, with
// every filter width, strong or weak.
TEST_P(MeterAtRate, StationReadsItsLevelInEveryModeAndWidth) {
    const MeterRate c = GetParam();
    double worst = 0.0;
    for (DemodMode mode :
         {DemodMode::AM, DemodMode::USB, DemodMode::LSB, DemodMode::CW, DemodMode::FM}) {
        for (double level : {-20.0, -70.0}) {
            const std::vector<Sample> iq = StationFor(mode, c.rate, c.channelHz, level,
                                                      static_cast<std::size_t>(c.rate * 0.6));
            for (double width : FilterWidths(mode)) {
                Demodulator demodulator(c.rate);
                demodulator.Apply(
                    {.mode = mode, .filterWidthHz = width, .channelOffsetHz = c.channelHz});
                const double reading = ReadMeter(demodulator, iq);
                EXPECT_NEAR(reading, level, 1.0)
                    << ModeName(mode) << " " << width << " Hz at " << level << " dBFS";
                worst = std::max(worst, std::fabs(reading - level));
            }
        }
    }
    Measured("worst meter error at " + std::to_string(static_cast<int>(c.rate)) + " Hz", worst);
}

// Noise reads its density plus the filter's noise bandwidth, which is about
// the filter's width: the meter's noise floor moves with the width.
TEST_P(MeterAtRate, NoiseReadsItsDensityTimesTheNoiseBandwidth) {
    const MeterRate c = GetParam();
    constexpr double kRms = 0.01;
    const double densityDbfsPerHz = 20.0 * std::log10(kRms) - 10.0 * std::log10(c.rate);
    const std::vector<Sample> iq =
        testing::Render({}, c.rate, static_cast<std::size_t>(c.rate * 2.0), kRms, 3);
    for (DemodMode mode : {DemodMode::AM, DemodMode::USB, DemodMode::CW, DemodMode::FM}) {
        for (double width : FilterWidths(mode)) {
            Demodulator demodulator(c.rate, 48000, 1024);
            demodulator.Apply(
                {.mode = mode, .filterWidthHz = width, .channelOffsetHz = c.channelHz});
            // Narrow CW filters have the widest transitions for their width.
            EXPECT_NEAR(demodulator.NoiseBandwidthHz(), width, 0.12 * width) << ModeName(mode);
            // The average of the readings over the last 1.5 s.
            std::vector<float> out(demodulator.MaxOutput(1024));
            double sum = 0.0;
            std::size_t readings = 0;
            for (std::size_t at = 0; at + 1024 <= iq.size(); at += 1024) {
                demodulator.Process({&iq[at], 1024}, out);
                if (at > iq.size() / 4) {
                    sum += std::pow(10.0, demodulator.PassbandPowerDbfs() / 10.0);
                    ++readings;
                }
            }
            const double reading = 10.0 * std::log10(sum / static_cast<double>(readings));
            // Noise measured over a bandwidth B for a time T scatters by
            // 1/sqrt(BT) of its power: allow 3.5 times that (1.3 dB for CW
            // 100 Hz, 0.3 dB for the wide filters).
            const double seconds = 1.5;
            const double tolerance =
                std::max(0.3, 3.5 * 4.343 / std::sqrt(demodulator.NoiseBandwidthHz() * seconds));
            EXPECT_NEAR(NoiseDensityDbfsPerHz(reading, demodulator.NoiseBandwidthHz()),
                        densityDbfsPerHz, tolerance)
                << ModeName(mode) << " " << width << " Hz";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(InputRates, MeterAtRate,
                         ::testing::Values(MeterRate{48000, 7000}, MeterRate{96000, -30337},
                                           MeterRate{192000, 60250}),
                         [](const ::testing::TestParamInfo<MeterRate>& info) {
                             return std::to_string(static_cast<int>(info.param.rate / 1000)) +
                                    "kHz";
                         });

// The simulated band: the test carrier (-40 dBFS) and the USB tone (-42
// dBFS), clicked as on the band view, read their levels.
TEST(SignalMeter, StationsOfTheSimulatedBandReadTheirLevels) {
    for (double rate : {48000.0, 96000.0, 192000.0}) {
        for (const auto& [name, mode] :
             {std::pair{"Test carrier", DemodMode::CW}, std::pair{"USB tone", DemodMode::USB},
              std::pair{"Test carrier", DemodMode::AM}}) {
            const std::vector<Station> stations = DefaultStations();
            const auto station = std::find_if(stations.begin(), stations.end(),
                                              [&](const Station& s) { return s.name == name; });
            ASSERT_NE(station, stations.end());
            SyntheticBand band(rate);
            band.SetTunedKilohertz(station->frequencyHz / 1000.0 - 12.0);
            std::vector<Sample> iq(static_cast<std::size_t>(rate * 0.5));
            band.Render(iq.data(), iq.size());
            Demodulator demodulator(rate);
            demodulator.Apply({.mode = mode, .channelOffsetHz = 12000});
            EXPECT_NEAR(ReadMeter(demodulator, iq), station->levelDbfs, 1.0)
                << name << " in " << ModeName(mode) << " at " << rate;
        }
    }
}

// The attenuator lowers the station by 10 or 20 dB; given its dB, the
// reading in dBm stays where it was (within 1 dB), and so does the S-meter.
TEST(SignalMeter, AttenuatorCompensationKeepsTheReading) {
    constexpr double kRate = 96000;
    auto reading = [&](double attenuationDb) {
        std::vector<Station> stations = DefaultStations();
        for (Station& s : stations) {
            s.levelDbfs -= static_cast<float>(attenuationDb);
        }
        SyntheticBand band(kRate, stations);
        std::vector<Sample> iq(static_cast<std::size_t>(kRate * 0.5));
        band.Render(iq.data(), iq.size());
        // "Radio Quendal", AM at 6075 kHz, with the start-up tuning.
        Demodulator demodulator(kRate);
        demodulator.Apply({.mode = DemodMode::AM, .channelOffsetHz = 12000});
        return ReadMeter(demodulator, iq);
    };
    // Calibrated so that the station reads S9+20 without the attenuator.
    const double plain = reading(0.0);
    const double calibration = CalibrationOffsetDb(plain, -53.0);
    EXPECT_DOUBLE_EQ(DbfsToDbm(plain, calibration), -53.0);
    for (double attenuator : {10.0, 20.0}) {
        const double raw = reading(attenuator);
        EXPECT_NEAR(raw, plain - attenuator, 1.0);
        const double dBm = DbfsToDbm(raw, calibration, attenuator);
        EXPECT_NEAR(dBm, -53.0, 1.0) << attenuator << " dB in";
        EXPECT_EQ(SUnitText(dBm), "S9+20");
        Measured("reading change with " + std::to_string(static_cast<int>(attenuator)) +
                     " dB attenuator, compensated",
                 dBm + 53.0);
    }
}

TEST(SignalLevels, DbmToSUnitsAndStrength) {
    struct Case {
        double dBm;
        const char* text;
        int strength;
    };
    for (const Case& c : {Case{-73.0, "S9", 0}, Case{-72.6, "S9", 0}, Case{-72.0, "S9+1", 1},
                          Case{-63.0, "S9+10", 10}, Case{-53.0, "S9+20", 20},
                          Case{-13.0, "S9+60", 60}, Case{-76.0, "S9", -3},  // half a unit rounds up
                          Case{-77.0, "S8", -4}, Case{-79.0, "S8", -6}, Case{-97.0, "S5", -24},
                          Case{-100.0, "S5", -27}, Case{-101.0, "S4", -28}, Case{-121.0, "S1", -48},
                          Case{-127.0, "S0", -54}, Case{-140.0, "S0", -67},
                          Case{-300.0, "S0", -227}, Case{std::nan(""), "S0", -999},
                          Case{-HUGE_VAL, "S0", -999}, Case{HUGE_VAL, "S9+999", 999}}) {
        SCOPED_TRACE(c.dBm);
        EXPECT_EQ(SUnitText(c.dBm), c.text);
        EXPECT_EQ(DbOverS9(c.dBm), c.strength);
    }
    // Above 30 MHz S9 is -93 dBm.
    EXPECT_EQ(S9Dbm(14.2e6), -73.0);
    EXPECT_EQ(S9Dbm(29.999e6), -73.0);
    EXPECT_EQ(S9Dbm(30e6), -93.0);
    EXPECT_EQ(SUnitText(-93.0, S9Dbm(145e6)), "S9");
    EXPECT_EQ(SUnitText(-83.0, S9Dbm(145e6)), "S9+10");
    EXPECT_EQ(DbOverS9(-99.0, S9Dbm(145e6)), -6);
}

TEST(SignalLevels, DbfsToDbmWithCalibrationAndAttenuator) {
    struct Case {
        double dbfs;
        double calibration;
        double attenuator;
        double dBm;
    };
    for (const Case& c : {Case{-40, -33, 0, -73}, Case{-50, -33, 10, -73}, Case{-60, -33, 20, -73},
                          Case{0, 0, 0, 0}, Case{-100, -20.5, 10, -110.5}}) {
        EXPECT_DOUBLE_EQ(DbfsToDbm(c.dbfs, c.calibration, c.attenuator), c.dBm);
        // The calibration helper inverts it.
        EXPECT_DOUBLE_EQ(CalibrationOffsetDb(c.dbfs, c.dBm, c.attenuator), c.calibration);
    }
}

TEST(SignalMeter, ClassAveragesAndFloors) {
    SignalMeter meter(24000.0);
    EXPECT_EQ(meter.PowerDbfs(), kMeterFloorDbfs);
    std::vector<Sample> tone(2400, Sample(0.1f, 0.0f));
    meter.Process(tone.data(), tone.size());
    EXPECT_NEAR(meter.PowerDbfs(), -20.0, 1e-6);  // the first block sets it
    // A step down by 20 dB: after one time constant (100 ms) the power has
    // gone 63% of the way.
    std::vector<Sample> weaker(2400, Sample(0.01f, 0.0f));
    meter.Process(weaker.data(), weaker.size());
    EXPECT_NEAR(meter.Power(), 0.01 * std::exp(-1.0) + 1e-4 * (1.0 - std::exp(-1.0)), 1e-5);
    std::vector<Sample> silence(240000);
    meter.Process(silence.data(), silence.size());
    EXPECT_EQ(meter.PowerDbfs(), kMeterFloorDbfs);
}

TEST(SignalMeter, PeakHoldRisesAtOnceHoldsThenDecays) {
    PeakHold hold(1.0, 10.0);
    EXPECT_EQ(hold.Update(-50.0, 0.1), -50.0);
    EXPECT_EQ(hold.Update(-60.0, 0.5), -50.0);          // held
    EXPECT_EQ(hold.Update(-60.0, 0.5), -50.0);          // 1.0 s: still held
    EXPECT_NEAR(hold.Update(-60.0, 0.5), -55.0, 1e-9);  // 0.5 s of 10 dB/s
    EXPECT_NEAR(hold.Update(-60.0, 1.0), -60.0, 1e-9);  // down to the reading
    EXPECT_EQ(hold.Update(-30.0, 0.1), -30.0);
    EXPECT_EQ(hold.Update(std::nan(""), 0.1), -30.0);
}

}  // namespace
}  // namespace quendal::dsp

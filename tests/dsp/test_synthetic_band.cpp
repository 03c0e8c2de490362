/*
 * Renders a simulated radio band and measures the samples, some through spectra and some one by
 * one. A station appears at its radio frequency minus the tuned one, so tests choose the tuning,
 * switch the noise off where they need exact values, and then render. The band carries its carrier
 * phase and Morse keying on from one Render call to the next, so a recording can be made in
 * blocks. Carrier builds a plain station, and Emitting turns it into the other emissions. Near the
 * end an impaired band goes through IqCorrector and is compared with a clean one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <vector>

#include "DspTesting.hpp"
#include "dsp/IqCorrector.hpp"
#include "dsp/SpectrumAnalyzer.hpp"
#include "dsp/SyntheticBand.hpp"

namespace quendal::dsp {
namespace {

using testing::BinDistance;
using testing::LevelAt;
using testing::PeakBin;
using testing::SpectrumOf;

// Calls Render block by block on the same band, so that state has to carry over between calls. The
// last block may be shorter: 8192 samples come as 4800 and 3392.
std::vector<Sample> RenderBand(SyntheticBand& band, std::size_t count, std::size_t block = 4800) {
    std::vector<Sample> samples(count);
    for (std::size_t at = 0; at < count; at += block) {
        band.Render(samples.data() + at, std::min(block, count - at));
    }
    return samples;
}

// The frequency is the absolute radio frequency in hertz, not an offset from the tuning. At 0 dBFS
// the rendered carrier has a magnitude of 1.
Station Carrier(double hertz, float levelDbfs = -20.0f) {
    Station station;
    station.name = "carrier";
    station.frequencyHz = hertz;
    station.emission = Emission::Carrier;
    station.levelDbfs = levelDbfs;
    return station;
}

// The tuning is in kilohertz but the station in hertz, the units that the band and the station
// use.
struct PlaceCase {
    double rate;
    double tunedKilohertz;
    double stationHertz;
};

class StationPlaced : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(StationPlaced, AtItsRadioFrequencyMinusTheTunedOne) {
    const PlaceCase& c = GetParam();
    SyntheticBand band(c.rate, {Carrier(c.stationHertz, -20.0f)});
    band.SetTunedKilohertz(c.tunedKilohertz);
    const auto spectrum = SpectrumOf(RenderBand(band, 8192));
    // For example 6075000 - 6063 * 1000 = +12000 Hz, and 520000 - 549 * 1000 = -29000 Hz. A
    // station below the tuned frequency must come out on the negative side.
    const double offset = c.stationHertz - c.tunedKilohertz * 1000.0;
    EXPECT_LE(BinDistance(PeakBin(spectrum), BinOfFrequency(offset, 8192, c.rate), 8192), 1u);
    // Allows -20.95 to -19.95 dB, room for the window's loss when the offset lies between two
    // bins.
    EXPECT_NEAR(LevelAt(spectrum, offset, c.rate), -20.0 - 0.45, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Tunings, StationPlaced,
                         ::testing::Values(PlaceCase{48000, 6063, 6075000},
                                           PlaceCase{48000, 6063.25, 6050000},
                                           PlaceCase{96000, 549, 520000},
                                           PlaceCase{192000, 15440, 15530000},
                                           PlaceCase{192000, 15440, 15350123}));

// Only stations wholly inside -rate/2..+rate/2 are rendered: nothing folds in
// from outside.
TEST(SyntheticBand, RendersOnlyStationsInsideTheBand) {
    struct Case {
        double rate;
        double offset;
        bool rendered;
    };
    // At 48 kHz the edge is 24000 Hz. A carrier 150 Hz inside it is rendered but one 50 Hz inside
    // is not, so the band keeps a small margin at the edge.
    for (const Case c :
         {Case{48000, 23850, true}, Case{48000, 23950, false}, Case{48000, -24500, false},
          Case{96000, -47000, true}, Case{192000, 200000, false}}) {
        // No tuning is set here: the offsets count on the band starting out at 6063 kHz.
        SyntheticBand band(c.rate, {Carrier(6063000 + c.offset)});
        // Without noise an omitted station leaves samples of exactly zero, so any power at all
        // means that it was rendered.
        band.SetNoiseDbfsPerHz(SyntheticBand::kNoNoise);
        const auto samples = RenderBand(band, 1000);
        double power = 0;
        for (const Sample s : samples) {
            power += std::norm(s);
        }
        EXPECT_EQ(power > 0, c.rendered) << c.rate << " Hz, offset " << c.offset;
    }
}

TEST(SyntheticBand, RetuningKeepsTheCarrierPhaseContinuous) {
    constexpr double kRate = 48000;
    SyntheticBand band(kRate, {Carrier(6070000, 0.0f)});
    band.SetNoiseDbfsPerHz(SyntheticBand::kNoNoise);
    std::vector<Sample> samples(3000);
    // With the carrier at 6070 kHz these give offsets of 7000, 4500 and -1250 Hz, the last one
    // turning the other way.
    const double tunings[] = {6063.0, 6065.5, 6071.25};
    for (std::size_t block = 0; block < 3; ++block) {
        band.SetTunedKilohertz(tunings[block]);
        band.Render(samples.data() + block * 1000, 1000);
    }
    // Every step between neighbours advances by the block's own offset: the
    // phase never jumps at a retune.
    for (std::size_t n = 0; n + 1 < samples.size(); ++n) {
        // The block of the earlier sample decides. From sample 999 to 1000 the step is still that
        // of 7000 Hz, because the phase moves on after each sample by the offset in use for it.
        const double offset = 6070000 - tunings[n / 1000] * 1000;
        const double expected = 2 * std::numbers::pi * offset / kRate;
        // The argument of the quotient of two neighbours is the phase step between them. For 7000
        // Hz it is 2 * pi * 7000 / 48000 = 0.916 radians.
        const double step =
            std::arg(std::complex<double>(samples[n + 1]) / std::complex<double>(samples[n]));
        // The remainder drops whole turns, so steps just either side of plus and minus pi still
        // count as equal.
        ASSERT_NEAR(std::remainder(step - expected, 2 * std::numbers::pi), 0.0, 1e-5)
            << "sample " << n;
        ASSERT_NEAR(std::abs(samples[n]), 1.0, 1e-5);
    }
}

// Spectral lines relative to the carrier frequency, in dB relative to full scale.
struct Line {
    double offsetHertz;
    double levelDb;  // NaN: nothing there (at least 80 dB below the station)
};

// The name becomes the test's name, and the lines are the only places of the spectrum that are
// looked at.
struct EmissionCase {
    const char* name;
    Station station;
    std::vector<Line> lines;
};

double Db(double amplitude) {
    return 20 * std::log10(amplitude);
}

class EmissionSpectrum : public ::testing::TestWithParam<EmissionCase> {};

TEST_P(EmissionSpectrum, HasTheModulationsLines) {
    const EmissionCase& c = GetParam();
    // 10 Hz bins, every line on a bin centre; a whole number of periods.
    constexpr double kRate = 48000;
    constexpr std::size_t kSize = 4800;
    SyntheticBand band(kRate, {c.station});
    band.SetNoiseDbfsPerHz(SyntheticBand::kNoNoise);
    // Tuning 5 kHz below the station puts its carrier at +5000 Hz, so lines on both sides of it
    // stay clear of zero hertz. An offset of -3000 is then read at +2000 Hz.
    band.SetTunedKilohertz(c.station.frequencyHz / 1000 - 5);
    const auto spectrum = SpectrumOf(RenderBand(band, kSize), kSize);
    for (const Line& line : c.lines) {
        const float level = spectrum[BinOfFrequency(5000 + line.offsetHertz, kSize, kRate)];
        // NaN is unequal even to itself, so the marker can't be found with a comparison. For a
        // station at -20 dB, "nothing" means below -100 dB.
        if (std::isnan(line.levelDb)) {
            EXPECT_LT(level, c.station.levelDbfs - 80) << "at " << line.offsetHertz;
        } else {
            EXPECT_NEAR(level, line.levelDb, 0.1) << "at " << line.offsetHertz;
        }
    }
}

// What modulation means depends on the emission: for Am it is the depth, 0.6 being 60 percent, and
// for Nfm the deviation in hertz. The steady and single-sideband cases pass 0.
Station Emitting(Emission emission, float toneHz, float modulation) {
    Station station = Carrier(6060000, -20);
    station.emission = emission;
    station.toneHz = toneHz;
    station.modulation = modulation;
    return station;
}

constexpr double kNothing = std::numeric_limits<double>::quiet_NaN();

// AM of depth m gives two sidebands of m / 2 each: 0.6 gives 0.3, that is -10.46 dB, so the lines
// stand at -30.46 dB. The single-sideband cases have the whole level in one line and no carrier.
// For NFM the index is 3000 / 1000 = 3 and line n has the size of the Bessel function of order n.
// Order 0 is negative there (-0.26), hence the absolute value before the logarithm.
INSTANTIATE_TEST_SUITE_P(
    Emissions, EmissionSpectrum,
    ::testing::Values(
        EmissionCase{"Carrier",
                     Emitting(Emission::Carrier, 0, 0),
                     {{0, -20}, {-1000, kNothing}, {1000, kNothing}}},
        EmissionCase{"SteadyCw",
                     Emitting(Emission::Cw, 0, 0),
                     {{0, -20}, {-1000, kNothing}, {1000, kNothing}}},
        EmissionCase{"AmOneKilohertz",
                     Emitting(Emission::Am, 1000, 0.6f),
                     {{0, -20}, {-1000, -20 + Db(0.3)}, {1000, -20 + Db(0.3)}, {2000, kNothing}}},
        EmissionCase{"UsbToneAboveTheCarrier",
                     Emitting(Emission::Usb, 1500, 0),
                     {{1500, -20}, {0, kNothing}, {-1500, kNothing}}},
        EmissionCase{"LsbToneBelowTheCarrier",
                     Emitting(Emission::Lsb, 1500, 0),
                     {{-1500, -20}, {0, kNothing}, {1500, kNothing}}},
        // Bessel lines for a modulation index of 3.
        EmissionCase{"NfmThreeKilohertzDeviation",
                     Emitting(Emission::Nfm, 1000, 3000),
                     {{0, -20 + Db(std::abs(std::cyl_bessel_j(0.0, 3.0)))},
                      {1000, -20 + Db(std::cyl_bessel_j(1.0, 3.0))},
                      {-1000, -20 + Db(std::cyl_bessel_j(1.0, 3.0))},
                      {2000, -20 + Db(std::cyl_bessel_j(2.0, 3.0))},
                      {-3000, -20 + Db(std::cyl_bessel_j(3.0, 3.0))}}}),
    [](const auto& info) { return info.param.name; });

TEST(SyntheticBand, BeaconKeysItsTextInMorse) {
    constexpr double kRate = 48000;
    Station beacon = Carrier(6060000, 0);
    beacon.emission = Emission::Cw;
    beacon.morseText = "SOS TEST";
    beacon.wordsPerMinute = 24;  // 50 ms units: 2400 samples
    SyntheticBand band(kRate, {beacon});
    band.SetNoiseDbfsPerHz(SyntheticBand::kNoNoise);
    // The keying comes from the same function the next test checks unit by unit; here only its
    // timing and repetition in the rendered signal are at stake.
    const std::vector<std::uint8_t> keying = MorseKeying("SOS TEST");
    // Two rounds and a bit, in blocks that do not divide the unit.
    const auto samples = RenderBand(band, (2 * keying.size() + 5) * 2400, 700);

    // The key state in the middle of each unit (the edges ramp over 5 ms).
    for (std::size_t unit = 0; unit < 2 * keying.size() + 5; ++unit) {
        // Sample 1200 lies 25 ms into the 50 ms unit, well past the ramp at its start and before
        // the one at its end.
        const float envelope = std::abs(samples[unit * 2400 + 1200]);
        // The index wraps around, so the text must start again right after its last unit with no
        // extra pause. The five units beyond the second round check that too.
        const bool down = keying[unit % keying.size()] != 0;
        ASSERT_NEAR(envelope, down ? 1.0f : 0.0f, 1e-4) << "unit " << unit;
    }
}

TEST(MorseKeying, UnitsOfDotsDashesAndGaps) {
    using Units = std::vector<std::uint8_t>;
    // A dot is one unit and a dash three. One unit of silence separates the marks of a letter,
    // three separate letters and seven separate words. The closing seven make the text repeat like
    // a new word.
    EXPECT_EQ(MorseKeying("E"), (Units{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(MorseKeying("T"), (Units{1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(MorseKeying("ET"), (Units{1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(MorseKeying("e t"), (Units{1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    // A character without a Morse code adds nothing, not even a gap: the result is that of "A"
    // alone. Lower case in the line above is keyed like upper case.
    EXPECT_EQ(MorseKeying("A#"), (Units{1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(MorseKeying(""), Units{});
}

TEST(SyntheticBand, NoiseFloorHasItsDensity) {
    for (const double rate : {48000.0, 192000.0}) {
        // The empty list means no stations at all, so the measured power is the noise alone.
        SyntheticBand band(rate, {});
        band.SetNoiseDbfsPerHz(-120);
        const auto samples = RenderBand(band, static_cast<std::size_t>(rate));
        double power = 0;
        for (const Sample s : samples) {
            power += std::norm(s);
        }
        // Density times bandwidth is the total power: -120 dB per hertz over 48000 Hz gives -73.2
        // dB, and over 192000 Hz -67.2 dB. A second of samples keeps the random spread of the
        // average well within 0.1 dB.
        EXPECT_NEAR(10 * std::log10(power / samples.size()), -120 + 10 * std::log10(rate), 0.1);
    }
}

TEST(SyntheticBand, DefaultStationsIncludeEachKindNearTheStartUpTuning) {
    // Wholly visible at 48 kHz around 6063 kHz, so also around the dial (6075).
    auto visible = [](const Station& s) {
        // Leaves 3 kHz for the sidebands: the carrier must be less than 21 kHz from the centre.
        return std::abs(s.frequencyHz - 6063000) < 24000 - 3000;
    };
    // Each call looks through the default list for one visible station that satisfies the
    // predicate, so the order of the list doesn't matter.
    auto has = [&](auto&& predicate) {
        for (const Station& s : DefaultStations()) {
            if (visible(s) && predicate(s)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has([](const Station& s) {
        return s.emission == Emission::Am && s.programme == Programme::Tone && s.toneHz == 1000;
    }));
    EXPECT_TRUE(has([](const Station& s) {
        return s.emission == Emission::Am && s.programme == Programme::Melody;
    }));
    EXPECT_TRUE(has([](const Station& s) {
        return s.emission == Emission::Usb && s.programme == Programme::Tone && s.toneHz == 1500;
    }));
    EXPECT_TRUE(has([](const Station& s) {
        return s.emission == Emission::Cw && !MorseKeying(s.morseText).empty();
    }));
    EXPECT_TRUE(has([](const Station& s) {
        return s.emission == Emission::Carrier ||
               (s.emission == Emission::Cw && s.morseText.empty());
    }));
    EXPECT_TRUE(has([](const Station& s) {
        return s.emission == Emission::Nfm && s.programme == Programme::Tone && s.toneHz == 1000 &&
               s.modulation >= 2000 && s.modulation <= 5000;
    }));
    // The other presets' dials, tuned with the start-up offset of 12 kHz.
    for (const double dial : {549.0, 3995.0, 6095.0, 15440.0}) {
        // No list is given, so with the noise off a signal can only come from the stations the
        // band has by default.
        SyntheticBand band(48000);
        band.SetNoiseDbfsPerHz(SyntheticBand::kNoNoise);
        band.SetTunedKilohertz(dial - 12);
        const auto samples = RenderBand(band, 4800);
        // Two moments are added up, so a signal that happens to be zero at one of them doesn't
        // fail the check.
        EXPECT_GT(std::abs(samples[100]) + std::abs(samples[2000]), 0.0f) << dial << " kHz";
    }
}

TEST(SyntheticBand, DcOffsetIsAddedAsIs) {
    SyntheticBand band(48000, {});
    band.SetNoiseDbfsPerHz(SyntheticBand::kNoNoise);
    band.SetImperfections({{0.1f, -0.05f}, {}, false});
    // With neither stations nor noise the offset is the entire output, so the samples can be
    // compared for exact equality.
    for (const Sample s : RenderBand(band, 100)) {
        ASSERT_EQ(s, Sample(0.1f, -0.05f));
    }
}

// The simulated board's imperfections are exactly what the corrector undoes:
// the clean band's spectrum comes back.
class ImperfectBand : public ::testing::TestWithParam<BalanceMode> {};

TEST_P(ImperfectBand, CorrectorRestoresTheCleanSpectrum) {
    constexpr double kRate = 96000;
    // The exact frequency that the start-up position's synthesizer words give.
    constexpr double kTunedKilohertz = 10000.0 * 1916 / (79 * 10) / 4;
    const IqImperfections imperfections{{0.05f, -0.08f}, {1.08f, 4.0f}, true};
    SyntheticBand clean(kRate);
    SyntheticBand impaired(kRate);
    clean.SetTunedKilohertz(kTunedKilohertz);
    impaired.SetTunedKilohertz(kTunedKilohertz);
    impaired.SetImperfections(imperfections);
    IqCorrector corrector(kRate);
    // The swap is set by hand in both modes; the mode decides only how the imbalance is dealt
    // with.
    corrector.SetSwap(true);
    corrector.SetBalanceMode(GetParam());
    // The corrector gets the very figures the band was impaired with, so manual mode has the exact
    // answer. Automatic mode has to reach the same limits by its own estimate.
    corrector.SetManualBalance(imperfections.imbalance);

    const auto reference = SpectrumOf(RenderBand(clean, 4 * 96000));
    auto raw = RenderBand(impaired, 4 * 96000);
    // Has to be taken before the loop, which corrects the samples in place.
    const auto before = SpectrumOf(raw);
    for (std::size_t at = 0; at < raw.size(); at += 4800) {
        corrector.Process(raw.data() + at, 4800);
    }
    const auto after = SpectrumOf(raw);

    // The strongest station, Radio Quendal (6075 kHz): swapped to the mirror
    // and imaged back before, in place and its image 60 dB down after.
    const double station = 6075000 - kTunedKilohertz * 1000;
    // At a tuning of about 6063.291 kHz the station belongs at +11709 Hz. The swap mirrors it to
    // -11709 Hz, and this checks that the impairment left less than 40 dB between the two sides,
    // so the correction has something to do.
    EXPECT_LT(LevelAt(before, -station, kRate) - LevelAt(before, station, kRate), 40.0f);
    EXPECT_NEAR(LevelAt(after, station, kRate), LevelAt(reference, station, kRate), 0.2);
    EXPECT_GE(LevelAt(after, station, kRate) - LevelAt(after, -station, kRate), 60.0f);
    // The DC spike.
    EXPECT_GE(LevelAt(before, 0, kRate, 0) - LevelAt(after, 0, kRate, 0), 40.0f);
}

INSTANTIATE_TEST_SUITE_P(Modes, ImperfectBand,
                         ::testing::Values(BalanceMode::Manual, BalanceMode::Automatic));

TEST(SampleRates, ThatAreNotPositiveAreRefused) {
    // NaN compares false with everything, so a plain test for rate <= 0 would let it through;
    // infinity is positive and has to be refused separately as well.
    for (const double rate : {0.0, -48000.0, std::nan(""), HUGE_VAL}) {
        EXPECT_THROW(SyntheticBand(rate, {}), std::invalid_argument) << rate;
        EXPECT_THROW(IqCorrector{rate}, std::invalid_argument) << rate;
    }
}

}  // namespace
}  // namespace quendal::dsp

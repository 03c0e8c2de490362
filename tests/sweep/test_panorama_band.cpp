// Whole sweeps of the simulated band: programming passes through the tuning
// control into the simulated board, whose decoded frequency the synthetic
// band follows, stitched by the capture centres that the words give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "DspTesting.hpp"
#include "cli/SweepCommand.hpp"
#include "device/sim/SimDriver.hpp"
#include "dsp/IqCorrector.hpp"
#include "dsp/SpectrumAnalyzer.hpp"
#include "dsp/SweepRunner.hpp"
#include "dsp/SyntheticBand.hpp"

namespace quendal::dsp {
namespace {

using testing::LevelAt;

constexpr std::size_t kAverages = 8;
// With 8 spectra averaged, a noise bin exceeds its mean by 8 dB about once in
// 10^12 (chi-squared, 16 degrees of freedom); a panorama has 1.28 million bins,
// whose loudest lies about 6 dB over the mean. A DC spike or a seam's artefact
// would stand tens of dB higher.
constexpr double kNoiseAllowanceDb = 8.0;
// What the corrector's manual balance achieves on the simulated board at least
// (test_dsp's ImperfectBand), and what an image may therefore reach.
constexpr double kCorrectedRejectionDb = 60.0;

std::size_t SizeFor(double rate) {
    return cli::FftSizeFor(static_cast<std::int32_t>(rate));
}

// How far from its carrier a station reaches, as the band renders it.
double HalfWidth(const Station& station) {
    const double highest =
        station.toneHz * (station.programme == Programme::Melody ? 5.0 / 3.0 : 1.0);
    switch (station.emission) {
        case Emission::Carrier:
        case Emission::Cw:
            return 100.0;
        case Emission::Am:
        case Emission::Usb:
        case Emission::Lsb:
            return highest;
        case Emission::Nfm:
            return station.modulation + 2.0 * highest;
    }
    return 0.0;
}

// How far a station's lines reach above the noise floor: FM has Bessel lines
// beyond the band's Carson width (a station is rendered by that width).
double SkirtWidth(const Station& station) {
    if (station.emission == Emission::Nfm) {
        return station.modulation +
               6.0 * station.toneHz * (station.programme == Programme::Melody ? 5.0 / 3.0 : 1.0);
    }
    return HalfWidth(station);
}

// Within a station's lines, the window's skirts included.
bool NearAStation(double hertz, const std::vector<Station>& stations) {
    return std::any_of(stations.begin(), stations.end(), [hertz](const Station& s) {
        return std::abs(hertz - s.frequencyHz) <= SkirtWidth(s) + 300.0;
    });
}

// The spectrum of `averages` successive blocks, averaged on power as a sweep
// step averages them.
std::vector<float> AveragedSpectrum(SyntheticBand& band, std::size_t size, std::size_t averages,
                                    IqCorrector* corrector = nullptr) {
    std::vector<Sample> samples(size * averages);
    band.Render(samples.data(), samples.size());
    if (corrector != nullptr) {
        corrector->Process(samples.data(), samples.size());
    }
    SpectrumAnalyzer analyzer(size);
    for (std::size_t block = 0; block < averages; ++block) {
        analyzer.SetAveraging(1.0f / static_cast<float>(block + 1));
        analyzer.Transform(samples.data() + block * size);
    }
    const auto power = analyzer.PowerDb();
    return {power.begin(), power.end()};
}

// The noise floor per bin of a normal capture: the mean power of its usable part.
double FloorDb(double rate) {
    SyntheticBand band(rate, {});
    const std::size_t size = SizeFor(rate);
    const std::vector<float> spectrum = AveragedSpectrum(band, size, kAverages);
    double sum = 0;
    std::size_t count = 0;
    const SweepGeometry geometry;
    for (std::size_t bin = 0; bin < size; ++bin) {
        if (UsableDepth(BinFrequency(bin, size, rate), rate, geometry) >= 0) {
            sum += std::pow(10.0, spectrum[bin] / 10.0);
            ++count;
        }
    }
    return 10 * std::log10(sum / static_cast<double>(count));
}

// A normal capture tuned so that the station lies a fifth of the rate above
// the centre, well inside the flat part: its spectrum and where it is centred.
struct Capture {
    std::vector<float> spectrum;
    double centreHz;
};

Capture NormalCapture(const Station& station, const std::vector<Station>& stations, double rate) {
    const auto position =
        static_cast<std::int32_t>(std::lround((station.frequencyHz - 0.2 * rate) / 1000.0));
    const double centre = *cli::TunedHertz(std::clamp(position, 20, 30000));
    SyntheticBand band(rate, stations);
    band.SetTunedKilohertz(centre / 1000.0);
    return {AveragedSpectrum(band, SizeFor(rate), kAverages), centre};
}

// Hands the simulated board's captures through an I/Q corrector, as the
// receiver shows them.
class CorrectedBoard : public SweepBoard {
public:
    CorrectedBoard(SweepBoard& inner, IqCorrector& corrector)
        : inner_(inner), corrector_(corrector) {}
    Tuned Tune(std::int32_t position) override { return inner_.Tune(position); }
    void Settle(int milliseconds) override { inner_.Settle(milliseconds); }
    std::optional<std::string> Capture(Sample* out, std::size_t count) override {
        auto failure = inner_.Capture(out, count);
        corrector_.Process(out, count);
        return failure;
    }
    std::optional<std::string> Restore() override { return inner_.Restore(); }

private:
    SweepBoard& inner_;
    IqCorrector& corrector_;
};

struct Swept {
    SweepPlan plan;
    SweepResult result;
    std::optional<double> boardKilohertzAfter;
};

// A sweep of START..STOP kHz on the simulated board with this band.
Swept Sweep(SyntheticBand& band, SweepRange range, IqCorrector* corrector = nullptr) {
    device::sim::SimDriver driver;
    cli::SimulatedSweepBoard simulated(driver, driver.Board(), band, cli::PassSettings{}, {});
    Swept swept{
        PlanSweep(range, band.SampleRate(), SizeFor(band.SampleRate()), &cli::TunedHertz), {}, {}};
    SweepRunner runner(swept.plan, {kAverages, 1, 0, WindowShape::BlackmanHarris});
    if (corrector != nullptr) {
        CorrectedBoard corrected(simulated, *corrector);
        swept.result = runner.Run(corrected);
    } else {
        swept.result = runner.Run(simulated);
    }
    if (const auto frequency = driver.Board().Frequency()) {
        swept.boardKilohertzAfter = frequency->Kilohertz();
    }
    return swept;
}

// The strongest level within +-`bins` bins of `hertz`, and its bin.
std::pair<float, std::size_t> Strongest(const Panorama& panorama, double hertz, std::size_t bins) {
    const std::size_t centre = panorama.BinOf(hertz);
    std::pair<float, std::size_t> best{-1000.0f, centre};
    for (std::size_t k = centre - std::min(centre, bins);
         k <= std::min(centre + bins, panorama.Size() - 1); ++k) {
        if (panorama.levelDb[k] > best.first) {
            best = {panorama.levelDb[k], k};
        }
    }
    return best;
}

std::vector<Station> AsCarriers(std::vector<Station> stations) {
    for (Station& station : stations) {
        station.emission = Emission::Carrier;
    }
    return stations;
}

// What lies between the stations: the noise floor of a normal capture, on
// average and at every bin (seams, centres and edges of the captures included).
void ExpectNoiseFloorBetweenStations(const Panorama& panorama, const std::vector<Station>& stations,
                                     double floorDb) {
    double sum = 0;
    std::size_t count = 0;
    std::size_t loudest = 0;
    for (std::size_t k = 0; k < panorama.Size(); ++k) {
        if (NearAStation(panorama.FrequencyOf(k), stations)) {
            continue;
        }
        sum += std::pow(10.0, panorama.levelDb[k] / 10.0);
        ++count;
        if (count == 1 || panorama.levelDb[k] > panorama.levelDb[loudest]) {
            loudest = k;
        }
    }
    ASSERT_GT(count, 0u);
    EXPECT_NEAR(10 * std::log10(sum / static_cast<double>(count)), floorDb, 0.5);
    EXPECT_LE(panorama.levelDb[loudest], floorDb + kNoiseAllowanceDb)
        << "at " << panorama.FrequencyOf(loudest) << " Hz";
}

class BandPanorama : public ::testing::TestWithParam<double> {};

// Every station of the simulated band (as a steady carrier, so that its level
// does not depend on when it is captured) appears within one bin of its
// frequency and within 3 dB of a normal capture tuned to it; between them the
// noise floor, with no peak at a seam, a centre or an edge of a capture.
TEST_P(BandPanorama, StationsWhereAndAsStrongAsInANormalCapture) {
    const double rate = GetParam();
    const std::vector<Station> stations = AsCarriers(DefaultStations());
    SyntheticBand band(rate, stations);
    const Swept swept = Sweep(band, {});
    const Panorama& panorama = swept.result.panorama;
    ASSERT_EQ(swept.result.outcome, SweepOutcome::Completed) << swept.result.message;
    ASSERT_EQ(panorama.Measured(), panorama.Size());
    // Back at the start-up position's frequency.
    ASSERT_TRUE(swept.boardKilohertzAfter);
    EXPECT_NEAR(*swept.boardKilohertzAfter, *cli::TunedHertz(6063) / 1000, 1e-9);

    for (const Station& station : stations) {
        const auto [peak, peakBin] = Strongest(panorama, station.frequencyHz, 10);
        EXPECT_LE(std::abs(panorama.FrequencyOf(peakBin) - station.frequencyHz),
                  panorama.binHz + 1e-6)
            << station.name;
        const float level = Strongest(panorama, station.frequencyHz, 1).first;
        const Capture normal = NormalCapture(station, stations, rate);
        const float expected =
            LevelAt(normal.spectrum, station.frequencyHz - normal.centreHz, rate);
        EXPECT_NEAR(level, expected, 3.0) << station.name;
        EXPECT_NEAR(level, station.levelDbfs, 1.5) << station.name;
    }
    ExpectNoiseFloorBetweenStations(panorama, stations, FloorDb(rate));
}

// The band as it is, but with programmes that do not change over time (CW
// keyed down, melodies as steady tones), so that a capture at one moment and
// one at another agree: the strongest line of each station is as strong as in
// a normal capture, and lies where the normal capture has one of the station's
// strongest lines.
TEST_P(BandPanorama, ModulatedStationsAsInANormalCapture) {
    const double rate = GetParam();
    std::vector<Station> stations = DefaultStations();
    for (Station& station : stations) {
        station.morseText.clear();
        station.programme = Programme::Tone;
    }
    SyntheticBand band(rate, stations);
    const Swept swept = Sweep(band, {});
    const Panorama& panorama = swept.result.panorama;
    ASSERT_EQ(swept.result.outcome, SweepOutcome::Completed) << swept.result.message;
    const double bin = panorama.binHz;
    for (const Station& station : stations) {
        const auto reach = static_cast<std::size_t>(std::ceil(HalfWidth(station) / bin)) + 4;
        const auto [peak, peakBin] = Strongest(panorama, station.frequencyHz, reach);
        const Capture normal = NormalCapture(station, stations, rate);
        // The normal capture's strongest line within the same reach.
        float expected = -1000.0f;
        const double offset = station.frequencyHz - normal.centreHz;
        for (double f = offset - static_cast<double>(reach) * bin;
             f <= offset + static_cast<double>(reach) * bin; f += bin) {
            expected = std::max(expected, LevelAt(normal.spectrum, f, rate, 0));
        }
        EXPECT_NEAR(peak, expected, 3.0) << station.name;
        const double peakOffset = panorama.FrequencyOf(peakBin) - normal.centreHz;
        EXPECT_GE(LevelAt(normal.spectrum, peakOffset, rate), expected - 3.0)
            << station.name << ": strongest at " << panorama.FrequencyOf(peakBin) << " Hz";
    }
    ExpectNoiseFloorBetweenStations(panorama, stations, FloorDb(rate));
}

// A board with a DC offset and I/Q imbalance, the corrector undoing the
// imbalance (its DC removal off, to show that the centre gaps keep DC out):
// no DC spike at any capture's centre, and no mirror image of any station in
// any capture above what the corrected rejection leaves.
TEST_P(BandPanorama, NoDcSpikesAndNoImagesAboveTheCorrectedRejection) {
    const double rate = GetParam();
    const std::vector<Station> stations = AsCarriers(DefaultStations());
    const IqImperfections imperfections{{0.05f, -0.08f}, {1.08f, 4.0f}, false};
    SyntheticBand band(rate, stations);
    band.SetImperfections(imperfections);
    IqCorrector corrector(rate);
    corrector.SetDcRemoval(false);
    corrector.SetBalanceMode(BalanceMode::Manual);
    corrector.SetManualBalance(imperfections.imbalance);
    const Swept swept = Sweep(band, {}, &corrector);
    const Panorama& panorama = swept.result.panorama;
    ASSERT_EQ(swept.result.outcome, SweepOutcome::Completed) << swept.result.message;
    const double floor = FloorDb(rate);

    // A normal capture does have the spike.
    SyntheticBand spiked(rate, {});
    spiked.SetImperfections(imperfections);
    EXPECT_GT(LevelAt(AveragedSpectrum(spiked, SizeFor(rate), kAverages), 0, rate), floor + 60);

    std::size_t mirrorsChecked = 0;
    for (const SweepStep& step : swept.plan.steps) {
        if (step.centreHz >= panorama.FrequencyOf(0) &&
            step.centreHz <= panorama.FrequencyOf(panorama.Size() - 1) &&
            !NearAStation(step.centreHz, stations)) {
            EXPECT_LE(Strongest(panorama, step.centreHz, 3).first, floor + kNoiseAllowanceDb)
                << "DC of the capture at " << step.centreHz << " Hz";
        }
        for (const Station& station : stations) {
            const double offset = station.frequencyHz - step.centreHz;
            const double mirror = step.centreHz - offset;
            if (std::abs(offset) + HalfWidth(station) >= rate / 2 ||
                mirror < panorama.FrequencyOf(0) ||
                mirror > panorama.FrequencyOf(panorama.Size() - 1) ||
                NearAStation(mirror, stations)) {
                continue;
            }
            ++mirrorsChecked;
            const double allowed =
                std::max(floor + kNoiseAllowanceDb, station.levelDbfs - kCorrectedRejectionDb);
            EXPECT_LE(Strongest(panorama, mirror, 2).first, allowed)
                << station.name << " mirrored about " << step.centreHz << " Hz";
        }
    }
    EXPECT_GT(mirrorsChecked, 20u);
    ExpectNoiseFloorBetweenStations(panorama, stations, floor);
}

INSTANTIATE_TEST_SUITE_P(Rates, BandPanorama, ::testing::Values(48000.0, 96000.0, 192000.0),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(info.param)) + "Hz";
                         });

// The mirror check above can fail: without the balance the images are there.
TEST(BandPanorama, WithoutTheBalanceImagesShow) {
    constexpr double kRate = 96000;
    const std::vector<Station> stations = AsCarriers(DefaultStations());
    SyntheticBand band(kRate, stations);
    band.SetImperfections({{}, {1.08f, 4.0f}, false});
    IqCorrector corrector(kRate);
    corrector.SetBalanceMode(BalanceMode::Off);
    const Swept swept = Sweep(band, {5900, 6300}, &corrector);
    ASSERT_EQ(swept.result.outcome, SweepOutcome::Completed);
    const double floor = FloorDb(kRate);
    std::size_t images = 0;
    for (const SweepStep& step : swept.plan.steps) {
        for (const Station& station : stations) {
            const double mirror = 2 * step.centreHz - station.frequencyHz;
            if (std::abs(station.frequencyHz - step.centreHz) < kRate / 2 - 100 &&
                mirror > 5900000 && mirror < 6300000 && !NearAStation(mirror, stations) &&
                Strongest(swept.result.panorama, mirror, 2).first >
                    std::max(floor + kNoiseAllowanceDb,
                             station.levelDbfs - kCorrectedRejectionDb)) {
                ++images;
            }
        }
    }
    EXPECT_GT(images, 0u);
}

// With the automatic balance (given a few seconds to learn the board first),
// the images stay under the corrected rejection across the stations' region.
TEST(BandPanorama, AutomaticBalanceKeepsImagesDown) {
    constexpr double kRate = 192000;
    const std::vector<Station> stations = AsCarriers(DefaultStations());
    SyntheticBand band(kRate, stations);
    band.SetImperfections({{0.01f, -0.02f}, {1.05f, 3.0f}, false});
    IqCorrector corrector(kRate);
    corrector.SetBalanceMode(BalanceMode::Automatic);
    band.SetTunedKilohertz(*cli::TunedHertz(6063) / 1000);
    std::vector<Sample> learning(4 * static_cast<std::size_t>(kRate));
    band.Render(learning.data(), learning.size());
    corrector.Process(learning.data(), learning.size());
    const Swept swept = Sweep(band, {5000, 16000}, &corrector);
    ASSERT_EQ(swept.result.outcome, SweepOutcome::Completed);
    const double floor = FloorDb(kRate);
    for (const SweepStep& step : swept.plan.steps) {
        for (const Station& station : stations) {
            const double mirror = 2 * step.centreHz - station.frequencyHz;
            if (std::abs(station.frequencyHz - step.centreHz) >= kRate / 2 - 100 ||
                mirror < 5000000 || mirror > 16000000 || NearAStation(mirror, stations)) {
                continue;
            }
            EXPECT_LE(
                Strongest(swept.result.panorama, mirror, 2).first,
                std::max(floor + kNoiseAllowanceDb, station.levelDbfs - kCorrectedRejectionDb))
                << station.name << " mirrored about " << step.centreHz << " Hz";
        }
    }
}

}  // namespace
}  // namespace quendal::dsp

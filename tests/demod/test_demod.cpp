#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DemodSignals.hpp"
#include "dsp/Demodulator.hpp"
#include "dsp/SyntheticBand.hpp"

namespace quendal::dsp {
namespace {

using testing::BurstOnset;
using testing::Demodulate;
using testing::Render;
using testing::Spectrum;
using testing::Station;
using testing::ToneBurst;

constexpr double kOutputRate = 48000;
// Audio before this is the filters' and the AGC's settling; one second after
// it is analysed (1 Hz bins).
constexpr std::size_t kSettleSamples = 24000;
constexpr std::size_t kAnalysed = 48000;
constexpr double kPanelOffsetKHz = 12;  // the panel's default: dial = tuned + 12 kHz

// Where the I/Q comes from: stations made here around a channel somewhere off
// the centre, not on a whole kHz; or the simulated board's band, a default
// station clicked the way the band view tunes it (dial to the whole kHz, the
// panel's 12 kHz offset, the rest as fine offset).
enum class Input { Synthetic, Band };

struct DemodCase {
    std::string name{};
    Input input = Input::Synthetic;
    double rate = 0;
    // Synthetic: the stations, offsets from the channel, and the channel's offset.
    std::vector<Station> stations{};
    double channelOffsetHz = 0;
    // Band: the default station of this kind (and tone; 0 for any) nearest the start-up tuning.
    Emission emission = Emission::Carrier;
    float stationToneHz = 0;
    DemodSettings settings;
    double toneHz = 0;                          // where the audio's peak must be
    std::optional<double> minToneOverRestDb{};  // how far the tone stands above the rest
    bool lsbSuppresses = false;                 // and in LSB it is 40 dB weaker
};

dsp::Station FindStation(Emission emission, float toneHz) {
    const double startHz = SyntheticBand::kDefaultTunedKilohertz * 1000.0;
    const std::vector<dsp::Station> stations = DefaultStations();
    const dsp::Station* best = nullptr;
    for (const dsp::Station& s : stations) {
        const bool steady = emission != Emission::Cw || s.morseText.empty();
        if (s.emission == emission && s.programme == Programme::Tone && steady &&
            (toneHz == 0 || s.toneHz == toneHz) &&
            (best == nullptr ||
             std::fabs(s.frequencyHz - startHz) < std::fabs(best->frequencyHz - startHz))) {
            best = &s;
        }
    }
    if (best == nullptr) {
        throw std::runtime_error("no such default station");
    }
    return *best;
}

// Demodulates 1.5 s of the case's input with `settings`.
Spectrum Listen(const DemodCase& c, DemodSettings settings) {
    const auto count = static_cast<std::size_t>(c.rate * 1.5);
    std::vector<Sample> iq;
    if (c.input == Input::Synthetic) {
        std::vector<Station> stations = c.stations;
        for (Station& s : stations) {
            s.offsetHz += c.channelOffsetHz;
        }
        iq = Render(stations, c.rate, count, 1e-4);
        settings.channelOffsetHz = c.channelOffsetHz;
    } else {
        const double clickedHz = FindStation(c.emission, c.stationToneHz).frequencyHz;
        const double tunedKHz = std::round(clickedHz / 1000.0) - kPanelOffsetKHz;
        SyntheticBand band(c.rate);
        band.SetTunedKilohertz(tunedKHz);
        iq.resize(count);
        band.Render(iq.data(), iq.size());
        settings.channelOffsetHz = clickedHz - tunedKHz * 1000.0;
    }
    Demodulator demodulator(c.rate, kOutputRate);
    settings.volume = 1.0f;
    demodulator.Apply(settings);
    return Spectrum(Demodulate(demodulator, iq), kSettleSamples, kAnalysed, kOutputRate);
}

Station At(Station::Kind kind, double fromChannelHz, double amplitude = 0.1) {
    Station s;
    s.kind = kind;
    s.offsetHz = fromChannelHz;
    s.amplitude = amplitude;
    return s;
}

// Every signal at every input rate.
std::vector<DemodCase> DemodCases() {
    struct Rate {
        double rate;
        double channelOffsetHz;  // for the synthetic stations
    };
    const DemodSettings usb{.mode = DemodMode::USB, .filterWidthHz = 2700, .agc = AgcMode::Off};
    const std::vector<DemodCase> signals{
        {.name = "Am",
         .input = Input::Synthetic,
         .stations = {At(Station::Kind::Am, 0), At(Station::Kind::Am, -9000, 0.3)},
         .settings = {.mode = DemodMode::AM, .filterWidthHz = 6000, .agc = AgcMode::Slow},
         .toneHz = 1000,
         .minToneOverRestDb = 30},
        {.name = "Usb",
         .input = Input::Synthetic,
         .stations = {At(Station::Kind::Carrier, 1500)},
         .settings = usb,
         .toneHz = 1500,
         .minToneOverRestDb = 30,
         .lsbSuppresses = true},
        {.name = "Fm",
         .input = Input::Synthetic,
         .stations = {At(Station::Kind::Fm, 0)},
         .settings = {.mode = DemodMode::FM, .filterWidthHz = 12000, .agc = AgcMode::Slow},
         .toneHz = 1000,
         .minToneOverRestDb = 30},
        {.name = "Am",
         .input = Input::Band,
         .emission = Emission::Am,
         .stationToneHz = 1000,
         .settings = {.mode = DemodMode::AM},
         .toneHz = 1000,
         .minToneOverRestDb = 30},
        {.name = "Usb",
         .input = Input::Band,
         .emission = Emission::Usb,
         .stationToneHz = 1500,
         .settings = {.mode = DemodMode::USB, .agc = AgcMode::Off},
         .toneHz = 1500,
         .lsbSuppresses = true},
        {.name = "Cw700",
         .input = Input::Band,
         .emission = Emission::Carrier,
         .settings = {.mode = DemodMode::CW, .filterWidthHz = 500},
         .toneHz = 700,
         .minToneOverRestDb = 30},
        {.name = "Nfm",
         .input = Input::Band,
         .emission = Emission::Nfm,
         .stationToneHz = 1000,
         .settings = {.mode = DemodMode::FM},
         .toneHz = 1000,
         .minToneOverRestDb = 30},
    };
    std::vector<DemodCase> withPitches = signals;
    for (const double pitch : {700.0, 450.0}) {
        withPitches.push_back(
            {.name = "Cw" + std::to_string(static_cast<int>(pitch)),
             .input = Input::Synthetic,
             .stations = {At(Station::Kind::Carrier, 0), At(Station::Kind::Carrier, 800, 0.3)},
             .settings = {.mode = DemodMode::CW,
                          .filterWidthHz = 500,
                          .agc = AgcMode::Fast,
                          .cwPitchHz = pitch},
             .toneHz = pitch,
             .minToneOverRestDb = 30});
    }
    std::vector<DemodCase> cases;
    for (const Rate rate : {Rate{48000, 7000}, Rate{96000, -30337}, Rate{192000, 60250}}) {
        for (DemodCase c : withPitches) {
            c.rate = rate.rate;
            c.channelOffsetHz = rate.channelOffsetHz;
            c.name = (c.input == Input::Synthetic ? "Synthetic" : "Band") + c.name + "At" +
                     std::to_string(static_cast<int>(c.rate / 1000)) + "kHz";
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

class Demod : public ::testing::TestWithParam<DemodCase> {};

TEST_P(Demod, TheStationsToneComesOutAsExpected) {
    const DemodCase& c = GetParam();
    const Spectrum heard = Listen(c, c.settings);
    EXPECT_NEAR(heard.PeakHz(), c.toneHz, 0.5);
    if (c.minToneOverRestDb) {
        EXPECT_GE(heard.ToneOverRestDb(c.toneHz), *c.minToneOverRestDb);
    }
    if (c.lsbSuppresses) {
        DemodSettings lsb = c.settings;
        lsb.mode = DemodMode::LSB;
        EXPECT_LE(Listen(c, lsb).ToneDb(c.toneHz), heard.ToneDb(c.toneHz) - 40.0);
    }
}

INSTANTIATE_TEST_SUITE_P(SignalsAndRates, Demod, ::testing::ValuesIn(DemodCases()),
                         [](const ::testing::TestParamInfo<DemodCase>& info) {
                             return info.param.name;
                         });

// The board is tuned to 6063 kHz; a CW carrier at 6075.337 kHz is clicked.
// With the channel on the carrier to the hertz the tone sits at the pitch; on
// the whole kHz alone it would be 337 Hz off.
TEST(ChannelOffset, ACarrierComesOutAtThePitchToTheHertz) {
    constexpr double kRate = 192000;
    constexpr double kTunedHz = 6063000;
    constexpr double kCarrierHz = 6075337;
    Station carrier;
    carrier.offsetHz = kCarrierHz - kTunedHz;
    const std::vector<Sample> iq = Render({carrier}, kRate, 2 * 192000);

    for (const bool fine : {true, false}) {
        Demodulator demodulator(kRate);
        demodulator.Apply({.mode = DemodMode::CW,
                           .filterWidthHz = 1000,
                           .agc = AgcMode::Off,
                           .volume = 1.0f,
                           .channelOffsetHz = fine ? kCarrierHz - kTunedHz : 12000.0});
        const Spectrum spectrum(Demodulate(demodulator, iq), 24000, 48000, kOutputRate);
        EXPECT_NEAR(spectrum.PeakHz(), fine ? 700.0 : 1037.0, 0.1) << "fine offset " << fine;
    }
}

// RMS level in dB of the audio after the first half second.
double LevelDb(const std::vector<float>& audio) {
    double sum = 0;
    for (std::size_t n = 24000; n < audio.size(); ++n) {
        sum += static_cast<double>(audio[n]) * audio[n];
    }
    return 10.0 * std::log10(sum / static_cast<double>(audio.size() - 24000) + 1e-30);
}

// A USB tone 60 dB weaker or stronger: the AGC brings both to about the same
// level, without it the level follows the signal; the volume is an audio
// taper (half the volume is a quarter of the amplitude).
TEST(Demodulator, AgcAndVolumeSetTheAudioLevel) {
    constexpr double kRate = 96000;
    auto level = [&](double amplitude, AgcMode agc, float volume) {
        Station tone;
        tone.offsetHz = 10000 + 1000;
        tone.amplitude = amplitude;
        Demodulator demodulator(kRate);
        demodulator.Apply(
            {.mode = DemodMode::USB, .agc = agc, .volume = volume, .channelOffsetHz = 10000});
        return LevelDb(Demodulate(demodulator, Render({tone}, kRate, 96000)));
    };
    for (AgcMode agc : {AgcMode::Slow, AgcMode::Fast}) {
        const double weak = level(0.0005, agc, 1.0f);
        const double strong = level(0.5, agc, 1.0f);
        EXPECT_NEAR(weak, strong, 1.0) << static_cast<int>(agc);
        // The target: a sine of peak 0.3.
        EXPECT_NEAR(strong, 20.0 * std::log10(0.3 / std::sqrt(2.0)), 1.0);
    }
    EXPECT_NEAR(level(0.5, AgcMode::Off, 1.0f) - level(0.0005, AgcMode::Off, 1.0f), 60.0, 0.5);
    EXPECT_NEAR(level(0.5, AgcMode::Slow, 1.0f) - level(0.5, AgcMode::Slow, 0.5f), 12.04, 0.1);
}

TEST(DemodModes, NamesForRigControlRoundTrip) {
    for (DemodMode mode :
         {DemodMode::AM, DemodMode::USB, DemodMode::LSB, DemodMode::CW, DemodMode::FM}) {
        EXPECT_EQ(ModeFromName(ModeName(mode)), mode);
        const std::span<const double> widths = FilterWidths(mode);
        EXPECT_NE(std::find(widths.begin(), widths.end(), DefaultFilterWidth(mode)), widths.end());
        EXPECT_TRUE(std::is_sorted(widths.begin(), widths.end()));
    }
    EXPECT_EQ(ModeName(DemodMode::USB), "USB");
    EXPECT_EQ(ModeFromName("WFM"), std::nullopt);
    EXPECT_EQ(ModeFromName("usb"), std::nullopt);
}

TEST(DemodModes, DefaultWidthsAndPassbandRequests) {
    // Settings that name no width get the mode's default.
    Demodulator demodulator(48000);
    for (const auto& [mode, width] : {std::pair{DemodMode::AM, 6000.0},
                                      {DemodMode::USB, 2700.0},
                                      {DemodMode::LSB, 2700.0},
                                      {DemodMode::CW, 500.0},
                                      {DemodMode::FM, 12000.0}}) {
        EXPECT_EQ(DefaultFilterWidth(mode), width) << ModeName(mode);
        demodulator.Apply({.mode = mode});
        EXPECT_EQ(demodulator.Settings().filterWidthHz, width) << ModeName(mode);
    }
    struct Case {
        DemodMode mode;
        double passbandHz;
        double width;
    };
    for (const Case& c : {Case{DemodMode::USB, 0, 2700}, Case{DemodMode::USB, -1, 2700},
                          Case{DemodMode::USB, 2400, 2400}, Case{DemodMode::LSB, 2500, 2400},
                          Case{DemodMode::CW, 50, 100}, Case{DemodMode::CW, 600, 500},
                          Case{DemodMode::AM, 100000, 10000}, Case{DemodMode::FM, 12500, 12000}}) {
        EXPECT_EQ(FilterWidthForPassband(c.mode, c.passbandHz), c.width)
            << ModeName(c.mode) << " " << c.passbandHz;
    }
}

TEST(Demodulator, RejectsRatesItCannotRunAt) {
    EXPECT_THROW(Demodulator(0), std::invalid_argument);
    EXPECT_THROW(Demodulator(8000), std::invalid_argument);
    EXPECT_THROW(Demodulator(48000.5), std::invalid_argument);
    EXPECT_THROW(Demodulator(std::nan("")), std::invalid_argument);
    EXPECT_THROW(Demodulator(48000, 0), std::invalid_argument);
    EXPECT_THROW(Demodulator(48000, 48000, 0), std::invalid_argument);
    EXPECT_NO_THROW(Demodulator(44100, 48000));
}

// Never throws on size: a short output takes the start of the input that fits.
TEST(Demodulator, TakesWhatItsOutputHasRoomFor) {
    Demodulator demodulator(96000);
    const std::vector<Sample> iq(4096);
    const std::size_t whole = demodulator.MaxOutput(iq.size());
    for (std::size_t room :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, whole / 2, whole - 1}) {
        std::vector<float> out(room);
        EXPECT_LE(demodulator.Process(iq, out), room);
    }
    std::vector<float> out(whole);
    // 4096 samples at 96 kHz: 1024 at the channel rate, 2048 of audio, give or take the
    // resampler's phase.
    EXPECT_GE(demodulator.Process(iq, out), 2047u);
}

// Audio is the same whether the input comes in one piece, in blocks larger
// than the demodulator was made for, or in odd small blocks; none is lost.
TEST(Demodulator, OutputDoesNotDependOnBlockSizes) {
    constexpr double kRate = 96000;
    Station station;
    station.kind = Station::Kind::Am;
    station.offsetHz = 12345;
    const std::vector<Sample> iq = Render({station}, kRate, 96000);
    const DemodSettings settings{.mode = DemodMode::AM, .channelOffsetHz = 12345};

    Demodulator whole(kRate, kOutputRate, 1024);
    whole.Apply(settings);
    const std::vector<float> reference = Demodulate(whole, iq, iq.size());
    EXPECT_NEAR(static_cast<double>(reference.size()), 48000.0, 1.0);
    for (std::size_t block : {1u, 7u, 333u, 1024u, 5000u}) {
        Demodulator pieces(kRate, kOutputRate, 1024);
        pieces.Apply(settings);
        const std::vector<float> audio = Demodulate(pieces, iq, block);
        ASSERT_EQ(audio.size(), reference.size()) << "blocks of " << block;
        for (std::size_t n = 0; n < audio.size(); ++n) {
            ASSERT_NEAR(audio[n], reference[n], 1e-4) << "blocks of " << block << " at " << n;
        }
    }
}

// The operator turns every knob while audio runs, including values no
// control would send: the audio stays finite and within full scale.
TEST(Demodulator, SettingsChangedMidStreamKeepTheAudioBounded) {
    constexpr double kRate = 192000;
    constexpr std::size_t kBlock = 2048;
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    Station strong;
    strong.kind = Station::Kind::Am;
    strong.amplitude = 0.6;
    strong.offsetHz = 3000;
    Station fm;
    fm.kind = Station::Kind::Fm;
    fm.amplitude = 0.3;
    fm.offsetHz = -40000;
    const std::vector<Sample> iq = Render({strong, fm}, kRate, 300 * kBlock, 0.05);

    Demodulator demodulator(kRate, kOutputRate, kBlock);
    std::mt19937 random(7);
    const std::vector<double> odd{nan, inf, -inf, -1.0, 0.0, 1e12};
    auto pick = [&](double usual) {
        return random() % 5 == 0 ? odd[random() % odd.size()] : usual;
    };
    std::vector<float> out(demodulator.MaxOutput(kBlock));
    std::size_t total = 0;
    for (std::size_t at = 0; at < iq.size(); at += kBlock) {
        DemodSettings s;
        s.mode = static_cast<DemodMode>(random() % 5);
        s.filterWidthHz = pick(FilterWidths(s.mode)[random() % FilterWidths(s.mode).size()]);
        s.agc = static_cast<AgcMode>(random() % 6);  // one past the presets
        s.agc.own = {pick(5.0), pick(100.0), pick(300.0)};
        s.agc.thresholdDbfs = pick(-70.0);
        s.agc.manualGainDb = pick(20.0);
        s.volume = static_cast<float>(pick(1.0));
        s.muted = random() % 4 == 0;
        s.cwPitchHz = pick(300.0 + static_cast<double>(random() % 900));
        s.channelOffsetHz = pick(static_cast<double>(random() % 180000) - 90000.0);
        demodulator.Apply(s);
        const DemodSettings& applied = demodulator.Settings();
        ASSERT_TRUE(std::isfinite(applied.filterWidthHz) && std::isfinite(applied.volume) &&
                    std::isfinite(applied.cwPitchHz) && std::isfinite(applied.channelOffsetHz));
        ASSERT_EQ(applied.agc, ClampedAgcSettings(applied.agc));

        const std::size_t written = demodulator.Process({&iq[at], kBlock}, out);
        total += written;
        for (std::size_t n = 0; n < written; ++n) {
            ASSERT_TRUE(std::isfinite(out[n])) << "block " << at / kBlock;
            ASSERT_LE(std::fabs(out[n]), 1.0f) << "block " << at / kBlock;
            if (s.muted) {
                ASSERT_EQ(out[n], 0.0f);
            }
        }
    }
    EXPECT_NEAR(static_cast<double>(total), static_cast<double>(iq.size()) / 4.0, 1.0);
}

// What LatencySeconds says is what a tone burst takes to come through: the
// burst's envelope crosses half its height one group delay after it starts.
TEST(Demodulator, LatencyMatchesAToneBurst) {
    for (double rate : {48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        Demodulator demodulator(rate);
        demodulator.Apply({.mode = DemodMode::USB, .agc = AgcMode::Off, .volume = 1.0f});
        const std::vector<float> audio = Demodulate(demodulator, ToneBurst(rate, 0.1, 0.3, 1500));
        const double measured = static_cast<double>(BurstOnset(audio)) / kOutputRate - 0.1;
        // The crossing waits for the tone's next peak: up to half a period late.
        EXPECT_GE(measured, demodulator.LatencySeconds() - 1e-4);
        EXPECT_LE(measured, demodulator.LatencySeconds() + 0.5 / 1500.0 + 1e-4);
    }
}

}  // namespace
}  // namespace quendal::dsp

// The module through SoapySDR's own API, as a client program meets it: loaded from the
// build by SOAPY_SDR_PLUGIN_PATH, made with SoapySDR::Device::make.
#include <gtest/gtest.h>

#include <SoapySDR/Errors.hpp>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "PulseAudioServer.hpp"
#include "SoapyTesting.hpp"
#include "TempFolder.hpp"
#include "ToneSpectrum.hpp"
#include "WaitUntil.hpp"
#include "device/AdapterClaim.hpp"
#include "tuning/Board.hpp"

namespace quendal::testing {
namespace {

constexpr const char* kSim = "driver=quendal,adapter=sim";

// Gives the text of the exception that making a device throws, for the caller to search for a
// reason. The device is a temporary here: one that is made after all is unmade before the function
// returns.
std::string MakeFailure(const std::string& args) {
    try {
        MakeSoapy(args);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

TEST(SoapyFind, ListsEveryAdapterAndTheSimulatedBoard) {
    const SoapySDR::KwargsList all = SoapySDR::Device::enumerate("driver=quendal");
    std::vector<std::string> adapters;
    for (const SoapySDR::Kwargs& found : all) {
        // at() throws on a missing key, so a result without an adapter, a serial or a label fails
        // the test as well.
        adapters.push_back(found.at("adapter"));
        EXPECT_EQ(found.at("serial"), found.at("adapter"));
        EXPECT_NE(found.at("label").find("Quendal board"), std::string::npos);
    }
    EXPECT_NE(std::find(adapters.begin(), adapters.end(), "sim"), adapters.end());
    EXPECT_NE(std::find(adapters.begin(), adapters.end(), "d2xx"), adapters.end());

    const SoapySDR::KwargsList simulated = SoapySDR::Device::enumerate(kSim);
    ASSERT_EQ(simulated.size(), 1u);
    EXPECT_NE(simulated.front().at("label").find("simulated"), std::string::npos);
    // An unknown adapter makes the find come back empty rather than throw; it is the make with the
    // same arguments that fails.
    EXPECT_TRUE(SoapySDR::Device::enumerate("driver=quendal,adapter=nonesuch").empty());
}

struct Refused {
    std::string args;
    std::string reason;
};

TEST(SoapyMake, RefusesBadArgumentsWithTheReason) {
    const std::vector<Refused> cases = {
        {"rate=44100", "rate=44100 is not a rate the simulated board has (48000, 96000, 192000)"},
        {"rate=fast", "rate=fast is not a whole number"},
        {"input=9", "input=9 is not a whole number in 1..8"},
        {"input=0", "input=0 is not a whole number in 1..8"},
        {"trim=256", "trim=256 is not a whole number in 0..255"},
        {"format=s8", "format=s8 must be s16, s24 or f32"},
        {"swapiq=maybe", "swapiq=maybe must be true or false"},
    };
    for (const Refused& refused : cases) {
        SCOPED_TRACE(refused.args);
        // A new log for each case, so the count of one below means that this make logged its
        // reason exactly once, besides throwing it.
        const SoapyLog log;
        EXPECT_NE(MakeFailure(std::string(kSim) + "," + refused.args).find(refused.reason),
                  std::string::npos);
        EXPECT_EQ(log.Count(refused.reason), 1u);
    }
}

TEST(SoapyMake, RefusesAnUnknownAdapterAndACardThatIsNotThere) {
    {
        // SoapySDR finds before it makes: the reason comes with the find.
        const SoapyLog log;
        EXPECT_FALSE(MakeFailure("driver=quendal,adapter=nonesuch").empty());
        // At least one and not exactly one: the line comes from the find, and the test does not
        // fix how often a make runs it.
        EXPECT_GE(log.Count("adapter=nonesuch is not a known adapter (d2xx, ftdi, sim)"), 1u);
    }
    const SoapyLog log;
    // The search stops at the colon, because the list of capture devices that follows differs from
    // machine to machine.
    EXPECT_NE(MakeFailure("driver=quendal,adapter=ftdi,card=nonesuch")
                  .find("card=nonesuch is not there (capture devices: "),
              std::string::npos);
}

TEST(SoapyMake, TakesInputTrimRateAndSwapInTheFirstPass) {
    // The log has to start before the make, or the pass sent while the device is being made would
    // be missed.
    const SoapyLog log;
    const SoapyDevice device =
        MakeSoapy(std::string(kSim) + ",input=3,trim=100,rate=96000,swapiq=true");
    EXPECT_EQ(device->getAntenna(SOAPY_SDR_RX, 0), "In3");
    EXPECT_EQ(device->readSetting("trim"), "100");
    EXPECT_EQ(device->readSetting("swapiq"), "true");
    EXPECT_EQ(device->getSampleRate(SOAPY_SDR_RX, 0), 96000.0);
    // One decoded line for the whole make: the arguments are in place before the board is first
    // set, so there is no pass with the defaults followed by another with input 3.
    EXPECT_EQ(log.Count("simulated board decoded"), 1u);
    EXPECT_NE(device->readSetting("board").find(", In3, 0 dB"), std::string::npos);
    // The decoded value went through text in kHz and a multiplication by 1000, so it is compared
    // within a thousandth of a hertz and not for equality.
    EXPECT_NEAR(DecodedHz(*device), device->getFrequency(SOAPY_SDR_RX, 0, "RF"), 1e-3);
}

TEST(SoapyFrequency, OverallLandsOnTheFrequencyAndTheBoardOnTheNearestRealOne) {
    const SoapyDevice device = MakeSoapy(kSim);
    // The lowest lies below the board's range and is made up by the shift.
    for (const double wanted :
         {6063000.0, 6046750.0, 7000000.7, 549321.25, 15449100.0, 29999000.0, 1000.5}) {
        SCOPED_TRACE(wanted);
        device->setFrequency(SOAPY_SDR_RX, 0, wanted);
        const double radio = device->getFrequency(SOAPY_SDR_RX, 0, "RF");
        EXPECT_NEAR(device->getFrequency(SOAPY_SDR_RX, 0), wanted, 1.0);
        // The expected value comes from the same tuning functions, with a correction of 0, so
        // exact equality is right here.
        EXPECT_EQ(radio, tuning::RealTunedHz(tuning::NearestPosition(wanted, 0), 0));
        // RF and BB add up to the overall frequency. If the board stood at 6047000 Hz for a wanted
        // 6046750 Hz, BB would be -250 Hz.
        EXPECT_NEAR(device->getFrequency(SOAPY_SDR_RX, 0, "BB"), wanted - radio, 1e-6);
        // The real frequency, not the whole kHz: what the simulated board decoded.
        EXPECT_NEAR(DecodedHz(*device), radio, 1e-3);
    }
    // Beyond reach: the highest position and the widest shift.
    device->setFrequency(SOAPY_SDR_RX, 0, 31e6);
    // 24000 is half the 48000 Hz rate that the device has when no rate is given. A frequency out
    // of reach is clamped to this sum and not refused.
    EXPECT_EQ(device->getFrequency(SOAPY_SDR_RX, 0),
              tuning::RealTunedHz(tuning::kHighestPosition, 0) + 24000.0);
}

TEST(SoapyFrequency, PassOnlyWhenThePositionChanges) {
    const SoapyDevice device = MakeSoapy(kSim);
    device->setFrequency(SOAPY_SDR_RX, 0, 7000000.0);
    // Starts after the first tuning, so that the pass which brought the board to 7 MHz is not
    // counted.
    const SoapyLog log;
    device->setFrequency(SOAPY_SDR_RX, 0, 7000000.0 + 150.0);
    // Naming BB moves the shift alone: the board stays where it is and the overall frequency
    // becomes RF - 3000 Hz.
    device->setFrequency(SOAPY_SDR_RX, 0, "BB", -3000.0);
    EXPECT_EQ(log.Count("simulated board decoded"), 0u);
    EXPECT_EQ(device->getFrequency(SOAPY_SDR_RX, 0, "BB"), -3000.0);
    // A step of 100 kHz is more than the shift can cover, which reaches 24 kHz either way at this
    // rate, so the board needs a new position and gets it in a single pass.
    device->setFrequency(SOAPY_SDR_RX, 0, 7100000.0);
    EXPECT_EQ(log.Count("simulated board decoded"), 1u);
}

TEST(SoapyFrequency, ArgumentsPinOrSkipAComponent) {
    const SoapyDevice device = MakeSoapy(kSim);
    device->setFrequency(SOAPY_SDR_RX, 0, 7000000.0);
    const double radio = device->getFrequency(SOAPY_SDR_RX, 0, "RF");
    // With RF ignored the shift has to take the whole step of about 10 kHz, which still fits
    // within its 24 kHz.
    device->setFrequency(SOAPY_SDR_RX, 0, 7010000.0, {{"RF", "IGNORE"}});
    EXPECT_EQ(device->getFrequency(SOAPY_SDR_RX, 0, "RF"), radio);
    EXPECT_NEAR(device->getFrequency(SOAPY_SDR_RX, 0), 7010000.0, 1.0);
    // A number pins the component: the board goes to a position near 6990 kHz, and the shift makes
    // up the remaining 10 kHz or so.
    device->setFrequency(SOAPY_SDR_RX, 0, 7000000.0, {{"RF", "6990000"}});
    EXPECT_NEAR(device->getFrequency(SOAPY_SDR_RX, 0, "RF"), 6990000.0, 1000.0);
    EXPECT_NEAR(device->getFrequency(SOAPY_SDR_RX, 0), 7000000.0, 1.0);
    // This builds on the step before: BB keeps its roughly 10000 Hz, so the 5 kHz step falls to
    // the board, which moves to around 6995 kHz.
    device->setFrequency(SOAPY_SDR_RX, 0, 7005000.0, {{"BB", "IGNORE"}});
    EXPECT_NEAR(device->getFrequency(SOAPY_SDR_RX, 0, "BB"), 10000.0, 1000.0);
    // The value for a component is either a number or IGNORE; other words are refused with an
    // exception.
    EXPECT_THROW(device->setFrequency(SOAPY_SDR_RX, 0, 7e6, {{"RF", "near"}}), std::exception);
}

TEST(SoapyFrequency, CorrectionRetunesTheBoardAndKeepsTheFrequency) {
    const SoapyDevice device = MakeSoapy(kSim);
    device->setFrequency(SOAPY_SDR_RX, 0, 15449100.0);
    device->setFrequencyCorrection(SOAPY_SDR_RX, 0, 120.0);
    EXPECT_EQ(device->getFrequencyCorrection(SOAPY_SDR_RX, 0), 120.0);
    // The correction can also be read as the frequency component CORR, in ppm and not in Hz.
    EXPECT_EQ(device->getFrequency(SOAPY_SDR_RX, 0, "CORR"), 120.0);
    EXPECT_NEAR(device->getFrequency(SOAPY_SDR_RX, 0), 15449100.0, 1.0);
    const double radio = device->getFrequency(SOAPY_SDR_RX, 0, "RF");
    // The position is chosen with the correction counted in, so RF is what the board really
    // receives at 120 ppm, not the nominal frequency of its setting.
    EXPECT_EQ(radio, tuning::RealTunedHz(tuning::NearestPosition(15449100.0, 120.0), 120.0));
    // 120 ppm fast at 15.4 MHz is 1.85 kHz: the board is set to a lower position.
    EXPECT_LT(DecodedHz(*device), radio - 1000.0);
    EXPECT_THROW(device->setFrequencyCorrection(SOAPY_SDR_RX, 0, 900.0), std::exception);
}

TEST(SoapyFrequency, ComponentsAndRanges) {
    const SoapyDevice device = MakeSoapy(kSim + std::string(",rate=96000"));
    EXPECT_EQ(device->listFrequencies(SOAPY_SDR_RX, 0),
              (std::vector<std::string>{"RF", "BB", "CORR"}));
    const SoapySDR::RangeList radio = device->getFrequencyRange(SOAPY_SDR_RX, 0, "RF");
    // An assertion that ends the test, because the next lines index the first element.
    ASSERT_EQ(radio.size(), 1u);
    EXPECT_EQ(radio[0].minimum(), tuning::RealTunedHz(tuning::kLowestPosition, 0));
    EXPECT_EQ(radio[0].maximum(), tuning::RealTunedHz(tuning::kHighestPosition, 0));
    // The shift reaches half the sample rate either way, so the 96000 Hz given above makes it
    // -48000 to 48000 Hz.
    const SoapySDR::RangeList baseband = device->getFrequencyRange(SOAPY_SDR_RX, 0, "BB");
    ASSERT_EQ(baseband.size(), 1u);
    EXPECT_EQ(baseband[0].minimum(), -48000.0);
    EXPECT_EQ(baseband[0].maximum(), 48000.0);
    EXPECT_THROW(device->getFrequency(SOAPY_SDR_RX, 0, "IF"), std::exception);
}

TEST(SoapyControls, AntennasAndAttenuatorReachTheBoard) {
    const SoapyDevice device = MakeSoapy(kSim);
    EXPECT_EQ(device->listAntennas(SOAPY_SDR_RX, 0),
              (std::vector<std::string>{"In1", "In2", "In3", "In4", "In5", "In6", "In7", "In8"}));
    EXPECT_EQ(device->listGains(SOAPY_SDR_RX, 0), std::vector<std::string>{"ATT"});
    const SoapySDR::Range range = device->getGainRange(SOAPY_SDR_RX, 0, "ATT");
    EXPECT_EQ(range.minimum(), -20.0);
    EXPECT_EQ(range.maximum(), 0.0);
    EXPECT_EQ(range.step(), 10.0);
    // One round: the antenna and gain asked for, the gain expected back, and the part of the
    // board's text that shows both. The attenuator goes to the nearest of 0, -10 and -20 dB: -4 is
    // 4 from 0 and 6 from -10, so it becomes 0, and -16 becomes -20.
    struct Choice {
        std::string antenna;
        double gain;
        double stepTaken;
        std::string decoded;
    };
    for (const Choice& choice : std::vector<Choice>{{"In8", -20.0, -20.0, "In8, -20 dB"},
                                                    {"In2", -10.0, -10.0, "In2, -10 dB"},
                                                    {"In5", -4.0, 0.0, "In5, 0 dB"},
                                                    {"In5", -16.0, -20.0, "In5, -20 dB"},
                                                    {"In1", 0.0, 0.0, "In1, 0 dB"}}) {
        SCOPED_TRACE(choice.decoded);
        device->setAntenna(SOAPY_SDR_RX, 0, choice.antenna);
        // Antenna and gain are set by separate calls but looked up in one text, so the second call
        // must also keep what the first one set.
        device->setGain(SOAPY_SDR_RX, 0, "ATT", choice.gain);
        EXPECT_EQ(device->getAntenna(SOAPY_SDR_RX, 0), choice.antenna);
        EXPECT_EQ(device->getGain(SOAPY_SDR_RX, 0, "ATT"), choice.stepTaken);
        EXPECT_NE(device->readSetting("board").find(choice.decoded), std::string::npos);
    }
    EXPECT_THROW(device->setAntenna(SOAPY_SDR_RX, 0, "In9"), std::exception);
    EXPECT_THROW(device->setGain(SOAPY_SDR_RX, 0, "LNA", 0.0), std::exception);
    EXPECT_THROW(device->writeSetting("trim", "300"), std::exception);
    // A valid trim is still taken after a refused one, and reads back as the text that was
    // written.
    device->writeSetting("trim", "90");
    EXPECT_EQ(device->readSetting("trim"), "90");
}

TEST(SoapyRates, ListAndRangesAgreeAndOthersAreRefused) {
    const SoapyDevice device = MakeSoapy(kSim);
    const std::vector<double> rates = device->listSampleRates(SOAPY_SDR_RX, 0);
    EXPECT_EQ(rates, (std::vector<double>{48000, 96000, 192000}));
    const SoapySDR::RangeList ranges = device->getSampleRateRange(SOAPY_SDR_RX, 0);
    ASSERT_EQ(ranges.size(), rates.size());
    // Each rate is a range of its own whose ends are equal, in the order of the list, so a client
    // that reads ranges finds no rate in between.
    for (std::size_t i = 0; i < rates.size(); ++i) {
        EXPECT_EQ(ranges[i].minimum(), rates[i]);
        EXPECT_EQ(ranges[i].maximum(), rates[i]);
    }
    device->setSampleRate(SOAPY_SDR_RX, 0, 192000);
    EXPECT_EQ(device->getSampleRate(SOAPY_SDR_RX, 0), 192000.0);
    EXPECT_THROW(device->setSampleRate(SOAPY_SDR_RX, 0, 44100), std::exception);
    // The refused rate must leave the former one in force.
    EXPECT_EQ(device->getSampleRate(SOAPY_SDR_RX, 0), 192000.0);
}

// One case of the carrier test. The carrier is expected at carrier - frequency in the stream:
// 6050000 - 6046750 = 3250 Hz, and 15447000 - 15449100 = -2100 Hz. The cases lie on both sides of
// zero, so a mirrored band or a shift of the wrong sign would show.
struct Tuned {
    std::string format;
    double frequency;
    double carrier;  // a station's carrier (see dsp::DefaultStations)
};

class SoapyStations : public ::testing::TestWithParam<Tuned> {};

// The carrier lies where the overall frequency says, within one bin of a 0.73 Hz FFT: the
// board's real frequency and the exact shift make up the frequency between them. (A carrier
// right on the board's frequency would go with the DC.)
TEST_P(SoapyStations, CarrierAtTheOffsetTheFrequencySays) {
    const Tuned& tuned = GetParam();
    const SoapyDevice device = MakeSoapy(kSim);
    device->setFrequency(SOAPY_SDR_RX, 0, tuned.frequency);
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, tuned.format);
    ASSERT_EQ(device->activateStream(stream), 0);
    // At 48000 samples a second this is about 1.4 seconds of signal.
    constexpr std::size_t kCount = 65536;
    std::vector<std::complex<float>> samples;
    if (tuned.format == SOAPY_SDR_CF32) {
        int status = 0;
        samples = ReadSamples(*device, stream, kCount, status);
        ASSERT_EQ(status, 0);
    } else {
        std::vector<std::int16_t> pairs(2 * kCount);
        std::size_t filled = 0;
        while (filled < kCount) {
            void* buffers[] = {pairs.data() + 2 * filled};
            int flags = 0;
            long long timeNs = 0;
            const int got =
                device->readStream(stream, buffers, kCount - filled, flags, timeNs, 2'000'000);
            ASSERT_TRUE(got > 0 || got == SOAPY_SDR_OVERFLOW) << got;
            filled += got > 0 ? static_cast<std::size_t>(got) : 0;
        }
        for (std::size_t i = 0; i < kCount; ++i) {
            // Dividing by 32768 brings the integers to the CF32 scale, with -32768 becoming -1.0,
            // so both formats go through the same spectrum and the same limits.
            samples.emplace_back(pairs[2 * i] / 32768.0f, pairs[2 * i + 1] / 32768.0f);
        }
    }
    device->deactivateStream(stream);
    device->closeStream(stream);

    const ToneSpectrum spectrum(samples, 48000.0);
    const double offset = tuned.carrier - tuned.frequency;
    EXPECT_NEAR(spectrum.PeakFrequencyNear(offset, 100.0), offset, spectrum.BinWidth());
    // The carrier must also stand 30 dB above the level 400 Hz beside it, so that a chance peak in
    // the noise does not pass for it.
    EXPECT_GT(spectrum.LevelDb(offset), spectrum.LevelDb(offset + 400.0) + 30.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, SoapyStations,
                         ::testing::Values(Tuned{SOAPY_SDR_CF32, 6046750.0, 6050000.0},
                                           Tuned{SOAPY_SDR_CS16, 6046750.0, 6050000.0},
                                           Tuned{SOAPY_SDR_CF32, 15449100.0, 15447000.0},
                                           Tuned{SOAPY_SDR_CF32, 6076234.5, 6075000.0}));

// DC removal and the channel order through Soapy's own calls, seen in the stream.
TEST(SoapyStream, CorrectionsThroughSoapysCalls) {
    const SoapyDevice device = MakeSoapy(kSim);
    EXPECT_TRUE(device->getDCOffsetMode(SOAPY_SDR_RX, 0));
    // Off at first, because DC removal would take away the very carrier at 0 Hz whose level is
    // measured for comparison.
    device->setDCOffsetMode(SOAPY_SDR_RX, 0, false);
    device->setIQBalanceMode(SOAPY_SDR_RX, 0, true);
    EXPECT_TRUE(device->getIQBalanceMode(SOAPY_SDR_RX, 0));
    // Switched back off after the read-back, so that the measurements start without it.
    device->setIQBalanceMode(SOAPY_SDR_RX, 0, false);
    // "Time Signal Radio" on the board's own frequency: its carrier lies at 0 Hz.
    device->setFrequency(SOAPY_SDR_RX, 0, 6000000.0);
    // The comparison rests on a shift of 0. With the board on another frequency the carrier would
    // not lie at 0 Hz, and DC removal would leave it alone.
    ASSERT_EQ(device->getFrequency(SOAPY_SDR_RX, 0, "RF"), 6000000.0);
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, "CF32");
    ASSERT_EQ(device->activateStream(stream), 0);
    int status = 0;
    // Each call first drops 12000 samples, a quarter of a second at 48000 a second, so that a
    // setting just changed has reached the samples that are measured.
    const auto spectrum = [&] {
        ReadSamples(*device, stream, 12000, status);  // what came before the change
        return ToneSpectrum(ReadSamples(*device, stream, 65536, status), 48000.0);
    };
    const double kept = spectrum().LevelDb(0.0);
    device->setDCOffsetMode(SOAPY_SDR_RX, 0, true);
    EXPECT_LT(spectrum().LevelDb(0.0), kept - 30.0);
    // Swapped, the board's band is mirrored about its frequency before the shift.
    device->writeSetting("swapiq", "true");
    device->setFrequency(SOAPY_SDR_RX, 0, 6046750.0);
    const double radio = device->getFrequency(SOAPY_SDR_RX, 0, "RF");
    // The carrier lies at 6050000 - RF in the board's band, the swap turns its sign, and the shift
    // then subtracts 6046750 - RF. With RF at 6047000 Hz, for example, +3000 becomes -3000, and
    // -3000 - (-250) gives -2750 Hz; unswapped it would be +3250 Hz.
    const double mirrored = -(6050000.0 - radio) - (6046750.0 - radio);
    EXPECT_NEAR(spectrum().PeakFrequencyNear(mirrored, 100.0), mirrored, 1.0);
    ASSERT_EQ(status, 0);
    device->closeStream(stream);
}

TEST(SoapyStream, FormatsAndRefusals) {
    const SoapyDevice device = MakeSoapy(kSim);
    EXPECT_EQ(device->getStreamFormats(SOAPY_SDR_RX, 0),
              (std::vector<std::string>{"CF32", "CS16"}));
    double fullScale = 0.0;
    EXPECT_EQ(device->getNativeStreamFormat(SOAPY_SDR_RX, 0, fullScale), "CF32");
    // The variable starts at 0.0, so this also shows that the call filled it in. Full scale is 1.0
    // for the float format.
    EXPECT_EQ(fullScale, 1.0);
    EXPECT_EQ(device->getNumChannels(SOAPY_SDR_RX), 1u);
    EXPECT_EQ(device->getNumChannels(SOAPY_SDR_TX), 0u);
    EXPECT_THROW(device->setupStream(SOAPY_SDR_RX, "CS8"), std::exception);
    // The list holds channel numbers. Channel 0 is the only one for receiving, so 1 is refused.
    EXPECT_THROW(device->setupStream(SOAPY_SDR_RX, "CF32", {1}), std::exception);
    EXPECT_THROW(device->setupStream(SOAPY_SDR_TX, "CF32"), std::exception);
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, "CF32");
    // A device has one stream at a time. Once the first is closed, another can be set up, even in
    // the other format.
    EXPECT_THROW(device->setupStream(SOAPY_SDR_RX, "CF32"), std::exception);
    device->closeStream(stream);
    device->closeStream(device->setupStream(SOAPY_SDR_RX, "CS16"));
}

TEST(SoapyStream, ReadTimesOutWhileInactive) {
    const SoapyDevice device = MakeSoapy(kSim);
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, "CF32");
    std::vector<std::complex<float>> block(1024);
    void* buffers[] = {block.data()};
    int flags = 0;
    long long timeNs = 0;
    // Timeouts are in microseconds: 20 ms where a timeout is expected, which keeps the test short,
    // and 2 s where samples must come.
    EXPECT_EQ(device->readStream(stream, buffers, block.size(), flags, timeNs, 20'000),
              SOAPY_SDR_TIMEOUT);
    ASSERT_EQ(device->activateStream(stream), 0);
    EXPECT_GT(device->readStream(stream, buffers, block.size(), flags, timeNs, 2'000'000), 0);
    device->deactivateStream(stream);
    // After deactivation a read gives nothing, not even samples left over from the active time.
    EXPECT_EQ(device->readStream(stream, buffers, block.size(), flags, timeNs, 20'000),
              SOAPY_SDR_TIMEOUT);
    device->closeStream(stream);
}

TEST(SoapyStream, LostSamplesAreReportedOnceAsAnOverflow) {
    // The highest rate makes unread samples pile up fastest. A block of 256 is then only 1.3 ms of
    // signal.
    const SoapyDevice device = MakeSoapy(kSim + std::string(",rate=192000"));
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, "CF32");
    ASSERT_EQ(device->activateStream(stream), 0);
    std::vector<std::complex<float>> block(256);
    void* buffers[] = {block.data()};
    int flags = 0;
    long long timeNs = 0;
    // A reader far slower than the band: a small block now and then.
    int status = 0;
    EXPECT_TRUE(WaitUntil([&] {
        status = device->readStream(stream, buffers, block.size(), flags, timeNs, 1'000'000);
        return status == SOAPY_SDR_OVERFLOW;
    }));
    // Reporting the overflow clears it: the very next read must bring samples again.
    EXPECT_GT(device->readStream(stream, buffers, block.size(), flags, timeNs, 1'000'000), 0);
    device->closeStream(stream);
}

// The adapters' claims in a runtime folder of the test's own: cases run side by side.
class PrivateClaims {
public:
    // The folder member is made before this body runs, so its path is ready. The variable holds
    // for the whole process and is inherited by the programs it starts, so an instance has to
    // exist before the first claim is taken.
    PrivateClaims() { setenv("XDG_RUNTIME_DIR", folder_.path.c_str(), 1); }

private:
    TempFolder folder_;
};

// Clients call from their own threads (a GUI's, a streaming loop's): the board takes each
// call whole and the stream runs on meanwhile.
TEST(SoapyThreads, CallsFromSeveralThreadsWhileStreaming) {
    const SoapyDevice device = MakeSoapy(kSim);
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, "CF32");
    ASSERT_EQ(device->activateStream(stream), 0);
    std::atomic<bool> done{false};
    std::atomic<std::size_t> read{0};
    // The reader only notes a bad status, and the test's own thread judges it after the join.
    // Overflows and timeouts are normal here, as the callers keep retuning the board.
    std::atomic<int> failure{0};
    std::thread reader([&] {
        std::vector<std::complex<float>> block(1024);
        void* buffers[] = {block.data()};
        // The read timeout of 100 ms bounds how long the thread takes to notice that it is done.
        while (!done) {
            int flags = 0;
            long long timeNs = 0;
            const int got =
                device->readStream(stream, buffers, block.size(), flags, timeNs, 100'000);
            if (got > 0) {
                read += static_cast<std::size_t>(got);
            } else if (got != SOAPY_SDR_OVERFLOW && got != SOAPY_SDR_TIMEOUT) {
                failure = got;
            }
        }
    });
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 3; ++caller) {
        // The number is captured by value, as the loop variable changes while the threads run. It
        // gives each thread its own input, attenuation, correction and 50 Hz offset, so the calls
        // really compete for different settings.
        callers.emplace_back([&device, caller] {
            for (int i = 0; i < 100; ++i) {
                device->setFrequency(SOAPY_SDR_RX, 0, 6e6 + 1000.0 * i + 50.0 * caller);
                device->setAntenna(SOAPY_SDR_RX, 0, "In" + std::to_string(caller + 1));
                device->setGain(SOAPY_SDR_RX, 0, "ATT", -10.0 * caller);
                device->setFrequencyCorrection(SOAPY_SDR_RX, 0, caller);
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    // The callers may be through before the first block arrives, so the reader is given time to
    // read something before it is stopped.
    EXPECT_TRUE(WaitUntil([&] { return read > 0; }));
    done = true;
    // The reader has to be joined before its result is judged and before the stream it reads from
    // is closed.
    reader.join();
    EXPECT_EQ(failure, 0);
    // The last call of each kind holds, and the board decoded the pass that made it.
    device->setFrequencyCorrection(SOAPY_SDR_RX, 0, 0.0);
    device->setFrequency(SOAPY_SDR_RX, 0, 7000123.0);
    device->setAntenna(SOAPY_SDR_RX, 0, "In6");
    device->setGain(SOAPY_SDR_RX, 0, "ATT", -20.0);
    EXPECT_NEAR(device->getFrequency(SOAPY_SDR_RX, 0), 7000123.0, 1.0);
    EXPECT_NEAR(DecodedHz(*device), device->getFrequency(SOAPY_SDR_RX, 0, "RF"), 1e-3);
    EXPECT_NE(device->readSetting("board").find("In6, -20 dB"), std::string::npos);
    device->closeStream(stream);
}

TEST(SoapyHolder, AnAdapterHeldElsewhereIsRefusedNamingTheHolder) {
    const PrivateClaims claims;
    // Stands in for another program that holds the adapter. The claim is kept in a variable
    // because it has to last through the make below.
    const auto held = device::AdapterClaim::Take("ftdi", "quendal-sdr (pid 4242)");
    const SoapyLog log;
    EXPECT_NE(MakeFailure("driver=quendal,adapter=ftdi")
                  .find("adapter \"ftdi\" is in use by quendal-sdr (pid 4242)"),
              std::string::npos);
    EXPECT_EQ(log.Count("is in use by quendal-sdr (pid 4242)"), 1u);
    // The simulated board is never held: every opening has a board of its own.
    const SoapyDevice first = MakeSoapy(kSim);
    // Opened while the first is still alive; a claim on the simulated board would make this throw.
    const SoapyDevice second = MakeSoapy(kSim);
}

// A private sound server with a 96 kHz null sink: a real card for the board.
class SoapyCard : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PulseAudioServer::Installed()) {
            // A skip in SetUp also keeps the test's body from running, so no test goes on without
            // its server.
            GTEST_SKIP() << "pulseaudio and pactl are not installed";
        }
        std::string error;
        ASSERT_TRUE(server.Start({{"iq96", 96000}}, error)) << error;
    }
    // Declared before the server, so the private runtime folder is in place before SetUp starts
    // the server and outlives it.
    const PrivateClaims claims;
    PulseAudioServer server;
    // PulseAudio offers what is played into a sink as a capture source named after it with
    // ".monitor", so the name has to match the sink started in SetUp.
    const std::string card = "driver=quendal,adapter=ftdi,card=pulse:iq96.monitor";
};

TEST_F(SoapyCard, RatesAreTheCardsOwn) {
    // 48000 is a rate the simulated board has, so the refusal shows that the rates of this adapter
    // come from the card.
    EXPECT_NE(MakeFailure(card + ",rate=48000")
                  .find("rate=48000 is not a rate card=pulse:iq96.monitor opens (96000)"),
              std::string::npos);
    const SoapyDevice device = MakeSoapy(card);
    EXPECT_EQ(device->listSampleRates(SOAPY_SDR_RX, 0), std::vector<double>{96000});
    EXPECT_EQ(device->getSampleRate(SOAPY_SDR_RX, 0), 96000.0);
    EXPECT_EQ(device->getHardwareInfo().at("card"), "pulse:iq96.monitor");
}

TEST_F(SoapyCard, TheModuleHoldsTheAdapterAgainstTheWindowAndServe) {
    const SoapyDevice device = MakeSoapy(card);
    try {
        // Must throw, as the device above holds the adapter even without a stream. The line after
        // it is reached only if the claim succeeds.
        device::AdapterClaim::Take("ftdi", "quendal-sdr (pid 1)");
        ADD_FAILURE() << "the adapter was claimed twice";
    } catch (const device::AdapterHeldError& error) {
        EXPECT_NE(std::string(error.what()).find("through SoapySDR"), std::string::npos)
            << error.what();
    }
    // Both programs have to give up by themselves with a failing exit code and name the holder.
    // Port 0 lets the system choose a free port, and Qt's offscreen platform needs no display, so
    // neither can fail for those reasons instead.
    for (const std::vector<std::string>& program :
         {std::vector<std::string>{QUENDALCTL, "serve", "--adapter", "ftdi", "--listen",
                                   "127.0.0.1:0"},
          std::vector<std::string>{"env", "QT_QPA_PLATFORM=offscreen", QUENDAL_SDR, "--adapter",
                                   "ftdi"}}) {
        SCOPED_TRACE(program[0] + " " + program[1]);
        std::string output;
        EXPECT_NE(RunProgram(program, &output), 0);
        EXPECT_NE(output.find("adapter \"ftdi\" is in use by "), std::string::npos) << output;
        EXPECT_NE(output.find(" through SoapySDR"), std::string::npos) << output;
    }
}

TEST_F(SoapyCard, StreamsTheCardAndEndsWithAnErrorWhenItGoes) {
    const SoapyDevice device = MakeSoapy(card);
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, "CF32");
    ASSERT_EQ(device->activateStream(stream), 0);
    int status = 0;
    // A tenth of a second at 96000 a second, read in full, shows that the stream was running
    // before the server is stopped.
    EXPECT_EQ(ReadSamples(*device, stream, 9600, status).size(), 9600u);
    server.Stop();
    std::vector<std::complex<float>> block(1024);
    void* buffers[] = {block.data()};
    int flags = 0;
    long long timeNs = 0;
    // Samples already buffered or a timeout may come before the error, so reads are repeated until
    // it appears.
    EXPECT_TRUE(WaitUntil([&] {
        return device->readStream(stream, buffers, block.size(), flags, timeNs, 100'000) ==
               SOAPY_SDR_STREAM_ERROR;
    }));
    // A stream that ended in an error is still closed by the client like any other.
    device->closeStream(stream);
}

}  // namespace
}  // namespace quendal::testing

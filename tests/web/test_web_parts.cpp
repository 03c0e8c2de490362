// SPDX-License-Identifier: GPL-3.0-or-later
// The web receiver's pure parts: the audio and waterfall coding, the page's
// commands, the limits from the settings file.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include "web/ImaAdpcm.hpp"
#include "web/ListenerCommand.hpp"
#include "web/OperatorPassword.hpp"
#include "web/PageLabels.hpp"
#include "web/WaterfallRow.hpp"
#include "web/WebLimits.hpp"

namespace quendal::web {
namespace {

// Checks the web receiver's self-contained functions by feeding them made-up input and comparing
// exact results or bounds, with no server or socket. Audio and waterfall rows are encoded and
// decoded again; commands, passwords, spans, labels and limits are checked against worked values,
// with stress on their edges. Tone and SignalToErrorDb serve the audio tests, while the small case
// structs hold table rows. The tests share no state and can run in any order.
std::vector<std::int16_t> Tone(std::size_t count, double hz, double amplitude) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The amplitude is a share of full scale at 12000 samples a second. A 1000 Hz tone
        // therefore repeats every 12 samples, and at 0.003 it peaks at sample 3 with 0.003 *
        // 32767, rounded to 98.
        samples[i] = static_cast<std::int16_t>(
            std::lround(amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * hz * i / 12000.0)));
    }
    return samples;
}

// Compares summed squares from `skip` onwards, leaving out the coder's settling time. `got` must
// be at least as long as `wanted`.
double SignalToErrorDb(const std::vector<std::int16_t>& wanted,
                       const std::vector<std::int16_t>& got, std::size_t skip) {
    double signal = 0;
    double error = 0;
    for (std::size_t i = skip; i < wanted.size(); ++i) {
        signal += double(wanted[i]) * wanted[i];
        // The conversion to double comes before the multiplication: a difference can reach 65535,
        // whose square does not fit an int.
        error += double(wanted[i] - got[i]) * (wanted[i] - got[i]);
    }
    // The floor of 1 keeps a perfect copy from dividing by zero.
    return 10.0 * std::log10(signal / std::max(error, 1.0));
}

TEST(ImaAdpcm, TonesComeBackCloseLoudOrQuiet) {
    for (const double amplitude : {0.9, 0.1, 0.003}) {
        const auto tone = Tone(6000, 1000.0, amplitude);
        AdpcmState state;
        std::vector<std::uint8_t> bytes;
        EncodeAdpcm(tone, state, bytes);
        // Four bits a sample put two samples in a byte, so 6000 samples give 3000 bytes.
        ASSERT_EQ(bytes.size(), tone.size() / 2);
        const auto decoded = DecodeAdpcm(bytes, tone.size(), AdpcmState{});
        // After the step has adapted (a few ms), within what 4 bits a sample give.
        EXPECT_GT(SignalToErrorDb(tone, decoded, 240), 18.0) << amplitude;
    }
}

TEST(ImaAdpcm, EachFramesStateDecodesItAlone) {
    // A page that misses a frame decodes the next from its header's state.
    const auto tone = Tone(1001, 700.0, 0.5);
    AdpcmState whole;
    std::vector<std::uint8_t> all;
    EncodeAdpcm(tone, whole, all);
    AdpcmState running;
    std::vector<std::uint8_t> first;
    // The cut at 500 is even, so the first part ends on a whole byte. The total of 1001 is odd,
    // which also covers a last byte that is half used.
    EncodeAdpcm({tone.data(), 500}, running, first);
    // Copied before the second call, which moves `running` on to the end of the tone.
    const AdpcmState atSecond = running;
    std::vector<std::uint8_t> second;
    EncodeAdpcm({tone.data() + 500, 501}, running, second);
    const auto decodedAll = DecodeAdpcm(all, tone.size(), AdpcmState{});
    const auto decodedSecond = DecodeAdpcm(second, 501, atSecond);
    ASSERT_EQ(decodedSecond.size(), 501u);
    // Sample for sample the same as the second part of the unbroken decoding, not merely close to
    // it.
    EXPECT_TRUE(std::equal(decodedSecond.begin(), decodedSecond.end(), decodedAll.begin() + 500));
    // Coding in pieces must leave the coder exactly where coding in one go does.
    EXPECT_EQ(whole.predictor, running.predictor);
    EXPECT_EQ(whole.stepIndex, running.stepIndex);
}

TEST(ImaAdpcm, FullScaleSquareWaveStaysInRange) {
    std::vector<std::int16_t> square(400);
    for (std::size_t i = 0; i < square.size(); ++i) {
        // Ten samples at each extreme, so each change is a jump of 65535, the largest that 16-bit
        // samples allow.
        square[i] = (i / 10) % 2 ? 32767 : -32768;
    }
    AdpcmState state;
    std::vector<std::uint8_t> bytes;
    EncodeAdpcm(square, state, bytes);
    // The IMA step table has 89 entries, so 88 is the last valid index.
    EXPECT_LE(state.stepIndex, 88);
    const auto decoded = DecodeAdpcm(bytes, square.size(), AdpcmState{});
    // It reaches the rails rather than wrapping round.
    EXPECT_EQ(*std::max_element(decoded.begin() + 100, decoded.end()), 32767);
    EXPECT_EQ(*std::min_element(decoded.begin() + 100, decoded.end()), -32768);
}

// One row of the command table. Fields a row leaves out keep defaults that are compared as well,
// so a command must not disturb fields it has no use for. For a refused text just the first two
// fields matter.
struct CommandCase {
    const char* text;
    bool understood;
    ListenerCommand::Kind kind = ListenerCommand::Kind::Ping;
    // Carries whatever number the command has, not just frequencies: 2400 for "filter 2400", -90
    // for "squelch -90", 8 for "zoom 8".
    std::int64_t hz = 0;
    dsp::DemodMode mode = dsp::DemodMode::AM;
    bool on = false;
};

class Commands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Commands, AreUnderstoodExactlyAsSpelled) {
    const CommandCase& c = GetParam();
    std::string why;
    const auto command = ParseListenerCommand(c.text, why);
    ASSERT_EQ(command.has_value(), c.understood) << c.text << ": " << why;
    if (!command) {
        // A refusal must come with a reason.
        EXPECT_FALSE(why.empty());
        return;
    }
    EXPECT_EQ(command->kind, c.kind);
    EXPECT_EQ(command->hz, c.hz);
    EXPECT_EQ(command->mode, c.mode);
    EXPECT_EQ(command->on, c.on);
}

using K = ListenerCommand::Kind;
// Out-of-range numbers are treated in two ways. Frequencies, filter widths, inputs, attenuator
// steps and zooms are refused: "tune 2000000001" fails one above the highest accepted value.
// Squelch, blanker and reduction levels are held to their range instead: "squelch 50" becomes 20
// and "blanker 1" becomes 2. Even there a number can be too long, as "squelch -99999999999" is
// refused while the same with one 9 fewer gives -200. Spelling is strict: lower case, one space,
// nothing trailing.
INSTANTIATE_TEST_SUITE_P(
    Table, Commands,
    ::testing::Values(
        CommandCase{"tune 6075000", true, K::Tune, 6075000},
        CommandCase{"tune 2000000000", true, K::Tune, 2000000000},
        CommandCase{"tune 2000000001", false}, CommandCase{"tune 99999999999", false},
        CommandCase{"tune -5", false}, CommandCase{"tune 6075e3", false},
        CommandCase{"tune  6075000", false}, CommandCase{"tune", false},
        CommandCase{"tune 6075000 ", false},
        CommandCase{"mode usb", true, K::Mode, 0, dsp::DemodMode::USB},
        CommandCase{"mode fm", true, K::Mode, 0, dsp::DemodMode::FM},
        CommandCase{"mode USB", false}, CommandCase{"mode wfm", false},
        CommandCase{"filter 2400", true, K::Filter, 2400}, CommandCase{"filter 50001", false},
        CommandCase{"ping", true, K::Ping}, CommandCase{"ping now", false}, CommandCase{"", false},
        CommandCase{"../../etc/passwd", false}, CommandCase{"tune\t6075000", false},
        CommandCase{"TUNE 6075000", false}, CommandCase{"board 7100000", true, K::Board, 7100000},
        CommandCase{"board", false}, CommandCase{"input 7", true, K::Input, 7},
        CommandCase{"input 8", false}, CommandCase{"attenuator 2", true, K::Attenuator, 2},
        CommandCase{"attenuator 3", false}, CommandCase{"login", false},
        CommandCase{"login ", false},
        // The channel's tools: off, or on at a level held to what the channel takes.
        CommandCase{"squelch -90", true, K::Squelch, -90, dsp::DemodMode::AM, true},
        CommandCase{"squelch off", true, K::Squelch, 0},
        CommandCase{"squelch -9999999999", true, K::Squelch, -200, dsp::DemodMode::AM, true},
        CommandCase{"squelch 50", true, K::Squelch, 20, dsp::DemodMode::AM, true},
        CommandCase{"squelch -", false}, CommandCase{"squelch --5", false},
        CommandCase{"squelch -99999999999", false}, CommandCase{"squelch on", false},
        CommandCase{"squelch", false},
        CommandCase{"blanker 1", true, K::Blanker, 2, dsp::DemodMode::AM, true},
        CommandCase{"blanker 20", true, K::Blanker, 20, dsp::DemodMode::AM, true},
        CommandCase{"blanker 5000", true, K::Blanker, 1000, dsp::DemodMode::AM, true},
        CommandCase{"blanker off", true, K::Blanker, 0}, CommandCase{"blanker 2.5", false},
        CommandCase{"reduction 0", true, K::Reduction, 1, dsp::DemodMode::AM, true},
        CommandCase{"reduction 150", true, K::Reduction, 100, dsp::DemodMode::AM, true},
        CommandCase{"reduction off", true, K::Reduction, 0},
        CommandCase{"notch on", true, K::Notch, 0, dsp::DemodMode::AM, true},
        CommandCase{"notch off", true, K::Notch, 0}, CommandCase{"notch 1", false},
        CommandCase{"notch", false},
        // The waterfall's zoom and where it is centred.
        CommandCase{"zoom 1", true, K::Zoom, 1}, CommandCase{"zoom 8", true, K::Zoom, 8},
        CommandCase{"zoom 3", false}, CommandCase{"zoom 16", false}, CommandCase{"zoom 0", false},
        CommandCase{"pan 6075000", true, K::Pan, 6075000}, CommandCase{"pan -1", false},
        CommandCase{"pan 2000000001", false}));

TEST(Commands, APasswordIsTakenWholeSpacesIncluded) {
    std::string why;
    // Just the first space separates the word from the password. The second one and the trailing
    // one belong to it, so trimming here would lock out such a password.
    const auto command = ParseListenerCommand("login  two words ", why);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->kind, ListenerCommand::Kind::Login);
    EXPECT_EQ(command->password, " two words ");
    // One byte over the limit is refused, not cut short.
    EXPECT_FALSE(ParseListenerCommand("login " + std::string(kMaxPasswordBytes + 1, 'p'), why));
}

TEST(OperatorPassword, OnlyTheSamePasswordMatchesItsSaltedHash) {
    const auto hash = HashPassword("correct horse");
    ASSERT_TRUE(hash);
    // Searching backwards from position 0 can match just at the start, so this tests the prefix.
    EXPECT_EQ(hash->rfind("$argon2id$", 0), 0u) << *hash;
    EXPECT_EQ(hash->find("correct"), std::string::npos);
    // Salted: the same password hashes differently every time.
    EXPECT_NE(*HashPassword("correct horse"), *hash);
    EXPECT_TRUE(VerifyPassword(*hash, "correct horse"));
    EXPECT_FALSE(VerifyPassword(*hash, "correct horse "));
    EXPECT_FALSE(VerifyPassword(*hash, ""));
    // An empty or malformed stored hash counts as a mismatch and does not throw.
    EXPECT_FALSE(VerifyPassword("", "correct horse"));
    EXPECT_FALSE(VerifyPassword("not a hash", "correct horse"));
}

TEST(OperatorPassword, TheWaitAfterWrongPasswordsDoublesUpToHalfAMinute) {
    using std::chrono::milliseconds;
    // The wait is 250 ms doubled for each failure after the first: the seventh gives 250 * 64 =
    // 16000. The eighth would give 32000 and is held to 30000. The row for 1000 failures shows
    // that the doubling does not overflow.
    const std::pair<int, milliseconds> table[] = {
        {0, milliseconds(0)},      {1, milliseconds(250)},     {2, milliseconds(500)},
        {3, milliseconds(1000)},   {7, milliseconds(16000)},   {8, milliseconds(30000)},
        {10, milliseconds(30000)}, {1000, milliseconds(30000)}};
    for (const auto& [failures, wait] : table) {
        EXPECT_EQ(WrongPasswordDelay(failures), wait) << failures;
    }
}

TEST(Commands, LongOrBinaryMessagesAreRefused) {
    std::string why;
    // The five characters of "tune " put this over the limit, whatever the limit is.
    EXPECT_FALSE(ParseListenerCommand("tune " + std::string(kMaxCommandBytes, '1'), why));
    EXPECT_EQ(why, "The message is too long.");
    // The explicit length keeps the zero byte, at which the string would otherwise end. The
    // literal is split after \0 because the digits that follow would be read as part of the
    // escape.
    EXPECT_FALSE(ParseListenerCommand(std::string("tune 6\0"
                                                  "075000",
                                                  12),
                                      why));
    EXPECT_FALSE(ParseListenerCommand("mode \xc3\xa4m", why));
}

TEST(WaterfallRow, KeepsEveryLevelToTheDbAndANarrowCarrier) {
    // Reduced to 1024 levels, each share covers 8 neighbouring bins.
    std::vector<float> spectrum(8192);
    for (std::size_t i = 0; i < spectrum.size(); ++i) {
        // Noise-like wiggles of a few dB, and a fall across the band.
        spectrum[i] = -120.0f + 4.0f * std::sin(static_cast<float>(i) * 1.7f) -
                      static_cast<float>(i) / 1000.0f;
    }
    spectrum[4100] = -30.0f;  // one bin: share 512 of 1024
    // Bin 10 falls in share 1, so a value that is not a number goes through the coding too.
    spectrum[10] = std::numeric_limits<float>::quiet_NaN();
    const auto frame = WaterfallFrame(spectrum, 1024);
    const auto levels = DecodeWaterfallFrame(frame);
    // The frame coding loses nothing beyond the rounding to levels: decoding gives back exactly
    // what was encoded.
    EXPECT_EQ(levels, WaterfallLevels(spectrum, 1024));
    ASSERT_EQ(levels.size(), 1024u);
    // The carrier's single bin sets the level of its share although the other seven lie near -124
    // dB. An average would have buried it.
    EXPECT_EQ(levels[512], -30 + kWaterfallLevelOffsetDb);
    // Share 300 starts at bin 300 * 8 = 2400. Working it out alone gives the same level, so shares
    // do not influence one another.
    EXPECT_EQ(levels[300], WaterfallLevels(std::span(spectrum).subspan(2400, 8), 1)[0]);
    // Noise takes little more than half a byte a bin: 12.5 rows a second of
    // 1024 bins stay well within 100 kbit/s.
    EXPECT_LT(frame.size(), 700u);
}

TEST(WaterfallRow, ExtremesAndBrokenFrames) {
    const std::vector<float> extremes = {-1e9f, 1e9f, -std::numeric_limits<float>::infinity(),
                                         55.0f, -200.0f};
    // Levels beyond either end are held at 0 or 255, infinity included, where a bare conversion to
    // a byte would wrap or be undefined.
    EXPECT_EQ(DecodeWaterfallFrame(WaterfallFrame(extremes, 5)),
              (std::vector<std::uint8_t>{0, 255, 0, 255, 0}));
    auto frame = WaterfallFrame(extremes, 5);
    frame.pop_back();
    // A frame one byte short gives an empty row, not the part that could still be read.
    EXPECT_TRUE(DecodeWaterfallFrame(frame).empty());
    EXPECT_TRUE(DecodeWaterfallFrame(std::vector<std::uint8_t>{1, 5, 0}).empty());
}

// The span is given as its first bin and its number of bins.
struct SpanCase {
    double viewHz;
    int zoom;
    SpectrumSpan span;
};

// A band of 192 kHz about 6100 kHz in 8192 bins: 23.4375 Hz a bin.
TEST(ZoomedSpan, IsTheZoomsShareOfTheBandCentredWhereTheBandAllows) {
    // The band's lowest edge is 6100 - 96 = 6004 kHz. For 6050 kHz at zoom 8 the span is 8192 / 8
    // = 1024 bins, and half of that below bin 1962.7 is 1450.7, rounded to 1451. At 6195 kHz and
    // zoom 2 the start would be about 6101, but it is held to 8192 - 4096 = 4096 so that the span
    // ends with the band.
    constexpr double kCentre = 6'100'000;
    constexpr double kRate = 192'000;
    for (const SpanCase& c : {
             SpanCase{6'100'000, 1, {0, 8192}},
             SpanCase{6'100'000, 2, {2048, 4096}},
             SpanCase{6'100'000, 8, {3584, 1024}},
             // 6050 kHz lies 1962.7 bins up from the lowest edge.
             SpanCase{6'050'000, 8, {1451, 1024}},
             // Against the edges, and beyond them, the span stays inside the band.
             SpanCase{6'004'000, 4, {0, 2048}},
             SpanCase{5'000'000, 8, {0, 1024}},
             SpanCase{6'195'000, 2, {4096, 4096}},
             SpanCase{9'000'000, 8, {7168, 1024}},
         }) {
        EXPECT_EQ(ZoomedSpan(8192, kCentre, kRate, c.viewHz, c.zoom), c.span)
            << c.viewHz << " Hz at zoom " << c.zoom;
    }
    // No band yet: the whole (empty) spectrum, never a division by nothing.
    EXPECT_EQ(ZoomedSpan(8192, 0, 0, 6'050'000, 8), (SpectrumSpan{0, 8192}));
}

TEST(PageLabels, OnlyThoseInTheBandLowestFirstNamesCutWhole) {
    using Kind = PageLabel::Kind;
    // The accented letter takes bytes 39 and 40. A cut between them must drop the letter entirely,
    // since half of it would be invalid UTF-8.
    const std::string longName = std::string(39, 'x') + "\xc3\xa9" + "tail";  // an e-acute at 39
    const std::vector<PageLabel> labels = {
        {7'000'000, 7'200'000, "40 m", Kind::BandPlan},
        {5'900'000, 6'200'000, "49 m", Kind::BandPlan},
        {6'075'000, 6'075'000, "Radio Quendal", Kind::Memory},
        {6'000'000, 6'000'000, longName, Kind::Memory},
        {6'300'000, 6'300'000, "above", Kind::Memory},
    };
    // Overlap is enough: "49 m" begins below the band and still counts. The 6000 kHz memory comes
    // after the 6075 kHz one in the input, so the result shows the sorting.
    const auto within = LabelsWithin(labels, 6'000'000, 6'200'000);
    ASSERT_EQ(within.size(), 3u);
    EXPECT_EQ(within[0].name, "49 m");
    EXPECT_EQ(within[1].name, std::string(39, 'x'));
    EXPECT_EQ(within[2], labels[2]);

    // Ten more than the limit, all inside the band, so the limit alone decides the count.
    std::vector<PageLabel> many(kMaxPageLabels + 10, labels[2]);
    EXPECT_EQ(LabelsWithin(many, 6'000'000, 6'200'000).size(), kMaxPageLabels);
}

TEST(WebLimits, FromTheSettingsFileWithBadValuesLeftAtTheirDefaults) {
    QTemporaryDir folder;
    // A file in a fresh folder keeps the machine's own settings out of the test.
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    settings.setValue("web/listeners", 20);
    // Two good values stand among two bad ones. "0" is a number but is not accepted for this
    // limit, and "ten" is no number; neither keeps the others from being read.
    settings.setValue("web/listeners_per_address", "0");
    settings.setValue("web/idle_minutes", "ten");
    settings.setValue("web/send_queue_kib", 64);
    QStringList warnings;
    const WebLimits limits = ReadWebLimits(settings, warnings);
    EXPECT_EQ(limits.listeners, 20);
    // Compared with a default-built WebLimits, so changing a default does not break the test.
    EXPECT_EQ(limits.listenersPerAddress, WebLimits{}.listenersPerAddress);
    EXPECT_EQ(limits.idleMinutes, WebLimits{}.idleMinutes);
    EXPECT_EQ(limits.SendQueueBytes(), 64 * 1024);
    // Stops here on a wrong count, because the lines below index both warnings. They come in the
    // order asserted: the limit per address, then the idle time.
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[0].contains("web/listeners_per_address")) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[1].contains("\"ten\"")) << warnings[1].toStdString();
}

}  // namespace
}  // namespace quendal::web

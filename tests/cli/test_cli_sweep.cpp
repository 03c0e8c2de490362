/*
 * Checks the sweep command from its arguments to the bytes it writes: in this process through
 * Quendalctl and RunQuendalctl, and, where QUENDALCTL_PROGRAM is defined, as a real program that
 * meets signals, full disks and a private sound server. What comes out is read back by parsers
 * kept here, ParseCsv for the panorama's text and DecodePng for its picture, which recompute both
 * PNG checksums without calling the writer. Expected step counts come from dsp::PlanSweep, not
 * from fixed numbers, so they follow a change of the plan. The in-process tests share the list
 * pauses, which holds the settle waits of a run in milliseconds and has to be compared before the
 * next run starts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "FailingSimDriver.hpp"
#ifdef QUENDALCTL_PROGRAM
#include <fcntl.h>
#include <unistd.h>

#include "PulseAudioServer.hpp"
#include "SmallDisk.hpp"
#include "WaitUntil.hpp"
#endif
#include "FolderNames.hpp"
#include "QuendalctlRun.hpp"
#include "TempFolder.hpp"
#include "cli/Commands.hpp"
#include "cli/PanoramaPicture.hpp"
#include "cli/PngWriter.hpp"
#include "cli/SweepCommand.hpp"
#include "device/sim/SimDriver.hpp"
#include "dsp/SweepPlan.hpp"

namespace quendal::cli {
namespace {

using quendal::testing::pauses;
using quendal::testing::Quendalctl;
using quendal::testing::Result;
using quendal::testing::SplitLines;

// Yields an empty string for a file that cannot be opened, because an iterator on a failed stream
// equals the end iterator at once. StopWithASignal relies on this while it polls an error file
// that may not exist yet.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, and a
    // program started on the next line finds the whole content. A failed write is not reported
    // here.
    std::ofstream(path, std::ios::binary) << bytes;
}

// What a folder holds, by name.

struct CsvLine {
    double hertz;
    double level;
};

// The CSV's lines after checking its header and that every line is two numbers.
std::vector<CsvLine> ParseCsv(const std::string& text) {
    const std::vector<std::string> lines = SplitLines(text);
    EXPECT_FALSE(lines.empty());
    // EXPECT_FALSE only records a failure and goes on, so this return is what keeps lines[0] from
    // being read in an empty list.
    if (lines.empty()) {
        return {};
    }
    EXPECT_EQ(lines[0], "frequency_hz,level_dbfs");
    std::vector<CsvLine> values;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::istringstream line(lines[i]);
        CsvLine value{};
        char comma = 0;
        line >> value.hertz >> comma >> value.level;
        // Reading the level up to the end of the line sets only the end-of-file bit, which leaves
        // the stream true. The stream has to be tested before peek(), which sets the fail bit at
        // the end. Anything after the second number, such as a third column, makes peek() return a
        // character and fails the line.
        EXPECT_TRUE(line && comma == ',' && line.peek() == EOF) << lines[i];
        values.push_back(value);
    }
    return values;
}

// The strongest level within `reach` Hz of `hertz`.
double LevelNear(const std::vector<CsvLine>& csv, double hertz, double reach) {
    // Stays -1000 when no line lies within reach, far below the levels the tests look for, so a
    // missing station fails its check instead of passing unnoticed.
    double best = -1000;
    for (const CsvLine& line : csv) {
        if (std::abs(line.hertz - hertz) <= reach) {
            best = std::max(best, line.level);
        }
    }
    return best;
}

std::size_t StepsOf(std::int32_t start, std::int32_t stop, std::int32_t rate) {
    // Plans with the spectrum size and tuning function that the tests expect of the command. A
    // call with the wrong rate gives another count, since both the plan and FftSizeFor depend on
    // it.
    return dsp::PlanSweep({start, stop}, rate, FftSizeFor(rate), &TunedHertz).steps.size();
}

// ----- An independent PNG reader: chunks, CRCs, zlib stored blocks, Adler-32.

std::uint32_t BitwiseCrc(const std::uint8_t* data, std::size_t size) {
    // CRC-32 worked out bit by bit, lowest bit first: the register starts as all ones, each of the
    // eight shifts folds in the reflected polynomial when a one falls out, and the result is
    // complemented. Slow, but with no table that could share a mistake with the writer's Crc32. No
    // bytes at all give ~0xFFFFFFFF = 0.
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320 : 0);
        }
    }
    return ~crc;
}

std::uint32_t PlainAdler(const std::vector<std::uint8_t>& data) {
    // Reduces both sums after every byte, so nothing can overflow and the result can stand as the
    // reference for Adler32. The single byte 0xFF gives a = 1 + 255 = 256 and b = 0 + 256 = 256,
    // hence 0x01000100; no bytes give 1.
    std::uint64_t a = 1;
    std::uint64_t b = 0;
    for (const std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return static_cast<std::uint32_t>(b << 16 | a);
}

std::uint32_t BigEndian(const std::uint8_t* at) {
    // Needs four readable bytes. They are widened before the shift because a plain uint8_t becomes
    // a signed int, and a first byte of 0x80 or more shifted by 24 would reach its sign bit.
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Stays empty when DecodePng gives up early, even if width and height are already set from the
    // header, so callers compare those or the size before they index it.
    std::vector<std::uint8_t> rgb;  // the rows without their filter bytes

    const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const {
        // Points at the red byte, with green and blue after it. Neither coordinate is checked: x
        // must be below width and y below height. The index is computed in std::size_t so that
        // large pictures cannot wrap in 32 bits.
        return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    }
};

// Checks the file's structure on the way (failures are test failures) and
// returns the picture it holds.
Picture DecodePng(const std::string& file) {
    // Works in three stages: walk the chunks and collect the IDAT data, unpack the stored blocks
    // into raw rows, then strip the filter byte from each row. The EXPECT checks only record
    // failures, so the places where reading on would leave the buffer have an explicit return with
    // what was decoded so far.
    Picture picture;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_GE(file.size(), 8u);
    if (file.size() < 8 || !std::equal(signature, signature + 8, bytes)) {
        ADD_FAILURE() << "no PNG signature";
        return picture;
    }
    std::vector<std::string> types;
    std::vector<std::uint8_t> zlib;
    std::size_t at = 8;
    // Twelve bytes is the smallest chunk: four of length, four of type and four of CRC around no
    // data. Fewer bytes than that at the end stop the loop and then fail the check that at equals
    // the file size.
    while (at + 12 <= file.size()) {
        const std::uint32_t length = BigEndian(bytes + at);
        // Has to come before the CRC check and the copy of the data, since length is taken from
        // the file and both would read that many bytes.
        if (at + 12 + length > file.size()) {
            ADD_FAILURE() << "a chunk runs past the end";
            return picture;
        }
        const std::string type(file.data() + at + 4, 4);
        const std::uint8_t* data = bytes + at + 8;
        // The CRC covers the type and the data but not the length field, so it starts at at + 4
        // and runs for length + 4 bytes. For the empty IEND chunk that is just the four letters.
        EXPECT_EQ(BigEndian(data + length), BitwiseCrc(bytes + at + 4, length + 4))
            << "CRC of " << type;
        if (type == "IHDR") {
            EXPECT_EQ(length, 13u);
            picture.width = BigEndian(data);
            picture.height = BigEndian(data + 4);
            EXPECT_EQ(data[8], 8) << "bit depth";
            EXPECT_EQ(data[9], 2) << "colour type RGB";
            EXPECT_EQ(data[10], 0);
            EXPECT_EQ(data[11], 0);
            EXPECT_EQ(data[12], 0);
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks at arbitrary places, so their
            // data is joined first and unpacked only after the last chunk.
            zlib.insert(zlib.end(), data, data + length);
        } else if (type == "IEND") {
            EXPECT_EQ(length, 0u);
        }
        types.push_back(type);
        at += 12 + length;
    }
    EXPECT_EQ(at, file.size());
    EXPECT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");

    // zlib: deflate, then stored blocks until the final one, then Adler-32.
    EXPECT_GE(zlib.size(), 2u + 5u + 4u);
    if (zlib.size() < 11) {
        return picture;
    }
    EXPECT_EQ(zlib[0] & 0x0F, 8) << "deflate";
    // The two header bytes, read as one big-endian number, must be a multiple of 31. For example
    // 0x78 0x01 is 30721 = 31 * 991.
    EXPECT_EQ((zlib[0] * 256 + zlib[1]) % 31, 0);
    EXPECT_EQ(zlib[1] & 0x20, 0) << "no preset dictionary";
    std::vector<std::uint8_t> raw;
    std::size_t pos = 2;
    // Stored blocks start and end on whole bytes, which is why this loop can step through the
    // stream without a bit reader. It ends after the block whose lowest header bit marks it as the
    // last one.
    for (bool last = false; !last;) {
        if (pos + 5 > zlib.size()) {
            ADD_FAILURE() << "the deflate stream ends early";
            return picture;
        }
        last = (zlib[pos] & 1) != 0;
        EXPECT_EQ(zlib[pos] >> 1 & 3, 0) << "only stored blocks";
        // Deflate stores the length and its complement with the low byte first, unlike the
        // big-endian numbers of the PNG chunks around it. A length of 65535 is therefore FF FF,
        // followed by 00 00.
        const std::uint32_t length = zlib[pos + 1] | zlib[pos + 2] << 8;
        const std::uint32_t complement = zlib[pos + 3] | zlib[pos + 4] << 8;
        EXPECT_EQ(length ^ 0xFFFF, complement);
        pos += 5;
        if (pos + length > zlib.size()) {
            ADD_FAILURE() << "a stored block runs past the end";
            return picture;
        }
        raw.insert(raw.end(), zlib.begin() + static_cast<std::ptrdiff_t>(pos),
                   zlib.begin() + static_cast<std::ptrdiff_t>(pos + length));
        pos += length;
    }
    // Just the checksum may remain after the last block. It is taken over the unpacked bytes,
    // filter bytes included, not over the stream.
    EXPECT_EQ(pos + 4, zlib.size());
    EXPECT_EQ(BigEndian(zlib.data() + pos), PlainAdler(raw));

    // Each row is a filter byte and three bytes per pixel: a picture 300 wide has rows of 901
    // bytes, and 200 of them make 180,200.
    const std::size_t row = 1 + std::size_t{picture.width} * 3;
    EXPECT_EQ(raw.size(), row * picture.height);
    if (raw.size() != row * picture.height) {
        return picture;
    }
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        // Filter 0 means the row is stored as it is, so the bytes after it can be copied without
        // undoing a prediction from neighbouring pixels.
        EXPECT_EQ(raw[y * row], 0) << "filter of row " << y;
        picture.rgb.insert(picture.rgb.end(),
                           raw.begin() + static_cast<std::ptrdiff_t>(y * row + 1),
                           raw.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
    }
    return picture;
}

// The row of the trace in column x (the level of its strongest bin).
std::uint32_t TraceRow(const Picture& picture, std::uint32_t x) {
    // Scans down from the top edge of the plot, where the strongest levels are drawn, and stops at
    // the first pixel of exactly the trace's colour. A column without a trace gives
    // picture.height, one past the last row, which callers can tell from a real row.
    const PictureLayout layout = LayoutFor(picture.width, picture.height);
    for (std::uint32_t y = layout.plotTop; y < layout.plotTop + layout.plotHeight; ++y) {
        if (std::equal(PictureColours::kTrace, PictureColours::kTrace + 3, picture.At(x, y))) {
            return y;
        }
    }
    return picture.height;
}

// Text, anti-aliased over the background: grey, brighter than the grid; no
// other part of the picture is.
bool IsText(const std::uint8_t* pixel) {
    // The initializer list form of std::minmax returns copies, so low and high do not refer to a
    // list that is gone. A pixel of 90, 100, 110 counts as text (spread 20, green 100); 200, 60,
    // 60 does not, with its spread of 140.
    const auto [low, high] = std::minmax({pixel[0], pixel[1], pixel[2]});
    return high - low <= 30 && pixel[1] >= 60;
}

// How many text pixels lie in columns x0..x1 and rows y0..y1 (each end included).
int TextPixels(const Picture& picture, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0,
               std::uint32_t y1) {
    int count = 0;
    // Both ends are compared with <=, so a caller that holds the first row or column after an area
    // has to pass that minus one. Nothing is clipped: the rectangle must lie inside the picture.
    for (std::uint32_t y = y0; y <= y1; ++y) {
        for (std::uint32_t x = x0; x <= x1; ++x) {
            count += IsText(picture.At(x, y)) ? 1 : 0;
        }
    }
    return count;
}

// The column of the plot that `hz` falls in, for a panorama of firstHz..lastHz.
std::uint32_t ColumnOf(const PictureLayout& layout, double hz, double firstHz, double lastHz) {
    // Rounds down to a whole column. 6075 kHz in a panorama of 5900..6300 kHz lies 175 / 400 =
    // 0.4375 of the plot's width from its left edge. A frequency equal to lastHz gives the column
    // just right of the plot.
    return layout.plotLeft +
           static_cast<std::uint32_t>((hz - firstHz) / (lastHz - firstHz) * layout.plotWidth);
}

// An environment variable set for a scope, then as it was.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv, since the pointer from getenv refers to the
        // environment itself and may no longer hold once the variable changes.
        if (const char* before = std::getenv(name)) {
            before_ = before;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        // A variable that was not set is removed again and not left empty, because a program can
        // tell an unset variable from an empty one.
        if (before_) {
            ::setenv(name_, before_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, and possibly while the first object still
    // needs the new value.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Kept as a pointer, not a copy, so the name must outlive the object; a string literal does.
    const char* name_;
    // Empty when the variable was not set before, which is different from holding an empty string.
    std::optional<std::string> before_;
};

// -----

TEST(Sweep, HelpNamesTheCommandAndItsOptions) {
    const Result help = Quendalctl({"--help"});
    EXPECT_NE(help.out.find("sweep"), std::string::npos);
    const Result sweepHelp = Quendalctl({"sweep", "--help"});
    EXPECT_EQ(sweepHelp.status, 0);
    for (const char* option :
         {"START", "STOP", "--adapter", "--source", "--rate", "--sweeps", "--averages",
          "--settle-ms", "--out", "--fft", "--return", "--trace"}) {
        EXPECT_NE(sweepHelp.out.find(option), std::string::npos) << option;
    }
}

TEST(Sweep, BadArgumentsExitWithTwo) {
    // Several cases sit right outside a limit: 19 and 30001 kHz around a range whose ends, 20 and
    // 30000, are swept elsewhere in these tests, and zero sweeps or averages. The case with --fft
    // 16384 is about size: bins of 48000 / 16384 = 2.93 Hz over 29,980 kHz would make some 10.2
    // million of them.
    const std::vector<std::vector<std::string>> cases = {
        {"sweep"},
        {"sweep", "6000"},
        {"sweep", "6000", "x6100"},
        {"sweep", "19", "100", "--adapter", "sim"},
        {"sweep", "100", "30001", "--adapter", "sim"},
        {"sweep", "6100", "6000", "--adapter", "sim"},
        {"sweep", "6000", "6100", "--adapter", "sim", "--rate", "44100"},
        {"sweep", "6000", "6100", "--adapter", "sim", "--rate", "fast"},
        {"sweep", "6000", "6100", "--adapter", "sim", "--fft", "1000"},
        {"sweep", "6000", "6100", "--adapter", "sim", "--fft", "128"},
        {"sweep", "20", "30000", "--adapter", "sim", "--rate", "48000", "--fft", "16384"},
        {"sweep", "6000", "6100", "--adapter", "sim", "--sweeps", "0"},
        {"sweep", "6000", "6100", "--adapter", "sim", "--averages", "0"},
        {"sweep", "6000", "6100", "--adapter", "sim", "--averages", "1001"},
        {"sweep", "6000", "6100", "--adapter", "sim", "--settle-ms", "-1"},
        {"sweep", "6000", "6100", "--adapter", "sim", "--source", "card"},
        {"sweep", "6000", "6100", "--adapter", "sim", "--return", "10"},
        {"sweep", "6000", "6100", "--adapter", "sim", "--input", "9"},
        {"sweep", "6000", "6100", "--adapter", "sim", "--bogus"},
        {"sweep", "6000", "6100", "--adapter", "nonesuch"},
    };
    for (const auto& args : cases) {
        // The joined arguments are only for the failure messages, which would otherwise not tell
        // which of the cases went wrong.
        std::string line;
        for (const std::string& arg : args) {
            line += arg + " ";
        }
        const Result result = Quendalctl(args);
        EXPECT_EQ(result.status, 2) << line;
        EXPECT_EQ(result.out, "") << line;
        EXPECT_NE(result.err, "") << line;
        // No settle wait was recorded, so the command turned the arguments down before it swept a
        // step.
        EXPECT_TRUE(pauses.empty()) << line;
    }
}

// A source that does not go with the adapter or the other options is refused
// before anything is tuned, with the way out named.
TEST(Sweep, SourcesThatCannotSweepAreRefusedWithTwo) {
    struct Case {
        std::vector<std::string> args;
        // False passes an empty function to RunQuendalctl, which is how a quendalctl built without
        // the receiver looks to the command.
        bool withReceiver;
        const char* named;  // in the message
    };
    const Case cases[] = {
        {{"--adapter", "d2xx", "--source", "sim"}, true, "--adapter sim"},
        {{"--adapter", "sim", "--source", "sim", "--capture-device", "pulse:iq"},
         true,
         "--capture-device"},
        {{"--adapter", "sim", "--source", "recording.wav"}, true, "soundcard"},
        {{"--adapter", "sim", "--source", "soundcard", "--return", "7000"}, true, "--return"},
        {{"--adapter", "sim", "--source", "soundcard", "--atten", "10"}, true, "--atten"},
        // quendalctl built without the receiver sweeps only the simulated band.
        {{"--adapter", "d2xx"}, false, "--source sim"},
        {{}, false, "--source sim"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"sweep", "6000", "6100"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        bool receiverUsed = false;
        const ReceiverSweepFunction receiver = [&](const SweepSettings&,
                                                   const device::AdapterRegistry&, std::ostream&,
                                                   const auto&, dsp::Panorama&) {
            receiverUsed = true;
            return kExitOk;
        };
        std::ostringstream out;
        std::ostringstream err;
        // Called directly and not through Quendalctl, because the case decides which receiver
        // function is handed over.
        const int status = RunQuendalctl(args, out, err, device::BuiltinAdapters(), {}, {},
                                         c.withReceiver ? receiver : ReceiverSweepFunction{});
        EXPECT_EQ(status, 2) << c.named;
        EXPECT_FALSE(receiverUsed) << c.named;
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find(c.named), std::string::npos) << err.str();
    }
}

// A real adapter sweeps its sound card on the receiver by default; what the
// receiver measured is written as the simulated band's panorama is, and its
// exit status is the command's.
TEST(Sweep, ALiveSourceSweepsOnTheReceiverAndItsPanoramaIsWritten) {
    // Runs once for a receiver that succeeds and once for one that fails: the panorama and the
    // progress line must be the same in both, and only the exit status differs.
    for (const int receiverStatus : {kExitOk, kExitFailure}) {
        // Remains empty if the receiver is never called, so the ASSERT below ends the test before
        // the settings are read.
        std::optional<SweepSettings> given;
        const ReceiverSweepFunction receiver =
            [&](const SweepSettings& settings, const device::AdapterRegistry&, std::ostream&,
                const std::function<void(std::size_t, std::size_t)>& progress,
                dsp::Panorama& panorama) {
                given = settings;
                progress(1, 2);
                progress(2, 2);
                panorama.firstHz = 6'000'000.0;
                panorama.binHz = 100.0;
                // Three bins at 6,000,000, 6,000,100 and 6,000,200 Hz, the middle one not
                // measured. The CSV below has no line for the NaN, and the third bin still keeps
                // its own frequency instead of moving up.
                panorama.levelDb = {-50.0F, std::nanf(""), -40.0F};
                return receiverStatus;
            };
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunQuendalctl(
            {"sweep", "6000", "6100", "--adapter", "d2xx", "--capture-device", "pulse:iq.monitor",
             "--format", "s16", "--rate", "96000", "--sweeps", "3"},
            out, err, device::BuiltinAdapters(), {}, {}, receiver);
        EXPECT_EQ(status, receiverStatus);
        ASSERT_TRUE(given.has_value());
        EXPECT_EQ(given->source, "soundcard");
        EXPECT_EQ(given->captureDevice, "pulse:iq.monitor");
        EXPECT_EQ(given->format, "s16");
        EXPECT_EQ(given->rate, 96000);
        EXPECT_EQ(given->sweeps, 3);
        EXPECT_FALSE(given->settleMilliseconds.has_value()) << "the source's own settle time";
        EXPECT_EQ(out.str(), "frequency_hz,level_dbfs\n6000000.000,-50.00\n6000200.000,-40.00\n");
        // The progress line has to be the last one on stderr, so the command adds no message after
        // what the receiver reported, also when the receiver failed.
        EXPECT_EQ(SplitLines(err.str()).back(), "swept 2 of 2 steps (100 %)");
    }
}

TEST(Sweep, WritesTheCsvToStandardOutput) {
    const Result result =
        Quendalctl({"sweep", "6040", "6100", "--adapter", "sim", "--rate", "48000"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<CsvLine> csv = ParseCsv(result.out);
    const double bin = 48000.0 / 2048;
    // One line per bin, both ends included: 60000 / 23.4375 = 2560 steps between bins make 2561
    // lines.
    ASSERT_EQ(csv.size(), static_cast<std::size_t>(std::floor(60000 / bin)) + 1);
    EXPECT_EQ(csv.front().hertz, 6040000.0);
    for (std::size_t i = 1; i < csv.size(); ++i) {
        // Frequencies are written with three decimals, so each can be off by 0.0005 Hz and a
        // difference by 0.001 Hz. The limit leaves that room and still catches a bin that is
        // skipped or doubled.
        ASSERT_NEAR(csv[i].hertz - csv[i - 1].hertz, bin, 0.002) << i;
    }
    // Radio Quendal (AM, carrier -30 dBFS) and the test carrier (-40 dBFS)
    // where they are; the noise floor around -108 dBFS per bin.
    EXPECT_NEAR(LevelNear(csv, 6075000, bin), -30, 1.5);
    // A reach of one bin either side is enough, because a carrier need not lie exactly on a bin's
    // frequency but its strongest bin is a neighbour.
    EXPECT_NEAR(LevelNear(csv, 6050000, bin), -40, 1.5);
    EXPECT_LT(LevelNear(csv, 6090000, 3000), -95);

    const std::size_t steps = StepsOf(6040, 6100, 48000);
    const std::vector<std::string> err = SplitLines(result.err);
    ASSERT_GE(err.size(), 3u);
    EXPECT_EQ(err.front(),
              "sweep 6040..6100 kHz at 48000 Hz: 2048-point spectra (23.4375 Hz "
              "bins), " +
                  std::to_string(steps) + " steps");
    // The line before the last, since the message about the board's return comes after the sweep's
    // final progress.
    EXPECT_EQ(err[err.size() - 2],
              "swept " + std::to_string(steps) + " of " + std::to_string(steps) + " steps (100 %)");
    EXPECT_EQ(err.back(), "board back at 6063 kHz");
    // The settle time after every pass of a step.
    EXPECT_EQ(pauses, std::vector<int>(steps, 20));
}

TEST(Sweep, WritesCsvAndPictureFilesThatParse) {
    const testing::TempFolder folder;
    const auto csvPath = folder.path / "panorama.csv";
    // The capitals are on purpose: the picture must be chosen for .PNG as it is for .png.
    const auto pngPath = folder.path / "panorama.PNG";
    const Result result = Quendalctl({"sweep", "5900", "6300", "--adapter", "sim", "--settle-ms",
                                      "0", "--out", csvPath.string(), "--out", pngPath.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // A settle time of 0 means that no wait is made at all; a wait of length zero would leave an
    // entry here.
    EXPECT_TRUE(pauses.empty());

    const std::vector<CsvLine> csv = ParseCsv(ReadFile(csvPath));
    // 400000 / 23.4375 is 17066.67, so the last whole bin is number 17066 and, counted from zero,
    // there are 17067 lines.
    ASSERT_EQ(csv.size(), static_cast<std::size_t>(std::floor(400000 / 23.4375)) + 1);
    EXPECT_NEAR(LevelNear(csv, 6075000, 23.4375), -30, 1.5);

    const Picture picture = DecodePng(ReadFile(pngPath));
    ASSERT_EQ(picture.width, kPictureWidth);
    ASSERT_EQ(picture.height, kPictureHeight);
    ASSERT_EQ(picture.rgb.size(), std::size_t{kPictureWidth} * kPictureHeight * 3);
    // Every column of the plot has its trace; the strongest station's column
    // stands far above the noise's.
    const PictureLayout layout = LayoutFor(picture.width, picture.height);
    // Indexed from the plot's left edge, not the picture's, which is why plotLeft is taken off the
    // station's column below. The median is found in a copy, as nth_element moves the elements and
    // the order by column is needed again.
    std::vector<std::uint32_t> rows;
    for (std::uint32_t x = layout.plotLeft; x < layout.plotLeft + layout.plotWidth; ++x) {
        rows.push_back(TraceRow(picture, x));
        ASSERT_LT(rows.back(), picture.height) << "column " << x;
    }
    std::vector<std::uint32_t> sorted = rows;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    // The median row stands for the noise: stations are narrow, so more than half of the columns
    // show nothing but the noise floor, and a few strong ones do not move the middle value.
    const std::uint32_t noiseRow = sorted[sorted.size() / 2];
    const std::uint32_t stationColumn =
        ColumnOf(layout, 6075000.0, 5900000.0, 6300000.0) - layout.plotLeft;
    std::uint32_t stationRow = picture.height;
    // Looks two columns to each side, since the drawing and ColumnOf may round differently. The
    // smallest row is the highest point of the trace.
    for (std::uint32_t x = stationColumn - 2; x <= stationColumn + 2; ++x) {
        stationRow = std::min(stationRow, rows[x]);
    }
    // Rows count downward, so the station's smaller row plus half the plot's height must still be
    // above the noise.
    EXPECT_LT(stationRow + layout.plotHeight / 2, noiseRow)
        << "station at row " << stationRow << ", noise at row " << noiseRow;
}

// The picture's text in the font: the MHz under each grid line of the axis, the
// levels beside the plot, the band plan's names under their bands (here the
// 49 m broadcasting band, 5900..6200 kHz, and no amateur band). Without a font
// the picture keeps its grid, ticks and bands, and stderr says why it has no text.
TEST(Sweep, ThePictureIsLabelledInItsFontWithTheBandPlansNames) {
    const testing::TempFolder folder;
    // XDG_DATA_DIRS names folders that are searched for data, and the band plan is looked up in
    // quendal-sdr below them. The copy makes the labels depend on the given plan and not on one
    // installed on the machine.
    std::filesystem::create_directories(folder.path / "share" / "quendal-sdr");
    std::filesystem::copy_file(QUENDAL_BANDPLAN_FILE,
                               folder.path / "share" / "quendal-sdr" / "bandplan.csv");
    const ScopedEnvironment dataFolders("XDG_DATA_DIRS", (folder.path / "share").string());
    std::filesystem::path notAFont = folder.path / "not-a-font.ttf";
    WriteFile(notAFont, "a text file\n");

    struct Case {
        std::optional<std::string> font;
        const char* complaint;  // nothing: the font is there
    };
    const Case cases[] = {
        {std::nullopt, nullptr},
        {(folder.path / "no-such-font.ttf").string(), "No such file or directory"},
        {notAFont.string(), "not a font that FreeType can read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font.value_or("the default font"));
        const auto pngPath = folder.path / "band.png";
        std::vector<std::string> args = {"sweep",       "5900", "6300",  "--adapter",     "sim",
                                         "--settle-ms", "0",    "--out", pngPath.string()};
        // The first case passes no --font, so it needs the default font to be present on the
        // machine where the test runs.
        if (c.font) {
            args.insert(args.end(), {"--font", *c.font});
        }
        const Result result = Quendalctl(args);
        ASSERT_EQ(result.status, 0) << result.err;
        // Finding no word about the band plan shows that the copy in the temporary folder was
        // found and read; otherwise the missing names could be blamed on the font.
        EXPECT_EQ(result.err.find("band plan"), std::string::npos) << result.err;
        const Picture picture = DecodePng(ReadFile(pngPath));
        ASSERT_EQ(picture.width, kPictureWidth);
        ASSERT_EQ(picture.height, kPictureHeight);
        const PictureLayout layout = LayoutFor(picture.width, picture.height);
        const auto column = [&](double hz) { return ColumnOf(layout, hz, 5900000, 6300000); };
        const std::uint32_t labelsTop = layout.axisTop + 6;
        const std::uint32_t labelsBottom = layout.axisTop + layout.axisHeight - 1;
        // The band area has two rows of equal height, the amateur bands above and the broadcasting
        // bands below. The minus one in the bottom rows is there because TextPixels includes both
        // ends.
        const std::uint32_t broadcastTop = layout.bandsTop + layout.bandRowHeight;
        const std::uint32_t broadcastBottom = broadcastTop + layout.bandRowHeight - 1;
        const bool labelled = c.complaint == nullptr;
        if (!labelled) {
            // A missing or unreadable font is only reported: the exit status checked above is
            // still 0 and the picture is written.
            EXPECT_NE(result.err.find("quendalctl: no font for the picture's labels (\"" + *c.font +
                                      "\": " + c.complaint + "): the picture has no text\n"),
                      std::string::npos)
                << result.err;
            EXPECT_EQ(TextPixels(picture, 0, picture.width - 1, labelsTop, picture.height - 1), 0);
            EXPECT_EQ(TextPixels(picture, 0, layout.plotLeft - 1, 0, picture.height - 1), 0);
        }
        // Each grid line's frequency under it, nothing between two of them.
        for (double hz = 5950000; hz <= 6250000; hz += 50000) {
            SCOPED_TRACE(hz);
            // Comparing the result of "> 20" with labelled lets one line serve the three cases:
            // more than 20 text pixels with a font, no more than that without one. The exact zero
            // without a font is checked above.
            EXPECT_EQ(
                TextPixels(picture, column(hz) - 16, column(hz) + 16, labelsTop, labelsBottom) > 20,
                labelled);
            EXPECT_EQ(TextPixels(picture, column(hz + 25000) - 4, column(hz + 25000) + 4, labelsTop,
                                 labelsBottom),
                      0);
        }
        // The levels left of the plot, the top one at its top edge.
        EXPECT_EQ(TextPixels(picture, 0, layout.plotLeft - 4, 0, layout.plotTop + 8) > 20,
                  labelled);
        // "49 m" under the middle of its band, nothing under 6220..6300 kHz nor
        // in the amateur bands' row; the band's bar is there with or without text.
        EXPECT_EQ(TextPixels(picture, column(6050000) - 30, column(6050000) + 30, broadcastTop,
                             broadcastBottom) > 20,
                  labelled);
        EXPECT_EQ(
            TextPixels(picture, column(6220000), picture.width - 1, broadcastTop, broadcastBottom),
            0);
        EXPECT_EQ(TextPixels(picture, 0, picture.width - 1, layout.bandsTop, broadcastTop - 1), 0);
        EXPECT_TRUE(std::equal(PictureColours::kBroadcast, PictureColours::kBroadcast + 3,
                               picture.At(column(6000000), broadcastTop + 2)));
    }
}

TEST(Sweep, TraceHasOnePassPerStepAndTheOneBack) {
    const testing::TempFolder folder;
    const auto trace = folder.path / "trace.txt";
    const Result result = Quendalctl({"sweep", "6000", "6300", "--adapter", "sim", "--rate",
                                      "96000", "--trace", trace.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = SplitLines(ReadFile(trace));
    // One pass for each step and one more that sends the board back at the end.
    const std::size_t passes = StepsOf(6000, 6300, 96000) + 1;
    // A pass takes five lines of the trace, and the fourth of them, index 3, is the write of the
    // whole pass. A retry or an extra driver call would break the count or shift that line.
    ASSERT_EQ(lines.size(), 5 * passes);
    for (std::size_t pass = 0; pass < passes; ++pass) {
        // rfind with position 0 can match only at the start of the line, so a result of 0 means
        // that the line begins with this text.
        EXPECT_EQ(lines[5 * pass + 3].rfind("FT_Write 317 ", 0), 0u) << pass;
    }
}

// Every --out is checked before any is touched: one that cannot be written
// costs no sweep, and the files named before and after it keep their content.
TEST(Sweep, FileThatCannotBeWrittenSweepsNothingAndTheOthersStayAsTheyWere) {
    const testing::TempFolder folder;
    std::filesystem::create_directory(folder.path / "a-folder");
    // A named pipe that nobody reads. An ordinary open for writing would wait there until a reader
    // comes, so the command has to notice this case itself or the test would hang.
    ASSERT_EQ(::mkfifo((folder.path / "unread-fifo").c_str(), 0600), 0);
    const auto csvPath = folder.path / "hf.csv";
    const auto pngPath = folder.path / "hf.png";
    WriteFile(csvPath, "the old panorama\n");
    WriteFile(pngPath, "the old picture");
    // Taken before the first run, so that the comparison after each case also finds temporary
    // files that a refused save left in the folder.
    const std::vector<std::string> before = testing::FolderNames(folder.path);
    struct Case {
        std::filesystem::path path;
        const char* reason;
    };
    const Case cases[] = {
        {folder.path / "missing" / "panorama.csv", "No such file or directory"},
        {folder.path / "a-folder", "it is a folder"},
        {folder.path / "unread-fifo", "no program reads from it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        // The bad path stands between two good ones. A check made file by file while writing would
        // already have replaced the CSV when it reached the bad one.
        const Result result =
            Quendalctl({"sweep", "6000", "6100", "--adapter", "sim", "--out", csvPath.string(),
                        "--out", c.path.string(), "--out", pngPath.string()});
        // One and not two: the arguments are well formed, and it is the file system that refuses.
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("quendalctl: cannot write \"" + c.path.string() +
                                  "\": " + c.reason + "\n"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.err.find("swept"), std::string::npos) << "no sweep";
        EXPECT_TRUE(pauses.empty());
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(ReadFile(csvPath), "the old panorama\n");
        EXPECT_EQ(ReadFile(pngPath), "the old picture");
        EXPECT_EQ(testing::FolderNames(folder.path), before) << "nothing left beside them";
    }
}

// Runs the sweep on a simulated board of which one chosen write fails, and keeps a record of what
// the board was sent. A test calls Use first, hands registry to Quendalctl and reads record
// afterwards.
class SweepOnAFailingAdapter : public ::testing::Test {
protected:
    // Counts writes from 1, and 0 lets them all succeed. Each pass is one write, so Use(4) fails
    // the fourth step and Use(steps + 1) the pass back. The factory holds a pointer to the fixture
    // and takes record when a driver is made, so registry must not be used after the test object
    // is gone.
    void Use(std::uint32_t failingWrite) {
        registry = device::AdapterRegistry();
        record = std::make_shared<testing::FailingSimDriver::Record>();
        registry.Register("sim", "simulated board, one write failing", [this, failingWrite] {
            return std::make_unique<testing::FailingSimDriver>(failingWrite,
                                                               device::status::kIoError, record);
        });
    }

    device::AdapterRegistry registry;
    // Shared with the driver, because the command creates and drops the driver itself and the test
    // reads the record after the run.
    std::shared_ptr<testing::FailingSimDriver::Record> record;
};

TEST_F(SweepOnAFailingAdapter, EveryStepIsOnePassAndOneMoreSendsTheBoardBack) {
    Use(0);
    const Result result =
        Quendalctl({"sweep", "5900", "6300", "--adapter", "sim", "--rate", "48000", "--return",
                    "7000", "--input", "3", "--atten", "10", "--trim", "200"},
                   registry);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(record->writes, StepsOf(5900, 6300, 48000) + 1);
    ASSERT_TRUE(record->finalKilohertz);
    // Compared with what TunedHertz gives for 7000 kHz and not with 7000 itself, as the board can
    // only be set to frequencies it is able to tune.
    EXPECT_NEAR(*record->finalKilohertz, *TunedHertz(7000) / 1000, 1e-9);
    EXPECT_EQ(SplitLines(result.err).back(), "board back at 7000 kHz");
    // Every pass kept the chosen input, attenuator and trim.
    ASSERT_TRUE(record->lines);
    // The mask 0x7C keeps bits 2 to 6. Input 3 is sent as 2 from bit 2 up, which is 0x08, and
    // --atten 10 as 1 from bit 5 up, which is 0x20, together 0x28. The other bits are left out of
    // the comparison.
    EXPECT_EQ(*record->lines & 0x7C, (2 << 2) | (1 << 5));
    EXPECT_EQ(record->trim, 200);
    EXPECT_EQ(record->faults, 0u);
}

TEST_F(SweepOnAFailingAdapter, DriverFailureStopsKeepsWhatItHasAndReturnsTheBoard) {
    // Steps one to three succeed and the fourth fails, hence "after 3 of" in the message and
    // plan.steps[3], counted from zero, for the position it names.
    Use(4);
    const testing::TempFolder folder;
    const auto csvPath = folder.path / "partial.csv";
    const Result result = Quendalctl(
        {"sweep", "5900", "6300", "--adapter", "sim", "--rate", "48000", "--out", csvPath.string()},
        registry);
    EXPECT_EQ(result.status, 1);
    const std::size_t steps = StepsOf(5900, 6300, 48000);
    const dsp::SweepPlan plan = dsp::PlanSweep({5900, 6300}, 48000, 2048, &TunedHertz);
    EXPECT_NE(result.err.find("quendalctl: sweep failed after 3 of " + std::to_string(steps) +
                              " steps: step 4 of " + std::to_string(steps) + " (" +
                              std::to_string(plan.steps[3].position) +
                              " kHz): FT_Write - General IO error...\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(SplitLines(result.err).back(), "board back at 6063 kHz");
    // Four passes for the steps, the fourth failing, then the one back.
    EXPECT_EQ(record->writes, 5u);
    ASSERT_TRUE(record->finalKilohertz);
    EXPECT_NEAR(*record->finalKilohertz, *TunedHertz(6063) / 1000, 1e-9);
    // The wait follows a pass that worked, so the failed fourth step has none, and neither has the
    // pass back.
    EXPECT_EQ(pauses.size(), 3u);

    // What the first three steps measured is in the file, and no more.
    const std::vector<CsvLine> csv = ParseCsv(ReadFile(csvPath));
    EXPECT_GT(csv.size(), 100u);
    EXPECT_LT(csv.size(), static_cast<std::size_t>(400000 / 23.4375));
    // How far from its centre a capture is used, in Hz: a fraction of the sample rate. No bin may
    // lie further up than this beyond the third step's centre; the 1 Hz added in the check allows
    // for rounding.
    const double reach = dsp::SweepGeometry{}.outerFraction * 48000;
    for (const CsvLine& line : csv) {
        ASSERT_LE(line.hertz, plan.steps[2].centreHz + reach + 1);
    }
}

TEST_F(SweepOnAFailingAdapter, FailingPassBackIsAFailureToo) {
    const std::size_t steps = StepsOf(6000, 6100, 48000);
    // The write after the last step is the pass back, so the sweep itself completes and only the
    // return fails.
    Use(static_cast<std::uint32_t>(steps + 1));
    const Result result = Quendalctl(
        {"sweep", "6000", "6100", "--adapter", "sim", "--rate", "48000", "--settle-ms", "0"},
        registry);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("the pass back to where the board was failed: FT_Write - General "
                              "IO error..."),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("board back at"), std::string::npos);
    // The whole panorama is still written.
    EXPECT_EQ(ParseCsv(result.out).size(), static_cast<std::size_t>(100000 / 23.4375) + 1);
}

TEST(Sweep, SeveralSweepsAndAveragesAtEveryRate) {
    for (const char* rate : {"48000", "96000", "192000"}) {
        const Result result =
            Quendalctl({"sweep", "6000", "6200", "--adapter", "sim", "--rate", rate, "--sweeps",
                        "2", "--averages", "3", "--settle-ms", "1"});
        ASSERT_EQ(result.status, 0) << rate << result.err;
        const std::size_t steps = StepsOf(6000, 6200, std::stoi(rate));
        EXPECT_NE(result.err.find(std::to_string(steps) + " steps x 2 sweeps\n"), std::string::npos)
            << result.err;
        // A wait is made for each step of each sweep. The three averages are taken after a single
        // wait, so they do not appear in the count: 2 * steps entries of 1 ms.
        EXPECT_EQ(pauses, std::vector<int>(2 * steps, 1)) << rate;
        const std::vector<CsvLine> csv = ParseCsv(result.out);
        EXPECT_NEAR(LevelNear(csv, 6000000, 23.4375), -35, 1.5) << rate;
    }
}

TEST(PngWriter, ChecksumsOfKnownValues) {
    const std::string text = "123456789";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // The nine digits are the usual check input for these checksums, with published results. The
    // empty inputs pin the starting values, 0 for the CRC and 1 for Adler-32.
    EXPECT_EQ(Crc32(bytes), 0xCBF43926u);
    EXPECT_EQ(Adler32(bytes), 0x091E01DEu);
    EXPECT_EQ(Crc32({}), 0u);
    EXPECT_EQ(Adler32({}), 1u);
    // Long enough for Adler-32's deferred modulus to matter.
    const std::vector<std::uint8_t> ones(100000, 0xFF);
    EXPECT_EQ(Adler32(ones), PlainAdler(ones));
}

TEST(PngWriter, LargePicturesSpanSeveralStoredBlocks) {
    const std::uint32_t width = 300;
    // A stored block holds at most 65,535 bytes, so two are filled completely and the third takes
    // the remaining 180,200 - 131,070 = 49,130.
    const std::uint32_t height = 200;  // 180,200 bytes of rows: three blocks
    std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // i * 7 alone repeats every 256 bytes; the slow second term shifts the pattern, so that
        // data moved by a multiple of 256 does not look right by chance.
        rgb[i] = static_cast<std::uint8_t>(i * 7 + i / 1000);
    }
    const std::vector<std::uint8_t> png = EncodePng(width, height, rgb);
    const Picture picture = DecodePng(std::string(png.begin(), png.end()));
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    EXPECT_EQ(picture.rgb, rgb);
    // A picture without width is refused, and so is a buffer that does not match the size: 2 x 2
    // pixels need 12 bytes, not the 180,000 given.
    EXPECT_THROW(EncodePng(0, 1, {}), std::invalid_argument);
    EXPECT_THROW(EncodePng(2, 2, rgb), std::invalid_argument);
}

#ifdef QUENDALCTL_PROGRAM
// Starts a program from PATH, its stderr into `errorsPath` if one is given; its pid, or 0.
pid_t Spawn(std::vector<std::string> arguments, const std::string& errorsPath = {}) {
    // The argument list is a copy owned by this function, because argv wants writable char
    // pointers. They point into those strings, so argv must be built after the list is final. The
    // null pointer at the end is how the new program finds the end of its arguments.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (!errorsPath.empty()) {
        // The file is opened in the new program, in place of its stderr, and emptied first, so a
        // caller never reads messages of an earlier run once the program has started.
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errorsPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) {
        // The content of pid after a failed start is not defined, so it is set to the 0 that
        // callers test for. A real pid has to be collected with waitpid by the caller.
        pid = 0;
    }
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

// Starts a sweep, sends it `signal` once it has swept a step, and checks that it stopped as
// a failing step stops it; what it said on stderr.
std::string StopWithASignal(std::vector<std::string> arguments, const std::string& errorsPath,
                            int signal) {
    const pid_t program = Spawn(std::move(arguments), errorsPath);
    EXPECT_GT(program, 0);
    if (program <= 0) {
        return {};
    }
    // A signal sent right after the start could arrive before the program handles it and simply
    // kill it. The first progress line shows that the sweep is running. If it never comes, the
    // signal is sent all the same so that the process is not left behind.
    const bool swept = quendal::testing::WaitUntil(
        [&] { return ReadFile(errorsPath).find("swept ") != std::string::npos; });
    kill(program, signal);
    int status = 0;
    EXPECT_EQ(waitpid(program, &status, 0), program);
    // Read only after waitpid, when the program has ended and nothing more can be added to the
    // file.
    const std::string output = ReadFile(errorsPath);
    EXPECT_TRUE(swept) << output;
    // A program that does not catch the signal is ended by it and fails here. The exit status on
    // the next line has a meaning only if the program exited by itself.
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << output;
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    EXPECT_NE(output.find("quendalctl: sweep stopped after "), std::string::npos) << output;
    // Guards the test itself: if the sweep had finished before the signal came, nothing would have
    // been stopped. Callers therefore ask for the long range of 20..30000 kHz.
    EXPECT_EQ(output.find("100 %"), std::string::npos) << "the sweep was not stopped\n" << output;
    return output;
}

// The board position that a trace's last pass programmed, as the simulated board decodes it.
std::optional<double> LastPassKilohertz(const std::string& trace) {
    // Replays the last traced write on a fresh simulated board, so the frequency comes from the
    // bytes that were really sent and not from what the program says about them.
    std::vector<std::uint8_t> states;
    for (const std::string& line : SplitLines(trace)) {
        if (line.rfind("FT_Write ", 0) != 0) {
            continue;
        }
        // Skips the nine characters of "FT_Write ". What follows is the byte count and then the
        // bytes in hexadecimal up to "->", after which the line holds the call's result and no
        // more data.
        std::istringstream fields(line.substr(9));
        std::size_t count = 0;
        fields >> count;
        // Emptied for each write, so that only the bytes of the last one are left after the loop.
        states.clear();
        for (std::string state; fields >> state && state != "->";) {
            states.push_back(static_cast<std::uint8_t>(std::stoul(state, nullptr, 16)));
        }
        EXPECT_EQ(states.size(), count) << line;
    }
    device::sim::SimDriver board;
    device::DriverHandle handle = 0;
    std::uint32_t written = 0;
    board.Open(0, &handle);
    // Must come before the write: it makes all eight pins outputs in the bit-bang mode, in which
    // each byte written is a state of the pins.
    board.SetBitMode(handle, 0xFF, 0x01);
    board.Write(handle, states.data(), static_cast<std::uint32_t>(states.size()), &written);
    board.Close(handle);
    if (const auto frequency = board.Board().Frequency()) {
        return frequency->Kilohertz();
    }
    return std::nullopt;
}

// Ctrl+C (SIGINT) or a service manager's SIGTERM stops a sweep of the simulated band as it
// stops one on the receiver: the message, the board's pass back to --return, what was
// measured written, exit status one.
TEST(SweepProgram, ASignalStopsASweepOfTheSimulatedBandAndTheBoardGoesBack) {
    // Both signals must have the same effect, so the whole run is repeated in a new folder for
    // each.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        const quendal::testing::TempFolder folder;
        const std::string csvPath = (folder.path / "hf.csv").string();
        const std::string pngPath = (folder.path / "hf.png").string();
        const std::string tracePath = (folder.path / "trace.txt").string();
        const std::string errPath = (folder.path / "err.txt").string();
        const std::string output = StopWithASignal(
            {QUENDALCTL_PROGRAM, "sweep", "20", "30000", "--adapter", "sim", "--return", "7100",
             "--trace", tracePath, "--out", csvPath, "--out", pngPath},
            errPath, signal);
        EXPECT_NE(output.find("board back at 7100 kHz"), std::string::npos) << output;
        // More than one line is certain to be expected, because the signal was sent only after a
        // step had been swept.
        EXPECT_GT(ParseCsv(ReadFile(csvPath)).size(), 1U);
        EXPECT_EQ(DecodePng(ReadFile(pngPath)).width, kPictureWidth);
        const std::optional<double> back = LastPassKilohertz(ReadFile(tracePath));
        ASSERT_TRUE(back);
        EXPECT_NEAR(*back, *TunedHertz(7100) / 1000.0, 0.001);
    }
}

// A stream named by --out (here standard output, a pipe) takes the panorama as it comes.
TEST(SweepProgram, AStreamNamedByOutTakesThePanorama) {
    const quendal::testing::TempFolder folder;
    const auto pngPath = folder.path / "hf.png";
    std::string output;
    const int status = quendal::testing::RunProgram(
        {QUENDALCTL_PROGRAM, "sweep", "6000", "6010", "--adapter", "sim", "--settle-ms", "0",
         "--out", "/dev/stdout", "--out", pngPath.string()},
        &output);
    ASSERT_EQ(status, 0) << output;
    // The output may begin with the program's messages, so the CSV is looked for by its header.
    // ParseCsv then takes everything to the end and would fail on a message mixed in or following.
    const std::size_t csv = output.find("frequency_hz,level_dbfs\n");
    ASSERT_NE(csv, std::string::npos) << output;
    // 10000 / 23.4375 is 426.67, so 427 lines. A stream cut short when the program ends would show
    // here.
    EXPECT_EQ(ParseCsv(output.substr(csv)).size(), static_cast<std::size_t>(10000 / 23.4375) + 1);
    EXPECT_EQ(DecodePng(ReadFile(pngPath)).width, kPictureWidth);
}

// Saves into a small disk that is full before the save or fills up during it: the program
// says why and ends with one, each old file stays byte for byte and no temporary file is
// left. The CSV of 5900..6300 kHz (340 kB) and the picture (2.4 MB) outgrow the disk.
TEST(SweepProgram, APanoramaThatMeetsAFullDiskKeepsTheOldFilesAndSaysWhy) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        bool fullBefore;
    };
    const Case cases[] = {
        {"csv on a full disk", {"hf.csv"}, true},
        {"png on a full disk", {"hf.png"}, true},
        {"csv filling the disk", {"hf.csv"}, false},
        {"csv and png filling the disk", {"hf.csv", "hf.png"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 262,144 bytes: room for the small old files, but not for the new CSV of 340 kB, so the
        // save begins and fails on the way.
        quendal::testing::SmallDisk disk(256 * 1024);
        QUENDAL_REQUIRE_SMALL_DISK(disk);
        std::vector<std::string> args = {QUENDALCTL_PROGRAM, "sweep", "5900",        "6300",
                                         "--adapter",        "sim",   "--settle-ms", "0"};
        std::vector<std::string> expectedNames;
        for (const std::string& name : c.files) {
            // Written before the disk is filled, since afterwards there would be no room for the
            // old content that must survive.
            WriteFile(disk.Path() / name, "the old " + name + "\n");
            args.insert(args.end(), {"--out", (disk.Path() / name).string()});
            expectedNames.push_back(name);
        }
        if (c.fullBefore) {
            disk.Fill();
            // The file that Fill leaves behind. It goes to the front because the lists are
            // compared in order and a dot sorts before a letter.
            expectedNames.insert(expectedNames.begin(), ".filler");
        }
        std::string output;
        const int status = quendal::testing::RunProgram(args, &output);
        EXPECT_EQ(status, 1) << output;
        // Each file must have its own message, so in the last case a failed save of the CSV does
        // not keep the command from trying the picture and reporting that too.
        for (const std::string& name : c.files) {
            const std::filesystem::path path = disk.Path() / name;
            EXPECT_NE(output.find("quendalctl: writing \"" + path.string() +
                                  "\" failed: No space left on device\n"),
                      std::string::npos)
                << output;
            EXPECT_EQ(ReadFile(path), "the old " + name + "\n");
        }
        EXPECT_EQ(testing::FolderNames(disk.Path()), expectedNames);
    }
}

// What a command writes to standard output must get there: on a full disk it says why
// and ends with one, also where the last of it goes out only at the end.
TEST(ProgramOutput, StandardOutputOnAFullDiskSaysWhy) {
    quendal::testing::SmallDisk disk;
    QUENDAL_REQUIRE_SMALL_DISK(disk);
    disk.Fill();
    const std::vector<std::vector<std::string>> commands = {
        {"sweep", "6000", "6100", "--adapter", "sim", "--settle-ms", "0"},
        {"words", "20", "30000"},
        {"stream", "6063", "--format", "vcd"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front());
        // The shell sends only standard output to the full disk, so the complaint on stderr still
        // reaches the test. The second "sh" fills $0, the path becomes $1, and after shift "$@" is
        // the program with its arguments. Through exec the program takes the shell's place and its
        // status is the one returned.
        std::vector<std::string> args = {"sh",
                                         "-c",
                                         "out=$1; shift; exec \"$@\" >\"$out\"",
                                         "sh",
                                         (disk.Path() / "out.txt").string(),
                                         QUENDALCTL_PROGRAM};
        args.insert(args.end(), command.begin(), command.end());
        std::string output;
        const int status = quendal::testing::RunProgram(args, &output);
        EXPECT_EQ(status, 1) << output;
        EXPECT_NE(output.find("quendalctl: writing to standard output failed: No space left on "
                              "device\n"),
                  std::string::npos)
            << output;
    }
}

// The real program on a private sound server: a tone played into a null sink,
// captured from its monitor as the board's I/Q, lies at the same offset from
// the centre of every capture, so the panorama shows it beside every step.
class SweepOnASoundCard : public ::testing::Test {
protected:
    static constexpr int kRate = 48000;

    void SetUp() override {
        // A machine without the sound server skips these tests instead of failing them. TearDown
        // still runs then, with player at 0.
        if (!quendal::testing::PulseAudioServer::Installed()) {
            GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed";
        }
        std::string error;
        // The speaker first: the server's default, for the receiver's sound.
        ASSERT_TRUE(server.Start({{"speaker", kRate}, {"iq", kRate, "float32le"}}, error)) << error;
    }

    void TearDown() override {
        // The check matters: kill with a pid of 0 would signal the whole process group, the test
        // program included. waitpid then collects the player so that it is not left as a zombie.
        if (player > 0) {
            kill(player, SIGTERM);
            waitpid(player, nullptr, 0);
        }
    }

    // Plays a steady tone `offsetHz` above the centre into the I/Q sink until
    // TearDown; returns once the sound server has its stream.
    void PlayTone(double offsetHz) {
        const std::string path = server.Folder() + "/tone.raw";
        {
            // Sixty seconds of two channels, 48000 * 60 * 2 = 5,760,000 floats or 23 MB. The inner
            // block frees them before the player starts. A test that listens longer than a minute
            // would run out of tone.
            std::vector<float> values(static_cast<std::size_t>(kRate) * 60 * 2);
            for (std::size_t n = 0; n < values.size() / 2; ++n) {
                const double phase =
                    2 * std::numbers::pi * offsetHz * static_cast<double>(n) / kRate;
                values[2 * n] = static_cast<float>(0.3 * std::cos(phase));
                values[2 * n + 1] = static_cast<float>(0.3 * std::sin(phase));
            }
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(values.data()),
                       static_cast<std::streamsize>(values.size() * sizeof(float)));
        }
        player = Spawn({"pacat", "--playback", "--raw", "--format=float32le", "--channels=2",
                        "--rate=48000", "--device=iq", path});
        ASSERT_GT(player, 0);
        // A private server has no other streams, so the first entry in the list of sink inputs
        // must be the player's. Without the wait a sweep could measure its first steps in silence.
        ASSERT_TRUE(quendal::testing::WaitUntil([] {
            std::string streams;
            quendal::testing::RunProgram({"pactl", "list", "short", "sink-inputs"}, &streams);
            return !streams.empty();
        })) << "the tone never reached the sound server";
    }

    quendal::testing::PulseAudioServer server;
    // Zero until PlayTone has started a player; TearDown relies on that.
    pid_t player = 0;
};

TEST_F(SweepOnASoundCard, EveryStepShowsTheToneAtItsCentrePlusTheTonesOffset) {
    // Where a capture is used most deeply: no other step's capture can take
    // the tone's bin from the step that holds the tone.
    const dsp::SweepGeometry geometry;
    const double binHz = kRate / static_cast<double>(FftSizeFor(kRate));
    // Half way between the two fractions of the rate, rounded to a whole number of 23.4375 Hz
    // bins, so that the tone falls on a bin of the spectrum and does not spread its power evenly
    // over two.
    const double offsetHz =
        binHz * std::round((geometry.centreFraction + geometry.outerFraction) / 2 * kRate / binHz);
    PlayTone(offsetHz);
    // An ASSERT inside PlayTone leaves only that function, so the test has to ask whether it
    // failed before it goes on.
    if (HasFatalFailure()) {
        return;
    }
    const quendal::testing::TempFolder folder;
    const std::string csvPath = (folder.path / "band.csv").string();
    std::string output;
    const int status = quendal::testing::RunProgram(
        {QUENDALCTL_PROGRAM, "sweep", "7000", "7200", "--adapter", "sim", "--source", "soundcard",
         "--capture-device", "pulse:iq.monitor", "--rate", "48000", "--format", "f32", "--out",
         csvPath},
        &output);
    ASSERT_EQ(status, 0) << output;

    const dsp::SweepPlan plan = dsp::PlanSweep({7000, 7200}, kRate, FftSizeFor(kRate), &TunedHertz);
    const std::string all = std::to_string(plan.steps.size());
    EXPECT_NE(output.find("swept " + all + " of " + all + " steps (100 %)"), std::string::npos)
        << output;
    const std::vector<CsvLine> csv = ParseCsv(ReadFile(csvPath));
    ASSERT_FALSE(csv.empty());
    std::vector<double> levels;
    for (const CsvLine& line : csv) {
        levels.push_back(line.level);
    }
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    // The level of the noise floor: the tone fills only a few bins of each step, so the middle
    // value lies between tones.
    const double medianDb = levels[levels.size() / 2];
    for (const dsp::SweepStep& step : plan.steps) {
        const double toneHz = step.centreHz + offsetHz;
        // The tone of the last steps can lie above the end of the panorama, where there is no bin
        // to look at.
        if (toneHz > plan.StopHz()) {
            continue;
        }
        // One and a half bins of reach, because the panorama's bins need not coincide with those
        // of each step's own spectrum.
        EXPECT_GT(LevelNear(csv, toneHz, 1.5 * binHz), medianDb + 40.0)
            << "step at " << step.position << " kHz, tone at " << toneHz << " Hz\n"
            << output;
    }
}

TEST_F(SweepOnASoundCard, ASourceThatCannotStartEndsWithOneAndSaysWhy) {
    std::string output;
    const int status = quendal::testing::RunProgram(
        {QUENDALCTL_PROGRAM, "sweep", "7000", "7200", "--adapter", "sim", "--source", "soundcard",
         "--capture-device", "pulse:nonesuch", "--rate", "48000"},
        &output);
    // One and not two: the arguments are in order, and the failure shows only when the source is
    // opened.
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("nonesuch"), std::string::npos) << output;
    EXPECT_EQ(output.find("frequency_hz"), std::string::npos) << "no panorama without a source";
}

// Ctrl+C (or a service manager's SIGTERM) stops a sweep as a failing step does: the program
// joins its audio threads, writes what it measured and ends with one.
TEST_F(SweepOnASoundCard, ASignalStopsTheSweepAndWhatWasMeasuredIsWritten) {
    // No tone is played here, since the test asks only that the lines measured before the signal
    // are written, whatever their level.
    const quendal::testing::TempFolder folder;
    const std::string csvPath = (folder.path / "band.csv").string();
    const std::string errPath = (folder.path / "err.txt").string();
    StopWithASignal(
        {QUENDALCTL_PROGRAM, "sweep", "20", "30000", "--adapter", "sim", "--source", "soundcard",
         "--capture-device", "pulse:iq.monitor", "--rate", "48000", "--out", csvPath},
        errPath, SIGINT);
    EXPECT_GT(ParseCsv(ReadFile(csvPath)).size(), 1U);
}
#endif

}  // namespace
}  // namespace quendal::cli

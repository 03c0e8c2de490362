/*
 * Exercises loading and saving of the ten-line setup file: bytes go onto the disk, a panel starts
 * on them, and the tests compare the window's controls, the passes sent and the error boxes. The
 * lines have a fixed order: lower limit, upper limit, five presets, position, offset, trim. They
 * are applied one after the other, so a failure partway leaves the earlier ones in force.
 * Substitute SetupFiles replace the disk where a read or a write has to fail midway, and the line
 * reader is also tested alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HostilePaths.hpp"
#include "PanelTesting.hpp"
#include "panel/SetupFile.hpp"

namespace quendal::ui {
namespace {

using namespace panel_testing;

// What a start leaves in the window.
struct WindowState {
    std::int32_t min, max, position, offset, trim;
    std::array<std::string, 7> texts;  // the presets, then the lower and upper limit
};

// The braces fill WindowState by position, so this order must follow its declaration; the five
// numbers share a type, and a swap would still compile.
WindowState StateOf(const PanelModel& form) {
    return {form.TuningBar.Min(),
            form.TuningBar.Max(),
            form.TuningBar.Position(),
            form.OffsetBar.Position(),
            form.TrimBar.Position(),
            {form.Preset1Edit.Text(), form.Preset2Edit.Text(), form.Preset3Edit.Text(),
             form.Preset4Edit.Text(), form.Preset5Edit.Text(), form.LowerLimitEdit.Text(),
             form.UpperLimitEdit.Text()}};
}

// Uses EXPECT throughout, so one run lists each value that differs. In the failure text Edit6 and
// Edit7 are the lower and the upper limit.
void ExpectState(const PanelModel& form, const WindowState& expected) {
    const WindowState state = StateOf(form);
    EXPECT_EQ(state.min, expected.min);
    EXPECT_EQ(state.max, expected.max);
    EXPECT_EQ(state.position, expected.position);
    EXPECT_EQ(state.offset, expected.offset);
    EXPECT_EQ(state.trim, expected.trim);
    EXPECT_EQ(form.Offset.Caption(), std::to_string(expected.offset));
    for (std::size_t i = 0; i < state.texts.size(); ++i) {
        EXPECT_EQ(state.texts[i], expected.texts[i]) << "Edit" << i + 1;
    }
}

const std::array<std::string, 7> kDesignedTexts = {"549",   "3995", "6075", "6095",
                                                   "15440", "30",   "30000"};

class SetupFileTest : public ::testing::Test {
protected:
    std::string SetupPath() const { return (folder.path / "init.txt").string(); }

    // Create does the load, so the file has to be in place before this is called. Panels are kept
    // until the test ends, and as each is held by pointer, a returned reference stays valid when
    // another panel is added.
    Panel& Start(const std::string& setupPath) {
        panels.push_back(std::make_unique<Panel>(setupPath));
        panels.back()->form.Create();
        return *panels.back();
    }
    Panel& Start() { return Start(SetupPath()); }

    void Save(Panel& panel) {
        panel.form.Dispatch([&] { panel.form.SaveSetupClick(); });
    }

    TempFolder folder;
    std::vector<std::unique_ptr<Panel>> panels;
};

// The passes follow from the order of the lines. For the empty file the upper limit pulls 6063
// down to 20 (one pass), the empty position changes nothing, the offset falls from 12 to 0 (a
// second) and the trim from 127 to 0 (a third, the only one with trim 0). A line that leaves its
// control as it was sends nothing, which is why the file of a fresh start adds no pass.
TEST_F(SetupFileTest, StartLoadsEachLineThroughTheControls) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // nothing: no setup file
        // In {20, 0} the second number is the trim; it is written out only where it has left the
        // start value 127.
        std::vector<Pass> passes;         // after the two passes of every start
        WindowState state;
        // Can differ from the bar's position: with LF line ends the bar stops at 19 while the
        // passes were made for 20.
        std::int32_t dialWordsPosition;  // 0: the fixed start dial
    };
    const std::array<std::string, 7> emptyTexts = {"", "", "", "", "", "", ""};
    const std::string lfOnly = "30\n30000\n549\n3995\n6075\n6095\n15440\n6063\n12\n127\n";
    // The clamping case shows the ends of the bars: position 5 becomes 30, offset 50 becomes 20
    // and trim 300 becomes 255.
    const Case cases[] = {
        {"no file", std::nullopt, {}, {30, 30000, 6063, 12, 127, kDesignedTexts}, 0},
        {"the file a fresh start saves",
         kFreshSetup,
         {},
         {30, 30000, 6063, 12, 127, kDesignedTexts},
         0},
        {"extra lines after the tenth",
         kFreshSetup + "100\r\n200\r\n",
         {},
         {30, 30000, 6063, 12, 127, kDesignedTexts},
         0},
        // Both limits count as 20; the position, offset and trim fall to the limits.
        {"empty file", "", {{20}, {20}, {20, 0}}, {20, 20, 20, 0, 0, emptyTexts}, 20},
        // A lone LF is text: everything lands in the lower limit, which reads 30.
        {"LF line ends",
         lfOnly,
         {{20}, {20}, {20}, {20, 0}},
         {19, 20, 19, 0, 0, {"", "", "", "", "", lfOnly, ""}},
         20},
        {"Ctrl-Z inside line 4",
         CrLfLines({"30", "30000", "549",
                    "39\x1a"
                    "95",
                    "6075", "6095", "15440", "6063", "12", "127"}),
         {{30}, {30}, {30, 0}},
         {30, 30000, 30, 0, 0, {"549", "39", "", "", "", "30", "30000"}},
         30},
        {"only the seven texts",
         CrLfLines({"30", "30000", "549", "3995", "6075", "6095", "15440"}),
         {{30}, {30}, {30, 0}},
         {30, 30000, 30, 0, 0, kDesignedTexts},
         30},
        {"positions clamped into their bars",
         CrLfLines({"30", "30000", "549", "3995", "6075", "6095", "15440", "5", "50", "300"}),
         {{30}, {30}, {30, 255}},
         {30, 30000, 30, 20, 255, kDesignedTexts},
         30},
        // The upper limit moves the position first; line 8 is then clamped to it.
        {"limits before the position",
         CrLfLines({"100", "5000", "549", "3995", "6075", "6095", "15440", "6063", "12", "127"}),
         {{5000}},
         {100, 5000, 5000, 12, 127, {"549", "3995", "6075", "6095", "15440", "100", "5000"}},
         5000},
        {"a blank after the position",
         CrLfLines(
             {"30", "30000", "549", "3995", "6075 kHz", "6095", "15440", "7000 ", "-7", "127"}),
         {{7000}, {7000}},
         {30, 30000, 7000, -7, 127, {"549", "3995", "6075 kHz", "6095", "15440", "30", "30000"}},
         7000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder caseFolder;
        const std::filesystem::path path = caseFolder.path / "init.txt";
        // An empty string still writes a file. No file and an empty file end differently: the
        // defaults in one case, both limits at 20 in the other.
        if (c.file) {
            WriteBytes(path, *c.file);
        }
        Panel& panel = Start(path.string());
        std::vector<Pass> passes = {{6063}, {6063}};
        passes.insert(passes.end(), c.passes.begin(), c.passes.end());
        ExpectPasses(panel.driver, passes);
        ExpectState(panel.form, c.state);
        // If loading sent no pass, the caption is still the fixed text of the start; otherwise it
        // follows from the words last sent.
        EXPECT_EQ(panel.form.Freq.Caption(),
                  c.dialWordsPosition == 0
                      ? "6075 kHz"
                      : Dial(c.dialWordsPosition, c.state.position, c.state.offset));
        EXPECT_TRUE(panel.box.messages.empty());
    }
}

// The lower limit is the first line, and 2147483647 is out of range for it. The text is already in
// the edit by then, so it stays there while the bar keeps its minimum of 30 and the other nine
// lines are never applied.
TEST_F(SetupFileTest, RangeErrorWhileLoadingEndsTheLoadAndIsShownOnce) {
    WriteBytes(SetupPath(),
               CrLfLines({"2147483647", "5000", "1", "2", "3", "4", "5", "7000", "-3", "9"}));
    Panel& panel = Start();
    EXPECT_EQ(panel.box.messages, std::vector<std::string>{kRangeErrorMessage});
    ExpectPasses(panel.driver, {{6063}, {6063}});
    std::array<std::string, 7> texts = kDesignedTexts;
    texts[5] = "2147483647";
    ExpectState(panel.form, {30, 30000, 6063, 12, 127, texts});
    // The window still runs.
    panel.form.Dispatch([&] { panel.form.Input2Click(); });
    ExpectPasses(panel.driver, {{6063}, {6063}, {6063, 127, 1}});
}

// Names that are no setup file, and files that run on past what a load reads: no start may
// hang on them, run out of memory or apply more than it read before the refusal.
TEST_F(SetupFileTest, HostileNamesNeitherHangNorRunAway) {
    const quendal::testing::HostilePaths paths;
    const std::string tooLarge = "larger than 1 MiB";
    const std::string notRegular = "not a regular file";
    // One byte past the limit and without a line end, so the limit is met before the line is
    // complete and the line itself is never applied.
    const std::string hugeLine(kSetupReadLimit + 1, '7');
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::string refusal;  // empty: no error box
        WindowState state;
    };
    const WindowState untouched{30, 30000, 6063, 12, 127, kDesignedTexts};
    std::array<std::string, 7> limitsApplied = kDesignedTexts;
    limitsApplied[5] = "100";
    limitsApplied[6] = "5000";
    // The last file is far larger than the limit and still loads, since the limit applies to the
    // bytes read and not to the file's size.
    const Case cases[] = {
        {"a FIFO without a writer", paths.Fifo(), notRegular, untouched},
        {"a link to /dev/zero", paths.EndlessDevice(), notRegular, untouched},
        // A folder cannot be opened as a file, like a missing one: nothing to say.
        {"a folder", paths.Folder(), "", untouched},
        {"a first line past the limit", paths.Large("first", kSetupReadLimit + 4096, hugeLine),
         tooLarge, untouched},
        // What was read before the refusal stays applied, as after any read error.
        {"a third line past the limit",
         paths.Large("third", kSetupReadLimit + 4096, "100\r\n5000\r\n" + hugeLine),
         tooLarge,
         {100, 5000, 5000, 12, 127, limitsApplied}},
        // Only what the ten lines need is read: what lies beyond them never counts.
        {"a setup followed by 100 MiB never read", paths.Large("junk", 100 << 20, kFreshSetup), "",
         untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto panel = std::make_unique<Panel>(c.path.string());
        // The panel is made outside the timed call so that its box and controls can be looked at
        // afterwards.
        EXPECT_TRUE(paths.FinishesInTime([&] { panel->form.Create(); }));
        if (c.refusal.empty()) {
            EXPECT_TRUE(panel->box.messages.empty());
        } else {
            EXPECT_EQ(panel->box.messages,
                      std::vector<std::string>{"E/A-Fehler beim Lesen von \"" + c.path.string() +
                                               "\": " + c.refusal + "."});
        }
        ExpectState(panel->form, c.state);
    }
    EXPECT_TRUE(std::filesystem::is_fifo(paths.Fifo()));
}

// A save never puts a file in place of a FIFO or a device (as root, of /dev/zero itself).
TEST_F(SetupFileTest, SaveOverAFifoOrADeviceIsRefused) {
    const quendal::testing::HostilePaths paths;
    for (const std::filesystem::path& path : {paths.Fifo(), paths.EndlessDevice()}) {
        SCOPED_TRACE(path.string());
        auto panel = std::make_unique<Panel>(path.string());
        // The form is never created, so no load touches the path first and the one box belongs to
        // the save.
        Save(*panel);
        EXPECT_EQ(panel->box.messages,
                  std::vector<std::string>{"E/A-Fehler beim Schreiben von \"" + path.string() +
                                           "\": not a regular file."});
    }
    EXPECT_TRUE(std::filesystem::is_fifo(paths.Fifo()));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/zero"));
    // A fourth entry would be something the refused saves had left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(paths.Path()),
                            std::filesystem::directory_iterator()),
              3)
        << "no temporary file is left";
}

// Hands out `bytes`, then fails on the next read.
class FailingReadFiles : public SetupFiles {
public:
    explicit FailingReadFiles(std::string bytes) : bytes_(std::move(bytes)) {}

    std::unique_ptr<SetupSource> OpenForReading(const std::string&) override {
        struct Source : SetupSource {
            std::string bytes;
            bool handedOut = false;
            // The second call throws where a finished file would return 0. The first has handed
            // over two whole lines, so the error strikes when the reader asks for more.
            std::size_t Read(char* buffer, std::size_t size) override {
                if (handedOut) {
                    throw SetupFileError(
                        "E/A-Fehler beim Lesen von \"init.txt\": Eingabe-/Ausgabefehler");
                }
                handedOut = true;
                EXPECT_GE(size, bytes.size());
                std::copy(bytes.begin(), bytes.end(), buffer);
                return bytes.size();
            }
        };
        auto source = std::make_unique<Source>();
        source->bytes = bytes_;
        return source;
    }
    std::unique_ptr<SetupSink> CreateForWriting(const std::string&) override {
        throw SetupFileError("not used");
    }

private:
    std::string bytes_;
};

TEST_F(SetupFileTest, ReadErrorKeepsTheLinesAlreadyApplied) {
    FailingReadFiles files("100\r\n5000\r\n");
    auto panel = std::make_unique<Panel>(SetupPath());
    // Must come before Create, which does the load. files is declared ahead of the panel and so
    // outlives it.
    panel->form.UseSetupFiles(files);
    panel->form.Create();
    EXPECT_EQ(panel->box.messages,
              std::vector<std::string>{
                  "E/A-Fehler beim Lesen von \"init.txt\": Eingabe-/Ausgabefehler."});
    ExpectPasses(panel->driver, {{6063}, {6063}, {5000}});
    std::array<std::string, 7> texts = kDesignedTexts;
    texts[5] = "100";
    texts[6] = "5000";
    ExpectState(panel->form, {100, 5000, 5000, 12, 127, texts});
}

// A source that hands out at most `piece` bytes per read.
struct PieceSource : SetupSource {
    PieceSource(std::string bytes, std::size_t piece) : bytes(std::move(bytes)), piece(piece) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        // At the end of the bytes the third term is 0, so the read returns 0, which tells the
        // reader that there is no more.
        const std::size_t count = std::min({size, piece, bytes.size() - offset});
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, buffer);
        offset += count;
        return count;
    }
    std::string bytes;
    std::size_t piece;
    std::size_t offset = 0;
};

// A CR ends a line and takes one LF directly after it; an LF anywhere else is text. So in a\r\n\nb
// the second LF belongs to the line of b, and c\n\r\r\n is the line c\n followed by an empty one.
// Pieces of one byte put CR and LF into different reads, and the 10000 characters outgrow pieces
// of 4096. After Ctrl-Z each further line reads as empty.
TEST(SetupLineReader, LineEndsDoNotDependOnHowTheFileIsRead) {
    const std::string longLine(10000, 'x');
    // The literal is split after \x1a because the next two letters, a and f, are hex digits and
    // would join the escape. The same holds for the digits after Ctrl-Z in the case tables.
    const std::string bytes = "a\r\n\nb\rc\n\r\r\n" + longLine +
                              "\r\nlast\x1a"
                              "after\r\n";
    const std::vector<std::string> lines = {"a", "\nb", "c\n", "", longLine, "last", "", ""};
    for (const std::size_t piece : {1, 2, 3, 4096, 100000}) {
        PieceSource source(bytes, piece);
        SetupLineReader reader(source);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(reader.ReadLine(), lines[i]) << "line " << i + 1 << ", pieces of " << piece;
        }
    }
}

TEST_F(SetupFileTest, SaveRightAfterStartWritesTheTenLines) {
    Panel& panel = Start();
    Save(panel);
    EXPECT_EQ(ReadBytes(SetupPath()), kFreshSetup);
    // Saving sends nothing, so the two passes of the start remain the only ones.
    EXPECT_EQ(panel.Passes(), 2u);
    EXPECT_TRUE(panel.box.messages.empty());
}

TEST_F(SetupFileTest, SaveReplacesTheFileAndTwoSavesAgree) {
    // The surplus lines show that a save replaces the whole file: writing over its beginning alone
    // would leave a tail.
    WriteBytes(SetupPath(), kFreshSetup + "extra\r\nlines\r\n");
    Panel& panel = Start();
    panel.form.Dispatch([&] { panel.form.OffsetBar.SetPosition(-7); });
    Save(panel);
    const std::string first = ReadBytes(SetupPath());
    Save(panel);
    EXPECT_EQ(ReadBytes(SetupPath()), first);
    EXPECT_EQ(first, CrLfLines({"30", "30000", "549", "3995", "6075", "6095", "15440", "6063", "-7",
                                "127"}));
    EXPECT_TRUE(panel.box.messages.empty());
}

TEST_F(SetupFileTest, EveryByteOfATextRoundTripsExceptCrAndCtrlZ) {
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte) {
        if (byte != '\r' && byte != kEndOfFile) {
            everyByte.push_back(static_cast<char>(byte));
        }
    }
    std::string reversed(everyByte.rbegin(), everyByte.rend());
    Panel& saving = Start();
    // Each text tries an edge of the line format: 254 byte values including NUL and LF, an empty
    // line, an LF right after the previous line's CR LF, the same bytes with their order turned
    // round, and a long line.
    const std::array<std::string, 5> presets = {everyByte, "", "\n6075 kHz", reversed,
                                                std::string(5000, '9')};
    Edit* edits[] = {&saving.form.Preset1Edit, &saving.form.Preset2Edit, &saving.form.Preset3Edit,
                     &saving.form.Preset4Edit, &saving.form.Preset5Edit};
    for (std::size_t i = 0; i < presets.size(); ++i) {
        edits[i]->SetText(presets[i]);
    }
    Save(saving);

    // A second panel on the same path reads what the first one saved. Its bars receive the values
    // they already hold, so the load adds no pass.
    Panel& loaded = Start();
    ExpectState(loaded.form,
                {30,
                 30000,
                 6063,
                 12,
                 127,
                 {presets[0], presets[1], presets[2], presets[3], presets[4], "30", "30000"}});
    EXPECT_EQ(loaded.Passes(), 2u);
}

TEST_F(SetupFileTest, CrAndCtrlZInATextCannotRoundTrip) {
    struct Case {
        const char* name;
        std::string preset;
        std::vector<Pass> passes;
        WindowState state;
    };
    const Case cases[] = {
        // A CR ends the line early: every later line moves down by one.
        {"CR",
         "54\r9",
         {{15440}, {15440}, {15440, 12}},
         {30, 30000, 15440, 20, 12, {"54", "9", "3995", "6075", "6095", "30", "30000"}}},
        // Ctrl-Z ends the data: the rest of the file reads as empty lines.
        {"Ctrl-Z",
         "54\x1a"
         "9",
         {{30}, {30}, {30, 0}},
         {30, 30000, 30, 0, 0, {"54", "", "", "", "", "30", "30000"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder caseFolder;
        const std::string path = (caseFolder.path / "init.txt").string();
        Panel& saving = Start(path);
        saving.form.Preset1Edit.SetText(c.preset);
        Save(saving);
        EXPECT_EQ(ReadBytes(path).substr(0, 12), "30\r\n30000\r\n" + c.preset.substr(0, 1));

        Panel& loaded = Start(path);
        std::vector<Pass> passes = {{6063}, {6063}};
        passes.insert(passes.end(), c.passes.begin(), c.passes.end());
        ExpectPasses(loaded.driver, passes);
        ExpectState(loaded.form, c.state);
    }
}

// The disk, except that a save writes only half its bytes and then fails.
class HalfWriteFiles : public SetupFiles {
public:
    std::unique_ptr<SetupSource> OpenForReading(const std::string& name) override {
        return disk_.OpenForReading(name);
    }
    std::unique_ptr<SetupSink> CreateForWriting(const std::string& name) override {
        // Wraps the real sink, so half the bytes do go to the disk's sink and there is something
        // to clean up. Write throws, so Commit is not reached, and without it the file under the
        // real name must stay as it was.
        struct Sink : SetupSink {
            std::unique_ptr<SetupSink> disk;
            void Write(std::string_view bytes) override {
                disk->Write(bytes.substr(0, bytes.size() / 2));
                throw SetupFileError("E/A-Fehler beim Schreiben von \"init.txt\": Kein Platz");
            }
            void Commit() override { disk->Commit(); }
        };
        auto sink = std::make_unique<Sink>();
        sink->disk = disk_.CreateForWriting(name);
        return sink;
    }

private:
    DiskSetupFiles disk_;
};

TEST_F(SetupFileTest, SaveFailingPartWayLeavesThePreviousFile) {
    const std::string previous =
        CrLfLines({"100", "5000", "549", "3995", "6075", "6095", "15440", "4000", "3", "99"});
    WriteBytes(SetupPath(), previous);
    HalfWriteFiles files;
    auto panel = std::make_unique<Panel>(SetupPath());
    panel->form.UseSetupFiles(files);
    panel->form.Create();
    // Makes the window differ from the file, trim 5 against 99, so a save that did go through
    // would show in the comparison.
    panel->form.Dispatch([&] { panel->form.TrimBar.SetPosition(5); });
    Save(*panel);

    EXPECT_EQ(ReadBytes(SetupPath()), previous);
    EXPECT_EQ(panel->box.messages,
              std::vector<std::string>{"E/A-Fehler beim Schreiben von \"init.txt\": Kein Platz."});
    // No half-written file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(SetupFileTest, SaveThatCannotCreateTheFileIsReported) {
    struct Case {
        const char* name;
        std::filesystem::path path;
        void (*prepare)(const std::filesystem::path&);
    };
    const Case cases[] = {
        {"the name is a folder", folder.path / "init.txt",
         [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        {"inside a plain file", folder.path / "plain" / "init.txt",
         [](const std::filesystem::path& p) { WriteBytes(p.parent_path(), "x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the obstacle in place before the start: a folder under the file's own name, or a
        // plain file where its folder should be.
        c.prepare(c.path);
        Panel& panel = Start(c.path.string());
        // The load finds nothing to open and says nothing.
        EXPECT_TRUE(panel.box.messages.empty());
        EXPECT_EQ(panel.Passes(), 2u);
        Save(panel);
        ASSERT_EQ(panel.box.messages.size(), 1u);
        // Only the beginning is compared, so the wording of the reason is left open. The size
        // check below asks for at least one character of reason besides the closing full stop.
        const std::string prefix = "E/A-Fehler beim Schreiben von \"" + c.path.string() + "\": ";
        EXPECT_EQ(panel.box.messages[0].substr(0, prefix.size()), prefix);
        EXPECT_GT(panel.box.messages[0].size(), prefix.size() + 1);
        EXPECT_EQ(panel.Passes(), 2u);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder.path / "init.txt"));
}

}  // namespace
}  // namespace quendal::ui

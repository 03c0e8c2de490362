/*
 * Checks the panel's controls and two text helpers against short tables of cases. A setter holds
 * its value inside the range, then tells the view and OnChange only if something they follow has
 * changed. Both the number and the order of these calls matter, since handlers run inside the
 * setter and read the control's state from there. Positions outside a range are clamped, but a
 * minimum above the maximum raises an exception.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "TextToIntExamples.hpp"
#include "panel/Controls.hpp"
#include "panel/PanelModel.hpp"
#include "panel/TextToInt.hpp"

namespace quendal::ui {
namespace {

constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

// A bar with the tuning bar's designed values that counts its change events.
struct CountedBar {
    // The handler captures this, so a CountedBar must stay where it was built; a copy's handler
    // would report to the original.
    CountedBar() {
        bar.OnChange = [this] { positionsSeen.push_back(bar.Position()); };
    }
    ScrollBar bar{30, 30000, 1212};
    std::vector<std::int32_t> positionsSeen;
};

TEST(ScrollBar, OneRuleForEveryChange) {
    struct Case {
        const char* name;
        void (*change)(ScrollBar&);
        std::int32_t min, max, position;
        bool changeRuns;
    };
    // Change events follow the position alone: raising the minimum to 2000 drags 1212 up to 2000
    // and runs the handler, while lowering it to 19 alters only the range and runs nothing. An
    // equal minimum and maximum is allowed.
    const Case cases[] = {
        {"position inside", [](ScrollBar& b) { b.SetPosition(6063); }, 30, 30000, 6063, true},
        {"same position", [](ScrollBar& b) { b.SetPosition(1212); }, 30, 30000, 1212, false},
        {"position below", [](ScrollBar& b) { b.SetPosition(5); }, 30, 30000, 30, true},
        {"position above", [](ScrollBar& b) { b.SetPosition(kMax32); }, 30, 30000, 30000, true},
        {"minimum passes position", [](ScrollBar& b) { b.SetMin(2000); }, 2000, 30000, 2000, true},
        {"minimum below position", [](ScrollBar& b) { b.SetMin(19); }, 19, 30000, 1212, false},
        {"maximum passes position", [](ScrollBar& b) { b.SetMax(100); }, 30, 100, 100, true},
        {"minimum equal to maximum", [](ScrollBar& b) { b.SetMin(30000); }, 30000, 30000, 30000,
         true},
        {"whole 32-bit range", [](ScrollBar& b) { b.SetParams(kMin32, kMax32, kMin32); }, kMin32,
         kMax32, kMin32, true},
    };
    for (const Case& c : cases) {
        CountedBar counted;
        c.change(counted.bar);
        EXPECT_EQ(counted.bar.Min(), c.min) << c.name;
        EXPECT_EQ(counted.bar.Max(), c.max) << c.name;
        EXPECT_EQ(counted.bar.Position(), c.position) << c.name;
        // The handler runs inside the setter and already sees the new position.
        const std::vector<std::int32_t> expected =
            c.changeRuns ? std::vector<std::int32_t>{c.position} : std::vector<std::int32_t>{};
        EXPECT_EQ(counted.positionsSeen, expected) << c.name;
    }
}

TEST(ScrollBar, MinimumAboveMaximumIsRefusedAndChangesNothing) {
    const std::vector<void (*)(ScrollBar&)> refused = {
        [](ScrollBar& b) { b.SetMin(30001); },
        [](ScrollBar& b) { b.SetMax(29); },
        [](ScrollBar& b) { b.SetMax(kMin32); },
        [](ScrollBar& b) { b.SetParams(kMax32, kMin32, 5); },
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        CountedBar counted;
        try {
            refused[i](counted.bar);
            ADD_FAILURE() << "case " << i << " was accepted";
        } catch (const RangeError& error) {
            EXPECT_STREQ(error.what(), kRangeErrorText);
        }
        // A refusal comes before any change: SetParams with swapped limits must not leave a
        // half-set bar or run the handler.
        EXPECT_EQ(counted.bar.Min(), 30) << i;
        EXPECT_EQ(counted.bar.Max(), 30000) << i;
        EXPECT_EQ(counted.bar.Position(), 1212) << i;
        EXPECT_TRUE(counted.positionsSeen.empty()) << i;
    }
}

TEST(ScrollBar, ViewFollowsBeforeTheHandlerRunsAndOnlyOnChanges) {
    ScrollBar bar{0, 255, 127};
    std::vector<std::string> events;
    const Subscription view =
        bar.Subscribe([&] { events.push_back("view " + std::to_string(bar.Position())); });
    bar.OnChange = [&] { events.push_back("change"); };
    bar.SetPosition(127);
    // Only the range changes, so the view is told and the handler is not. The next line clamps 300
    // to 200 and tells the view first.
    bar.SetMax(200);
    bar.SetPosition(300);
    EXPECT_EQ(events, (std::vector<std::string>{"view 127", "view 200", "change"}));
}

TEST(Edit, ChangeRunsForEveryDifferentTextOnly) {
    Edit edit{"30"};
    std::vector<std::string> texts;
    int viewUpdates = 0;
    edit.OnChange = [&] { texts.push_back(edit.Text()); };
    const Subscription view = edit.Subscribe([&] { ++viewUpdates; });
    // The edit starts at "30", so the first text is no change. The repeated "" and "ABC" are none
    // either, while going from "abc" to "ABC" is one. That leaves four.
    for (const char* text : {"30", "", "", "abc", "ABC", "ABC", "30"}) {
        edit.SetText(text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"", "abc", "ABC", "30"}));
    EXPECT_EQ(viewUpdates, 4);
}

TEST(ProgressBar, StaysInsideItsRange) {
    ProgressBar bar{0, 256, 0};
    std::vector<std::int32_t> shown;
    const Subscription view = bar.Subscribe([&] { shown.push_back(bar.Position()); });
    // 300 is held at 256 and -4 at 0; the second 0 changes nothing and is not shown.
    for (const std::int32_t position : {15, 0, 0, 300, -4}) {
        bar.SetPosition(position);
    }
    EXPECT_EQ(shown, (std::vector<std::int32_t>{15, 0, 256, 0}));
}

TEST(TextToInt, Table) {
    for (const testing::TextToIntExample& c : testing::kTextToIntExamples) {
        const TextToIntResult result = TextToInt(c.text);
        EXPECT_EQ(result.value, c.value) << '"' << c.text << '"';
        EXPECT_EQ(result.wholeTextIsNumber, c.whole) << '"' << c.text << '"';
    }
}

TEST(HandlerErrorMessage, FullStopOnlyAfterCharactersThatSortAfterIt) {
    // "!" (0x21) sorts before "." (0x2E) and gets no stop, while "5" (0x35) sorts after it and
    // does. The byte 0xdf sorts after it only when compared as unsigned; as a signed char it would
    // be negative. The empty text has no last character to look at.
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "abc."},
        {"abc.", "abc."},
        {"abc!", "abc!"},
        {"Fehler 5", "Fehler 5."},
        {"au\xdf", "au\xdf."},  // 8-bit letters sort after "."
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(HandlerErrorMessage(text), shown) << text;
    }
}

}  // namespace
}  // namespace quendal::ui

// SPDX-License-Identifier: GPL-3.0-or-later
// Where the band view opens: beside the panel, wholly on screen, and where the operator
// left it even if the screen has become smaller since.

#include <gtest/gtest.h>

#include "band/WindowPlacement.hpp"

namespace quendal::band {
namespace {

// The panel's designed place and size, frame included as an X server without window
// manager has it.
const QRect kPanel(192, 124, 495, 332);
const QSize kWanted(960, 640);
const QSize kMinimum(480, 300);

struct BesideCase {
    const char* name;
    QRect panel;
    QRect screen;
    QRect expected;
};

class Beside : public ::testing::TestWithParam<BesideCase> {};

TEST_P(Beside, TheViewGoesWhereItCoversNothingAndIsWhollyOnScreen) {
    const BesideCase& c = GetParam();
    const QRect placed = BesidePanel(c.panel, kWanted, kMinimum, c.screen);
    EXPECT_EQ(placed, c.expected);
    EXPECT_TRUE(c.screen.contains(placed));
    EXPECT_FALSE(placed.intersects(c.panel));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Beside,
    ::testing::Values(
        // Room on the right: whole, level with the panel.
        BesideCase{"WideScreen", kPanel, QRect(0, 0, 1920, 1080), QRect(695, 124, 960, 640)},
        // Nowhere whole: below has the most room, the height shrinks to fit.
        BesideCase{"Sxga", kPanel, QRect(0, 0, 1280, 1024), QRect(192, 464, 960, 560)},
        // The panel at the right edge: to its left, pushed up to stay on screen.
        BesideCase{"PanelOnTheRight", QRect(1400, 700, 495, 332), QRect(0, 0, 1920, 1080),
                   QRect(432, 440, 960, 640)},
        // A screen whose origin is not 0,0 (a second monitor).
        BesideCase{"SecondMonitor", QRect(2112, 124, 495, 332), QRect(1920, 0, 1920, 1080),
                   QRect(2615, 124, 960, 640)}),
    [](const auto& info) { return info.param.name; });

TEST(BesidePanel, WithNoRoomForTheSmallestViewItStaysOnScreenAtLeast) {
    const QRect screen(0, 0, 640, 480);
    const QRect placed = BesidePanel(kPanel, kWanted, kMinimum, screen);
    EXPECT_TRUE(screen.contains(placed));
    EXPECT_GE(placed.width(), kMinimum.width());
    EXPECT_GE(placed.height(), kMinimum.height());
}

struct OnScreenCase {
    const char* name;
    QRect saved;
    QRect expected;
};

class BackOnScreen : public ::testing::TestWithParam<OnScreenCase> {};

TEST_P(BackOnScreen, ARememberedPlaceIsKeptOrBroughtBack) {
    const QRect screen(0, 0, 1280, 1024);
    EXPECT_EQ(OnScreen(GetParam().saved, kMinimum, screen), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Places, BackOnScreen,
    ::testing::Values(
        OnScreenCase{"Inside", QRect(100, 500, 960, 500), QRect(100, 500, 960, 500)},
        // Left on a 1920 x 1200 screen at its bottom right.
        OnScreenCase{"FromALargerScreen", QRect(1500, 900, 960, 640), QRect(320, 384, 960, 640)},
        OnScreenCase{"AboveAndLeftOfIt", QRect(-700, -300, 960, 640), QRect(0, 0, 960, 640)},
        OnScreenCase{"LargerThanTheScreen", QRect(50, 50, 1600, 1200), QRect(0, 0, 1280, 1024)}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quendal::band

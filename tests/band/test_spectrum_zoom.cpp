// SPDX-License-Identifier: GPL-3.0-or-later
// The band view's zoom arithmetic: the frequency under the mouse stays under
// it, spans stop at 1 kHz and at the whole band, and the stretch stays inside.

#include <gtest/gtest.h>

#include "band/SpectrumZoom.hpp"

namespace quendal::band {
namespace {

const FrequencySpan kBand{6063000.0, 96000.0};
constexpr int kWidth = 1000;

TEST(SpectrumZoom, TheFrequencyUnderTheMouseStaysUnderIt) {
    struct Case {
        double x;
        int steps;
    };
    for (const Case c : {Case{500, 1}, Case{120, 3}, Case{870, 6}, Case{333, 20}, Case{640, -2}}) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " steps " << c.steps);
        // From a view zoomed a little, so that zooming out has room too.
        const Zoom start = ZoomAbout(kBand, {}, 4, 480, kWidth);
        const double before = FrequencyAtX(ZoomedSpan(kBand, start), c.x, kWidth);
        const Zoom zoomed = ZoomAbout(kBand, start, c.steps, c.x, kWidth);
        EXPECT_NE(zoomed.decimation, start.decimation);
        EXPECT_NEAR(FrequencyAtX(ZoomedSpan(kBand, zoomed), c.x, kWidth), before, 1e-6);
    }
}

TEST(SpectrumZoom, SpansStopAtOneKilohertzAndAtTheWholeBand) {
    const Zoom deepest = ZoomAbout(kBand, {}, 50, 500, kWidth);
    EXPECT_DOUBLE_EQ(ZoomedSpan(kBand, deepest).sampleRateHz, kNarrowestZoomSpanHz);
    const Zoom whole = ZoomAbout(kBand, deepest, -50, 500, kWidth);
    EXPECT_FALSE(whole.Zoomed());
    EXPECT_DOUBLE_EQ(ZoomedSpan(kBand, whole).sampleRateHz, kBand.sampleRateHz);
    EXPECT_DOUBLE_EQ(ZoomedSpan(kBand, whole).centreHz, kBand.centreHz);
}

TEST(SpectrumZoom, TheStretchStaysInsideTheBandWhenPannedOrRetuned) {
    const Zoom zoom{96, 6063000.0};
    const FrequencySpan panned = ZoomedSpan(kBand, PanBy(kBand, zoom, 1e6));
    EXPECT_DOUBLE_EQ(panned.centreHz + panned.sampleRateHz / 2, kBand.centreHz + 48000.0);
    EXPECT_DOUBLE_EQ(ZoomedSpan(kBand, PanBy(kBand, zoom, -250.0)).centreHz, 6062750.0);
    // The board moved away: the stretch is shown at the band's nearest edge.
    const FrequencySpan retuned = ZoomedSpan({7000000.0, 96000.0}, zoom);
    EXPECT_DOUBLE_EQ(retuned.centreHz - retuned.sampleRateHz / 2, 7000000.0 - 48000.0);
}

}  // namespace
}  // namespace quendal::band

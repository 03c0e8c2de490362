// SPDX-License-Identifier: GPL-3.0-or-later
// The panorama's plot alone, offscreen: its waterfall fills in as a sweep goes,
// and its dB labels keep clear of the trace.

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "band/PanoramaView.hpp"

namespace quendal::band {
namespace {

constexpr double kFirstHz = 1.0e6;
constexpr double kBinHz = 1000.0;
constexpr std::size_t kBins = 2000;
constexpr float kNoiseDb = -120.0F;
constexpr float kStationDb = -35.0F;

class Plot : public testing::Test {
protected:
    void SetUp() override {
        plot.resize(800, 400);
        plot.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    }

    // One step's bins [first, first + count), a station in its middle.
    static dsp::PanoramaStretch Step(std::size_t first, std::size_t count) {
        dsp::PanoramaStretch stretch{kFirstHz, kBinHz, kBins, first, {}};
        stretch.levelDb.assign(count, kNoiseDb);
        stretch.levelDb[count / 2] = kStationDb;
        return stretch;
    }

    int ColumnOf(std::size_t bin) const {
        return static_cast<int>(std::floor(plot.XAtFrequency(kFirstHz + kBinHz * bin)));
    }

    PanoramaPlot plot;
};

// Ten steps of a sweep: after each the waterfall has the rows due by then, and
// the newest shows the station the step found; the sweep's end completes them.
TEST_F(Plot, TheWaterfallGrowsRowByRowAsTheSweepGoes) {
    constexpr std::size_t kSteps = 10;
    constexpr std::size_t kStepBins = kBins / kSteps;
    dsp::Panorama complete{kFirstHz, kBinHz, std::vector<float>(kBins, kNoiseDb)};
    int rows = 0;
    for (std::size_t step = 0; step < kSteps; ++step) {
        SCOPED_TRACE(step);
        const dsp::PanoramaStretch stretch = Step(step * kStepBins, kStepBins);
        plot.AddStretch(stretch);
        complete.levelDb[step * kStepBins + kStepBins / 2] = kStationDb;
        EXPECT_GT(plot.WaterfallRows(), rows);
        rows = plot.WaterfallRows();
        EXPECT_EQ(rows, static_cast<int>(std::ceil(PanoramaPlot::kRowsPerSweep * (step + 1.0) /
                                                   static_cast<double>(kSteps))));
        const QImage shown = plot.WaterfallSnapshot();
        const int station = ColumnOf(step * kStepBins + kStepBins / 2);
        const int noise = ColumnOf(step * kStepBins + kStepBins / 4);
        EXPECT_GT(std::max({qGray(shown.pixel(station - 1, 0)), qGray(shown.pixel(station, 0)),
                            qGray(shown.pixel(station + 1, 0))}),
                  qGray(shown.pixel(noise, 0)) + 60);
    }
    plot.AddPanorama(complete, true);
    EXPECT_EQ(plot.WaterfallRows(), PanoramaPlot::kRowsPerSweep);
    // The next sweep's first step begins its own rows.
    plot.AddStretch(Step(0, kStepBins));
    EXPECT_EQ(plot.WaterfallRows(), PanoramaPlot::kRowsPerSweep + 2);
}

// A complete sweep that came without its steps puts all its rows in at once.
TEST_F(Plot, ASweepWithoutStepsFillsItsRowsAtOnce) {
    plot.AddPanorama({kFirstHz, kBinHz, std::vector<float>(kBins, kNoiseDb)}, true);
    EXPECT_EQ(plot.WaterfallRows(), PanoramaPlot::kRowsPerSweep);
}

struct PeaksCase {
    const char* name;
    std::vector<std::pair<double, double>> stations;  // from, to: fractions of the range
};

class LevelLabels : public Plot, public testing::WithParamInterface<PeaksCase> {};

// Strong stations under where the labels would stand: no pixel of the trace
// lies under a label, and the labels stay whole inside the spectrum.
TEST_P(LevelLabels, KeepClearOfTheTrace) {
    dsp::Panorama panorama{kFirstHz, kBinHz, std::vector<float>(kBins, kNoiseDb)};
    for (const auto& [from, to] : GetParam().stations) {
        for (auto bin = static_cast<std::size_t>(from * kBins);
             bin < static_cast<std::size_t>(to * kBins); bin += 7) {
            panorama.levelDb[bin] = kStationDb + static_cast<float>(bin % 5);
        }
    }
    plot.AddPanorama(panorama, true);
    const std::vector<QRect> labels = plot.LevelLabelRects();
    ASSERT_GE(labels.size(), 3U);
    const QImage shown = plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb trace = qRgb(120, 230, 140);
    for (const QRect& label : labels) {
        EXPECT_TRUE(plot.SpectrumArea().contains(label));
        for (int y = label.top(); y <= label.bottom(); ++y) {
            for (int x = label.left(); x <= label.right(); ++x) {
                ASSERT_NE(shown.pixel(x, y), trace) << "the trace at " << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stations, LevelLabels,
                         testing::Values(PeaksCase{"AtTheStart", {{0.0, 0.1}}},
                                         PeaksCase{"AtBothEnds", {{0.0, 0.1}, {0.9, 1.0}}},
                                         PeaksCase{"AllButTheMiddle", {{0.0, 0.45}, {0.55, 1.0}}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quendal::band

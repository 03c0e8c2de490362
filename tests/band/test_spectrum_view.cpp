// SPDX-License-Identifier: GPL-3.0-or-later
// The spectrum and waterfall widget, offscreen: the ring of rows, what is
// repainted, and what the operator's mouse makes of it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <vector>

#include "band/SpectrumWaterfallView.hpp"

namespace quendal::band {
namespace {

// Feeds made-up spectra and synthetic mouse and wheel events to a SpectrumWaterfallView and checks
// the pixels, paint regions and signals that come back. The fixture sets size, span and level
// range before it shows the widget, and frequencies become pixels through the view's own
// WidgetXAtFrequency, so the tests share the view's idea of where a signal lies. Picture tests add
// spectra and then read a snapshot or a grab. Input tests attach their QSignalSpy before they send
// events, because a spy misses what was emitted earlier. The parameterised fixtures build on the
// same set-up.
constexpr std::size_t kBins = 8192;
constexpr double kRate = 96000.0;
constexpr double kCentre = 6063000.0;

// The offset is from the centre and must lie in [-48000, 48000): the upper end itself would index
// one past the last bin. For 20000 Hz the bin is 68000 / 96000 * 8192 = 5802.67, cut to 5802.
std::vector<float> SpectrumWithPeakAt(double offsetHz) {
    std::vector<float> spectrum(kBins, -110.0F);
    const auto bin = static_cast<std::size_t>((offsetHz + kRate / 2) / kRate * kBins);
    spectrum[bin] = -30.0F;
    return spectrum;
}

// Records the rectangles of the paint events the view receives.
class PaintRecorder : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // The region is copied, as the event is gone once it has been delivered.
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        }
        // False passes the event on, so the view still paints while it is watched.
        return false;
    }
    std::vector<QRegion> regions;
};

class SpectrumView : public testing::Test {
protected:
    void SetUp() override {
        // At this width a pixel covers 96 Hz, or about 8 of the 8192 bins; the pixel distances in
        // the tests below follow from that.
        view.resize(1000, 600);
        view.SetSpan({kCentre, kRate});
        view.SetDbRange(-120.0F, -20.0F);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Rounds to a whole pixel, so the point can be half a pixel's worth of hertz off the frequency
    // asked for. The tolerances of the tests allow for it.
    QPoint PointAt(double hz, int y) const {
        return {static_cast<int>(std::lround(view.WidgetXAtFrequency(hz))), y};
    }

    SpectrumWaterfallView view;
};

TEST_F(SpectrumView, RowsGoInAtTheTopAndTheRingWraps) {
    const int rows = view.WaterfallArea().height();
    // More rows than the ring holds: the oldest fall off, the newest is on top.
    for (int i = 0; i < rows + 7; ++i) {
        // The last spectrum alone, i == rows + 6, has its peak on the right, which tells the
        // newest row from all the older ones.
        const std::vector<float> spectrum = SpectrumWithPeakAt(i == rows + 6 ? 20000.0 : -20000.0);
        view.AddSpectrum(spectrum);
    }
    const QImage shown = view.WaterfallSnapshot();
    ASSERT_EQ(shown.height(), rows);
    const int newX = static_cast<int>(std::lround(view.WidgetXAtFrequency(kCentre + 20000.0)));
    const int oldX = static_cast<int>(std::lround(view.WidgetXAtFrequency(kCentre - 20000.0)));
    // The middle column holds no peak in any row, so it gives the noise colour to compare with.
    const QRgb background = shown.pixel(view.width() / 2, 0);
    EXPECT_NE(shown.pixel(newX, 0), background);
    EXPECT_EQ(shown.pixel(oldX, 0), background);
    // The row just under the newest, one halfway and the oldest: a ring read from the wrong start
    // would show the right-hand peak in a row other than the top, or lose the left-hand one.
    for (const int row : {1, rows / 2, rows - 1}) {
        EXPECT_NE(shown.pixel(oldX, row), background) << "row " << row;
        EXPECT_EQ(shown.pixel(newX, row), background) << "row " << row;
    }
}

TEST_F(SpectrumView, ANewRowRepaintsOnlyTheTraceAndOneWaterfallRow) {
    const std::vector<float> spectrum = SpectrumWithPeakAt(1000.0);
    // This first row and the event loop run after it use up the repaints still pending from
    // show(), so that the recorder sees those of the second row alone.
    view.AddSpectrum(spectrum);
    QApplication::processEvents();
    PaintRecorder recorder;
    view.installEventFilter(&recorder);
    view.AddSpectrum(spectrum);
    QApplication::processEvents();
    view.removeEventFilter(&recorder);
    ASSERT_FALSE(recorder.regions.empty());
    // Qt may split or merge updates into any number of paint events, so their union is judged, not
    // a single event.
    QRegion painted;
    for (const QRegion& region : recorder.regions) {
        painted += region;
    }
    const QRegion waterfallPart = painted.intersected(view.WaterfallArea());
    // The older rows move down by one as well, yet they must not turn up in the painted region.
    EXPECT_EQ(waterfallPart.boundingRect().height(), 1);
    EXPECT_EQ(waterfallPart.boundingRect().top(), view.WaterfallArea().top());
    EXPECT_TRUE(painted.intersected(view.AxisArea()).isEmpty());
}

TEST_F(SpectrumView, AClickChoosesTheFrequencyUnderIt) {
    QSignalSpy chosen(&view, &SpectrumWaterfallView::FrequencyChosen);
    // Hertz per pixel here, 96000 / 1000 = 96, not the width of a spectrum bin. Half of it, 48 Hz,
    // is the most that PointAt's rounding can add.
    const double binHz = kRate / view.width();
    for (const double hz : {kCentre - 41000.0, kCentre + 12345.0, kCentre}) {
        for (const int y : {view.SpectrumArea().center().y(), view.WaterfallArea().center().y()}) {
            chosen.clear();
            QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, PointAt(hz, y));
            ASSERT_EQ(chosen.size(), 1);
            EXPECT_NEAR(chosen.at(0).at(0).toDouble(), hz, binHz / 2 + 1e-6);
        }
    }
}

TEST_F(SpectrumView, ADragChoosesAtABoundedRateAndWhereItEnds) {
    QSignalSpy chosen(&view, &SpectrumWaterfallView::FrequencyChosen);
    const int y = view.WaterfallArea().center().y();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(100, y));
    // One second of dragging, a move every 5 ms across 500 pixels.
    QElapsedTimer clock;
    clock.start();
    int x = 100;
    while (clock.elapsed() < 1000) {
        // The position follows the clock, half a pixel per millisecond, so a slow machine sends
        // fewer and longer moves but covers the same way.
        x = 100 + static_cast<int>(clock.elapsed() / 2);
        // A move names no button as its cause; the held left button goes in the buttons argument,
        // which marks it as a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), view.mapToGlobal(QPointF(x, y)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        QTest::qWait(5);
    }
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    // Bounded by the time the drag really took, however busy the machine was.
    const auto dragMs = static_cast<int>(clock.elapsed());
    EXPECT_GE(chosen.size(), 2);
    // One choice per interval, with two more allowed for the start and the end of the drag.
    EXPECT_LE(chosen.size(), dragMs / SpectrumWaterfallView::kDragIntervalMs + 2);
    // The release has to report its own position even if the last move came too soon after a
    // choice to be reported.
    EXPECT_DOUBLE_EQ(chosen.last().at(0).toDouble(), view.FrequencyAtWidgetX(x));
}

// A press on a passband edge that moves drags the edge and tunes nothing; one
// that does not move is a click like any other.
TEST_F(SpectrumView, ADragFromAnEdgeMovesItAndAClickOnItTunes) {
    view.SetDial(kCentre);
    // The edges are offsets from the dial, so the upper one stands at kCentre + 3000 Hz.
    view.SetPassband(300.0, 3000.0);  // an upper sideband
    QSignalSpy chosen(&view, &SpectrumWaterfallView::FrequencyChosen);
    QSignalSpy dragged(&view, &SpectrumWaterfallView::PassbandDragged);
    const int y = view.SpectrumArea().center().y();
    // At 96 Hz a pixel this is about 31 pixels from the dial and the target about 21, both well
    // clear of the dial line.
    const QPoint edge = PointAt(kCentre + 3000.0, y);
    const QPoint to = PointAt(kCentre + 2000.0, y);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, edge);
    QMouseEvent move(QEvent::MouseMove, to, view.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_TRUE(chosen.isEmpty());
    ASSERT_FALSE(dragged.isEmpty());
    const double pixelHz = kRate / view.width();
    EXPECT_DOUBLE_EQ(dragged.last().at(0).toDouble(), 300.0);  // the low edge stays
    EXPECT_NEAR(dragged.last().at(1).toDouble(), 2000.0, pixelHz);

    dragged.clear();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, edge);
    EXPECT_TRUE(dragged.isEmpty());
    // The spy was found empty after the drag, so this one entry belongs to the click.
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_NEAR(chosen.front().front().toDouble(), kCentre + 3000.0, pixelHz);
}

// Edges a few pixels from the dial (CW's 500 Hz over the whole band): the dial
// line stays the dial's, so a drag that starts on it tunes.
TEST_F(SpectrumView, EdgesBesideTheDialAreNotGrabbed) {
    view.SetDial(kCentre);
    view.SetPassband(-250.0, 250.0);
    QSignalSpy chosen(&view, &SpectrumWaterfallView::FrequencyChosen);
    QSignalSpy dragged(&view, &SpectrumWaterfallView::PassbandDragged);
    const int y = view.SpectrumArea().center().y();
    // The edges lie 250 / 96 = 2.6 pixels from the dial. The last start is the upper edge, which
    // is why the final check counts its 40 pixels from there.
    for (const double hz : {kCentre, kCentre - 250.0, kCentre + 250.0}) {
        const QPoint from = PointAt(hz, y);
        const QPoint to = from + QPoint(40, 0);
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, to, view.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to);
    }
    EXPECT_TRUE(dragged.isEmpty());
    ASSERT_FALSE(chosen.isEmpty());
    EXPECT_DOUBLE_EQ(chosen.last().at(0).toDouble(),
                     view.FrequencyAtWidgetX(PointAt(kCentre + 250.0, y).x() + 40));
}

// Deltas are in Qt's units, 120 to a notch. The steps list the argument of each signal in order,
// so {3} means one signal of three steps, not three signals.
struct WheelCase {
    std::vector<int> deltas;
    std::vector<int> steps;
};

class WheelSteps : public SpectrumView, public testing::WithParamInterface<WheelCase> {};

TEST_P(WheelSteps, WholeNotchesStepTheTuningByOneKHz) {
    QSignalSpy stepped(&view, &SpectrumWaterfallView::TuningStepped);
    const QPointF position = view.WaterfallArea().center();
    for (const int delta : GetParam().deltas) {
        QWheelEvent wheel(position, view.mapToGlobal(position), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
    }
    std::vector<int> steps;
    for (const QList<QVariant>& arguments : stepped) {
        steps.push_back(arguments.at(0).toInt());
    }
    EXPECT_EQ(steps, GetParam().steps);
}

// Eight deltas of 15 reach 120 and give one step. In the last case the sum goes 60, 0, 60 and
// never reaches a notch, so no signal may come.
INSTANTIATE_TEST_SUITE_P(Deltas, WheelSteps,
                         testing::Values(WheelCase{{120}, {1}}, WheelCase{{-120}, {-1}},
                                         WheelCase{{360}, {3}},
                                         // A high-resolution wheel: eighths of a notch add up.
                                         WheelCase{{15, 15, 15, 15, 15, 15, 15, 15}, {1}},
                                         WheelCase{{60, -60, 60}, {}}));

// Straight-line distance in RGB, from 0 for equal colours to about 442 between black and white.
double ColourDistance(QRgb a, QRgb b) {
    return std::hypot(qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b));
}

// The passband over the waterfall at levels across the palette, and over the
// spectrum: its inside stands apart from the outside, and its edges more.
class PassbandContrast : public SpectrumView, public testing::WithParamInterface<float> {};

TEST_P(PassbandContrast, StandsOutOverTheSpectrumAndTheWaterfall) {
    view.SetDial(kCentre);
    view.SetPassband(-3000.0, 3000.0);
    // A flat spectrum gives one colour across the row, so a difference between columns can come
    // from the passband alone. The lowest level, -125 dB, lies under the view's -120 dB floor.
    const std::vector<float> level(kBins, GetParam());
    // Fills the waterfall's whole height, since the sample is taken at its middle row.
    for (int i = 0; i < view.WaterfallArea().height(); ++i) {
        view.AddSpectrum(level);
    }
    const QImage shown = view.grab().toImage();
    const int low = static_cast<int>(std::floor(view.WidgetXAtFrequency(kCentre - 3000.0) + 0.5));
    const QRect spectrum = view.SpectrumArea();
    for (const int y :
         {view.WaterfallArea().center().y(), spectrum.top() + spectrum.height() / 3}) {
        SCOPED_TRACE(y);
        // The passband is about 62 pixels wide, so 8 pixels to either side of its low edge are
        // surely outside and inside.
        const QRgb outside = shown.pixel(low - 8, y);
        EXPECT_GE(ColourDistance(shown.pixel(low + 8, y), outside), 40.0);
        // The edge falls between two pixels and its line may be drawn on either, so the stronger
        // of the two counts.
        const double edge = std::max(ColourDistance(shown.pixel(low, y), outside),
                                     ColourDistance(shown.pixel(low - 1, y), outside));
        EXPECT_GE(edge, 150.0);
    }
}

// The noise floor, blue, cyan, yellow and red rows.
INSTANTIATE_TEST_SUITE_P(Levels, PassbandContrast,
                         testing::Values(-125.0F, -95.0F, -75.0F, -55.0F, -35.0F));

// Bin 5330, which is 1234 * 11.71875 = 14460.9 Hz above the centre and so well away from the
// middle column used as background.
constexpr std::size_t kCarrierBin = kBins / 2 + 1234;
constexpr double kCarrierHz = kCentre - kRate / 2 + kCarrierBin * kRate / kBins;

// A steady carrier with the skirts a window's leakage gives it.
std::vector<float> SpectrumWithSkirtedCarrier() {
    const std::size_t peak = kCarrierBin;
    std::vector<float> spectrum(kBins, -110.0F);
    // The first value is the peak, the others its fall on both sides: 19 bins in all, little more
    // than two pixels at a width of 1000.
    const float skirt[] = {-30, -45, -60, -72, -82, -90, -96, -100, -104, -107};
    for (std::size_t i = 0; i < std::size(skirt); ++i) {
        spectrum[peak + i] = skirt[i];
        spectrum[peak - i] = skirt[i];
    }
    return spectrum;
}

struct ResizeCase {
    const char* name;
    QSize before;
    QSize after;
};

class WaterfallResize : public SpectrumView, public testing::WithParamInterface<ResizeCase> {};

// Rows from before a resize look as the rows after it: no carrier grows a
// flare from colours stretched out of a narrower or a wider view.
TEST_P(WaterfallResize, OldRowsOfASteadyCarrierLookAsTheNewest) {
    view.resize(GetParam().before);
    const std::vector<float> spectrum = SpectrumWithSkirtedCarrier();
    // Fills the waterfall at the old size, so that the bottom row after the resize was certainly
    // made before it.
    for (int i = 0; i < view.WaterfallArea().height(); ++i) {
        view.AddSpectrum(spectrum);
    }
    view.resize(GetParam().after);
    // Lets the events of the resize run before the new height is read and new rows come in.
    QApplication::processEvents();
    const int rows = view.WaterfallArea().height();
    // Five rows put fresh ones at the top while the bottom still shows one from the old size; the
    // loop below compares row 0 with row rows - 1.
    for (int i = 0; i < 5; ++i) {
        view.AddSpectrum(spectrum);
    }
    const QImage shown = view.WaterfallSnapshot();
    ASSERT_EQ(shown.size(), QSize(GetParam().after.width(), rows));
    int differing = 0;
    for (int x = 0; x < shown.width(); ++x) {
        if (shown.pixel(x, rows - 1) != shown.pixel(x, 0)) {
            ADD_FAILURE() << "column " << x << ": oldest " << std::hex << shown.pixel(x, rows - 1)
                          << ", newest " << shown.pixel(x, 0);
            // ADD_FAILURE does not stop the test, so five differing columns end the loop and keep
            // the report short.
            if (++differing == 5) {
                break;
            }
        }
    }
    // There is a carrier to compare.
    const int carrierX = static_cast<int>(std::lround(view.WidgetXAtFrequency(kCarrierHz)));
    // An evenly coloured picture would pass the column comparison, so the carrier has to differ
    // from the middle column.
    EXPECT_NE(shown.pixel(carrierX, 0), shown.pixel(view.width() / 2, 0));
}

// Unchanged is the control. Wider goes from 200 to 96 Hz a pixel, Narrower to a width that is no
// simple fraction of the old one, and Lower changes the number of rows alone.
INSTANTIATE_TEST_SUITE_P(Sizes, WaterfallResize,
                         testing::Values(ResizeCase{"Unchanged", {1000, 600}, {1000, 600}},
                                         ResizeCase{"Wider", {480, 600}, {1000, 600}},
                                         ResizeCase{"Narrower", {1000, 600}, {617, 600}},
                                         ResizeCase{"Lower", {1000, 600}, {1000, 420}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quendal::band

// SPDX-License-Identifier: GPL-3.0-or-later
// The band view on a real X server (Xvfb): the operator's click arrives from
// outside through xdotool, and the screen itself shows the carriers.

#include <QImage>
#include <QProcess>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <vector>

#include "PresenterFixture.hpp"
#include "dsp/SyntheticBand.hpp"

namespace quendal::band::testing {
namespace {

std::vector<double> CarriersOnTheView(const SpectrumWaterfallView& view) {
    return CarriersInSpan(view.Span().centreHz, view.Span().sampleRateHz);
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return false;
    }
    int count = 0;
};

class RealScreen : public PresenterTest {
protected:
    void SetUp() override {
        PresenterTest::SetUp();
        MakePresenter();
        // Below the panel, on the 1280 x 1024 screen.
        presenter->Window().move(0, 480);
        presenter->Window().resize(1000, 520);
        presenter->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&presenter->Window()));
        ASSERT_TRUE(WaitForSpectra(60)) << presenter->Window().Message().toStdString();
    }

    SpectrumWaterfallView& View() { return presenter->Window().View(); }
};

TEST_F(RealScreen, AClickFromXdotoolOnACarrierPutsTheDialOnIt) {
    // A carrier away from the dial, so that the label has to change.
    const std::vector<double> carriers = CarriersOnTheView(View());
    const auto away = std::find_if(carriers.begin(), carriers.end(), [this](double hz) {
        return std::abs(hz - radio->DialHz()) > 5000.0;
    });
    ASSERT_NE(away, carriers.end());
    const double carrier = *away;
    const QPoint local(static_cast<int>(std::lround(View().WidgetXAtFrequency(carrier))),
                       View().WaterfallArea().center().y());
    const QPoint global = View().mapToGlobal(local);
    ASSERT_EQ(QProcess::execute(
                  QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(global.x()),
                   QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")}),
              0);
    QElapsedTimer clock;
    clock.start();
    while (std::abs(radio->DialHz() - carrier) > 5.0 && clock.elapsed() < 60000) {
        QTest::qWait(20);
    }
    EXPECT_NEAR(radio->DialHz(), carrier, 5.0);
    // The panel's dial moved with it: the board was retuned.
    EXPECT_EQ(DialLabel(), QStringLiteral("%1 kHz").arg(panel->controller.DialKHz()));
    EXPECT_NEAR(static_cast<double>(panel->controller.DialKHz()), carrier / 1000.0, 8.0);
}

TEST_F(RealScreen, AClickFromXdotoolOnAStationInThePanoramaTunesTheBoardThere) {
    PanoramaPresenter& panorama = presenter->Panorama();
    receiver::PanoramaSettings range;
    range.startKilohertz = 15300;
    range.stopKilohertz = 15600;
    panorama.View().ApplySettings(range);
    presenter->Window().ShowPanorama(true);
    PanoramaPlot& plot = panorama.View().Plot();
    PaintCounter paints(plot);
    int paintsAtReady = -1;
    QObject::connect(&panorama.Sweep(), &receiver::PanoramaSweep::PanoramaReady, &plot, [&] {
        if (paintsAtReady < 0) {
            paintsAtReady = paints.count;
        }
    });
    ASSERT_TRUE(panorama.Start()) << presenter->Window().Message().toStdString();
    // The plot repainted with the panorama, as the operator would see it.
    QElapsedTimer clock;
    clock.start();
    while ((paintsAtReady < 0 || paints.count == paintsAtReady) && clock.elapsed() < 60000) {
        QTest::qWait(20);
    }
    ASSERT_GE(paintsAtReady, 0) << "no panorama: " << presenter->Window().Message().toStdString();
    ASSERT_GT(paints.count, paintsAtReady);

    const double carrier = 15440000.0;  // "Shortwave 15440"
    const QPoint local(static_cast<int>(std::lround(plot.XAtFrequency(carrier))),
                       plot.WaterfallArea().center().y());
    const QPoint global = plot.mapToGlobal(local);
    ASSERT_EQ(QProcess::execute(
                  QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(global.x()),
                   QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")}),
              0);
    // Within half a bin of the panorama (11.7 Hz): its grid is that coarse.
    const double withinHz = plot.Latest().binHz / 2.0 + 1.0;
    clock.restart();
    while ((panorama.Sweep().Running() || std::abs(radio->DialHz() - carrier) > withinHz) &&
           clock.elapsed() < 60000) {
        QTest::qWait(20);
    }
    EXPECT_NEAR(radio->DialHz(), carrier, withinHz);
    EXPECT_FALSE(presenter->Window().ShowsPanorama());
    // The simulated board decoded the pass: it is where the dial says, less the panel's offset.
    ASSERT_TRUE(driver.board.Board().Frequency());
    EXPECT_NEAR(driver.board.Board().Frequency()->Kilohertz(),
                carrier / 1000.0 - panel->controller.OffsetKHz(), 8.0);
}

TEST_F(RealScreen, TheScreenShowsBrightWaterfallLinesAtTheCarriers) {
    const QRect area = View().WaterfallArea();
    const QPoint topLeft = View().mapToGlobal(area.topLeft());
    const QImage shot = View()
                            .screen()
                            ->grabWindow(0, topLeft.x(), topLeft.y(), area.width(), area.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.width(), area.width());
    // Kept beside the test for a look.
    shot.save(QDir(previousFolder).filePath(QStringLiteral("band-waterfall.png")));
    // The mean brightness of a column over the upper half (filled by now).
    auto columnLevel = [&shot](int x) {
        double sum = 0.0;
        const int rows = shot.height() / 2;
        for (int y = 0; y < rows; ++y) {
            sum += qGray(shot.pixel(x, y));
        }
        return sum / rows;
    };
    std::vector<double> levels;
    for (int x = 0; x < shot.width(); ++x) {
        levels.push_back(columnLevel(x));
    }
    std::vector<double> sorted(levels);
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double background = sorted[sorted.size() / 2];
    for (const double carrier : CarriersOnTheView(View())) {
        const int x = static_cast<int>(std::lround(View().WidgetXAtFrequency(carrier)));
        const double brightest = std::max({levels[x - 1], levels[x], levels[x + 1]});
        EXPECT_GT(brightest, background + 40.0) << "carrier at " << carrier << " Hz, column " << x;
    }
}

}  // namespace
}  // namespace quendal::band::testing

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

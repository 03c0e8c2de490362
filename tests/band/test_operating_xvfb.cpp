// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's tools on a real X server (Xvfb), driven from outside with
// xdotool: a typed frequency, a memory double-clicked and a band plan label
// clicked each retune the simulated board, which decodes the pass.

#include <QLineEdit>
#include <QProcess>
#include <QTabBar>
#include <QTableWidget>
#include <cmath>

#include "PresenterFixture.hpp"
#include "band/FrequencyLabelStrip.hpp"
#include "band/MemoryPanel.hpp"
#include "band/OperatingBar.hpp"

namespace quendal::band::testing {
namespace {

// Drives the band window's tuning controls with input made by a separate xdotool process, so focus
// and screen coordinates count as they do for a user. The fixture shows the window and waits for
// spectra; each test then notes driver.passes, acts through ClickAt or Xdotool, and hands the
// noted count to ExpectTunedTo. The count has to be taken before the input, or the pass to be
// proved could already be in it. The waits run the Qt event loop, which is what lets the outside
// input reach the widgets.
class OperatingOnARealScreen : public PresenterTest {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests can rely on an exposed
    // window that already gets spectra.
    void SetUp() override {
        PresenterTest::SetUp();
        MakePresenter();
        presenter->Window().move(0, 480);
        presenter->Window().resize(1200, 700);
        presenter->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&presenter->Window()));
        ASSERT_TRUE(WaitForSpectra(10)) << presenter->Window().Message().toStdString();
    }

    // xdotool with these arguments; true when it ran well.
    static bool Xdotool(const QStringList& arguments) {
        // execute blocks until the tool exits and returns -2 when it cannot start, so a machine
        // without xdotool gives false too.
        return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
    }

    // Takes a point in the widget's own coordinates. With two clicks the 60 ms between them is
    // short enough for Qt to see a double click.
    static bool ClickAt(const QWidget& widget, QPoint local, int clicks = 1) {
        const QPoint global = widget.mapToGlobal(local);
        return Xdotool({QStringLiteral("mousemove"), QString::number(global.x()),
                        QString::number(global.y()), QStringLiteral("click"),
                        QStringLiteral("--repeat"), QString::number(clicks),
                        QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")});
    }

    // The dial there, and the board programmed to the position nearest it:
    // the simulated board decoded that pass.
    void ExpectTunedTo(double hz, int passesBefore) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(radio->DialHz() - hz) < 0.5; }, 60000))
            << radio->DialHz();
        EXPECT_GT(driver.passes, passesBefore);
        const auto decoded = driver.board.Board().Frequency();
        ASSERT_TRUE(decoded.has_value());
        EXPECT_LE(std::abs(radio->CentreHz() - decoded->Kilohertz() * 1000.0), 0.5);
        EXPECT_LE(std::abs(radio->FineOffsetHz()), receiver::kFineOffsetLimitHz);
    }

    OperatingPresenter& Operating() { return presenter->Operating(); }
};

TEST_F(OperatingOnARealScreen, ATypedFrequencyTunesTheBoard) {
    QLineEdit& entry = Operating().Bar().FrequencyEntry();
    const int passes = driver.passes;
    ASSERT_TRUE(ClickAt(entry, entry.rect().center()));
    // Typed keys go to whatever holds the focus, so typing before this could lose the first
    // digits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry.hasFocus(); }, 60000));
    ASSERT_TRUE(Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                         QStringLiteral("7034.567")}));
    ASSERT_TRUE(Xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    // The entry reads kilohertz: 7034.567 becomes 7034567 Hz.
    ExpectTunedTo(7034567.0, passes);
}

TEST_F(OperatingOnARealScreen, AMemoryDoubleClickedTunesTheBoard) {
    ASSERT_TRUE(Operating().Memories().Add({"Beacon", 15452000, "CW", 500, {}, {}}).Ok());
    // The side panel's "Memories" tab brings the list to the front.
    auto* tabs = presenter->Window().findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    // Ends equal to count() when no tab has that title, which the assertion after the loop
    // catches.
    int memories = 0;
    while (memories < tabs->count() && tabs->tabText(memories) != QStringLiteral("Memories")) {
        ++memories;
    }
    ASSERT_LT(memories, tabs->count());
    ASSERT_TRUE(ClickAt(*tabs, tabs->tabRect(memories).center()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Operating().Panel().isVisible(); }, 60000));
    QTableWidget& table = Operating().Panel().Table();
    ASSERT_EQ(table.rowCount(), 1);
    // visualItemRect is relative to the table's viewport, not the table, so the click below goes
    // to the viewport.
    const QRect cell = table.visualItemRect(table.item(0, MemoryPanel::kFrequency));
    const int passes = driver.passes;
    ASSERT_TRUE(ClickAt(*table.viewport(), cell.center(), 2));
    ExpectTunedTo(15452000.0, passes);
    EXPECT_EQ(radio->Settings().CurrentMode(), receiver::Mode::CW);
}

TEST_F(OperatingOnARealScreen, ABandPlanLabelClickedTunesTheBoard) {
    Operating().LoadBandPlan(QUENDAL_BANDPLAN_FILE, {});
    Operating().TuneTo(9650000.0);  // in the 31 m broadcasting band
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return std::abs(radio->DialHz() - 9650000.0) < 0.5; }, 60000));
    FrequencyLabelStrip& strip = Operating().BandPlanStrip();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !strip.PlacedLabels().empty(); }, 60000));
    const FrequencyLabelStrip::Placed label = strip.PlacedLabels().front();
    const double target = strip.Labels()[label.index].tuneHz;
    // A label at the present dial would meet ExpectTunedTo's frequency check without any click.
    ASSERT_GT(std::abs(target - radio->DialHz()), 1000.0);
    const int passes = driver.passes;
    ASSERT_TRUE(ClickAt(strip, label.rect.center()));
    ExpectTunedTo(target, passes);
}

}  // namespace
}  // namespace quendal::band::testing

// SPDX-License-Identifier: GPL-3.0-or-later
// How the band view is laid out where it opens beside the panel: the band's
// plot fills most of it, the controls sit in a side panel that can be
// narrowed or hidden, the memory list reads whole, and on a small screen the
// two windows fit side by side.

#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <iostream>
#include <string>

#include "PresenterFixture.hpp"
#include "band/MemoryPanel.hpp"
#include "band/OperatingPresenter.hpp"
#include "band/WindowPlacement.hpp"

namespace quendal::band::testing {
namespace {

// The panel's designed size, its client area.
const QSize kPanelSize(495, 332);

double PlotShare(BandWindow& window) {
    const QWidget& plot = window.View();
    return static_cast<double>(plot.width()) * plot.height() /
           (static_cast<double>(window.width()) * window.height());
}

struct ScreenCase {
    const char* name;
    QRect screen;
    bool controlsShown;  // at the opening size, beside the band
};

class OpeningBesideThePanel : public PresenterTest,
                              public ::testing::WithParamInterface<ScreenCase> {
protected:
    // The band view as it first opens beside the panel on the screen, with a
    // fresh settings file.
    void Open() {
        MakePresenter();
        // As the installed program finds it: the shipped band plan, no notice about it.
        presenter->Operating().LoadBandPlan(QUENDAL_BANDPLAN_FILE, {});
        presenter->Window().findChild<QPushButton*>(QStringLiteral("noticeDismiss"))->click();
        panel->window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel->window));
        ASSERT_EQ(panel->window.size(), kPanelSize);
        PlaceWindowOn(presenter->Window(), panel->window.frameGeometry(), std::nullopt,
                      GetParam().screen, FrameOf(panel->window));
        presenter->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&presenter->Window()));
    }

    BandWindow& Window() { return presenter->Window(); }
    QToolButton& Toggle() {
        return *Window().findChild<QToolButton*>(QStringLiteral("controlsToggle"));
    }
};

TEST_P(OpeningBesideThePanel, ThePlotFillsMostOfTheWindowAndBothWindowsFitApart) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const QRect screen = GetParam().screen;
    const QRect band = Window().frameGeometry();
    const QRect panelFrame = panel->window.frameGeometry();
    EXPECT_TRUE(screen.contains(band))
        << band.x() << "," << band.y() << " " << band.width() << "x" << band.height();
    EXPECT_TRUE(screen.contains(panelFrame));
    EXPECT_FALSE(band.intersects(panelFrame));
    // The panel's own window stays as it was designed.
    EXPECT_EQ(panel->window.size(), kPanelSize);
    EXPECT_EQ(Window().ControlsShown(), GetParam().controlsShown);
    EXPECT_EQ(Toggle().isChecked(), GetParam().controlsShown);
    const double share = PlotShare(Window());
    std::cout << GetParam().name << ": the band view opens at " << Window().width() << "x"
              << Window().height() << ", the plot " << Window().View().width() << "x"
              << Window().View().height() << ", " << static_cast<int>(share * 100 + 0.5)
              << " % of it\n";
    EXPECT_GE(share, 0.6);
    if (GetParam().controlsShown) {
        // Nothing of the controls cut or scrolled sideways.
        EXPECT_GE(Window().Controls().width(), Window().Controls().widget()->sizeHint().width());
    }
}

// "Controls" hides the side panel and the band takes its room; shown again, the
// panel can be narrowed by its handle; the choice holds at the next opening.
TEST_P(OpeningBesideThePanel, TheControlsCanBeHiddenAndNarrowedAndTheChoiceIsKept) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const bool shown = GetParam().controlsShown;
    const int plotWidth = Window().View().width();
    QTest::mouseClick(&Toggle(), Qt::LeftButton);
    ASSERT_EQ(Window().ControlsShown(), !shown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (Window().View().width() > plotWidth) == shown; }));
    if (!Window().ControlsShown()) {
        EXPECT_GE(Window().View().width(), Window().width() - 10);
        QTest::mouseClick(&Toggle(), Qt::LeftButton);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return Window().Controls().isVisible(); }));
    auto* splitter = Window().findChild<QSplitter*>(QStringLiteral("bandSplitter"));
    ASSERT_NE(splitter, nullptr);
    EXPECT_GE(splitter->sizes().front(), Window().Controls().widget()->sizeHint().width());

    // The handle between the panel and the band dragged 80 pixels towards the panel.
    QWidget* handle = splitter->handle(1);
    const int controlsWidth = splitter->sizes().front();
    const QPoint from = handle->rect().center();
    const QPoint to = from - QPoint(80, 0);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(splitter->sizes().front(), controlsWidth - 80);
    EXPECT_EQ(Window().Controls().width(), controlsWidth - 80);

    // Hidden by the operator, it stays hidden at the next opening, whatever the width.
    QTest::mouseClick(&Toggle(), Qt::LeftButton);
    Window().close();
    presenter.reset();
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_FALSE(Window().ControlsShown());
}

// With the side panel at the width it opens at, the memories' columns are all
// in view, as wide as their widest values, and their buttons are whole.
TEST_P(OpeningBesideThePanel, TheMemoryListReadsWholeAtTheDefaultWidth) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Window().ShowControls(true);
    MemoryPanel& memories = presenter->Operating().Panel();
    Window().findChild<QTabWidget*>()->setCurrentWidget(&memories);
    ASSERT_TRUE(QTest::qWaitFor([&] { return memories.isVisible(); }));
    // Named as Add names them; the widest frequency, width, input and attenuator.
    const QString name = QStringLiteral("14074.000 kHz USB");
    ASSERT_TRUE(presenter->Operating()
                    .Memories()
                    .Add({name.toStdString(), 29999999, "FM", 12000, 8, 20})
                    .Ok());
    ASSERT_TRUE(presenter->Operating().Memories().Add({"WWV", 10000000, "AM", 6000, {}, {}}).Ok());
    QTableWidget& table = memories.Table();
    ASSERT_EQ(table.rowCount(), 2);
    QApplication::processEvents();
    EXPECT_FALSE(table.horizontalScrollBar()->isVisible());
    for (int column = 0; column < table.columnCount(); ++column) {
        SCOPED_TRACE(table.horizontalHeaderItem(column)->text().toStdString());
        EXPECT_LE(table.columnViewportPosition(column) + table.columnWidth(column),
                  table.viewport()->width());
        EXPECT_GE(table.columnWidth(column), table.horizontalHeader()->sectionSizeHint(column));
        for (int row = 0; row < table.rowCount(); ++row) {
            const QString text = table.item(row, column)->text();
            EXPECT_GE(table.columnWidth(column), table.fontMetrics().horizontalAdvance(text) + 6)
                << text.toStdString();
        }
    }
    for (QAbstractButton* button : memories.findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(&memories)) {
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, OpeningBesideThePanel,
    ::testing::Values(ScreenCase{"FullHd", QRect(0, 0, 1920, 1080), true},
                      ScreenCase{"Sxga", QRect(0, 0, 1280, 1024), true},
                      // Too narrow beside the panel for both: the band, the controls a click away.
                      ScreenCase{"Laptop", QRect(0, 0, 1366, 768), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quendal::band::testing

// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's tools on the band view, on the simulated board (offscreen):
// memories, typed frequencies, keyboard steps, the band plan's strip, and the
// demodulated audio over UDP and in a recording, read by a real CW decoder.

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QUdpSocket>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <vector>

#include "PresenterFixture.hpp"
#include "band/FrequencyLabelStrip.hpp"
#include "band/ImportReportDialog.hpp"
#include "band/MemoryPanel.hpp"
#include "band/OperatingBar.hpp"

namespace quendal::band::testing {
namespace {

constexpr double kBeaconHz = 6081000.0;  // the simulated band's "VVV DE QUENDAL BEACON"

// Each test starts with a presenter on screen that has already received spectra, so the tests can
// read the view's span and the dial at once. Tuning is queued: a test that reads the dial after
// asking for a frequency has to wait for it first, which is what WaitForDial is for.
class OperatingOnTheSimulatedBoard : public PresenterTest {
protected:
    void SetUp() override {
        PresenterTest::SetUp();
        ShowPresenterWithSpectra();
    }

    // Goes through the presenter on every call, so it stays right after a test has called
    // MakePresenter again; a reference kept from before that call would not.
    OperatingPresenter& Operating() { return presenter->Operating(); }

    // Queued tuning has run once the panel is idle again.
    bool WaitForDial(double hz) {
        // The wait keeps the event loop running, which the queued tuning needs. Half a hertz
        // absorbs floating-point error but still tells neighbouring whole hertz apart: with
        // 6081037 wanted, 6081036 fails by 1.0.
        return QTest::qWaitFor([&] { return std::abs(radio->DialHz() - hz) < 0.5; }, 60000);
    }

    // The file is closed, and so flushed, when the QFile goes out of scope on return; the caller
    // can hand the path straight to an import or to another program.
    QString WriteFile(const QString& name, const QByteArray& text) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    QTableWidget& Table() { return Operating().Panel().Table(); }

    // Finds the row by the memory's id, which the name cell carries as user data, because sorting,
    // filtering and editing can all change row numbers. With -1 as the result, QTableWidget::item
    // gives a null pointer, so a test that is not sure of the row checks it first.
    int RowOf(operating::MemoryId id) {
        for (int row = 0; row < Table().rowCount(); ++row) {
            if (Table().item(row, MemoryPanel::kName)->data(Qt::UserRole).toULongLong() == id) {
                return row;
            }
        }
        return -1;
    }
};

TEST_F(OperatingOnTheSimulatedBoard, AMemoryIsAddedEditedTunedAndDeleted) {
    // The odd 37 Hz show that a memory keeps the dial to the hertz: 6081000 + 37 must be stored as
    // 6081037, not rounded to a step.
    Operating().TuneTo(kBeaconHz + 37.0);
    ASSERT_TRUE(WaitForDial(kBeaconHz + 37.0));
    radio->SetModeAndPassband(receiver::Mode::CW, 500);
    QTest::mouseClick(presenter->Window().findChild<QPushButton*>(QStringLiteral("memoryAdd")),
                      Qt::LeftButton);
    ASSERT_EQ(Operating().Memories().Size(), 1u);
    const operating::StoredMemory added = Operating().Memories().All().front();
    EXPECT_EQ(added.memory.dialHz, 6081037);
    EXPECT_EQ(added.memory.mode, "CW");
    EXPECT_EQ(added.memory.filterWidthHz, 500);
    // The box "memoryKeepInput" has not been ticked in this test, so the memory must leave the
    // input open rather than store the present one.
    EXPECT_FALSE(added.memory.input.has_value());

    // Edited in place: the name, the frequency as typed, the width.
    const int row = RowOf(added.id);
    ASSERT_GE(row, 0);
    // Each setText stands for a finished edit in that cell. The row is looked up again for every
    // later edit, since the one before may have rearranged the table. The frequency is typed in
    // kHz and stored in Hz: "6081.25" becomes 6081250.
    Table().item(row, MemoryPanel::kName)->setText(QStringLiteral("Beacon"));
    Table().item(RowOf(added.id), MemoryPanel::kFrequency)->setText(QStringLiteral("6081.25"));
    Table().item(RowOf(added.id), MemoryPanel::kWidth)->setText(QStringLiteral("200"));
    const operating::Memory* edited = Operating().Memories().Find(added.id);
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(edited->name, "Beacon");
    EXPECT_EQ(edited->dialHz, 6081250);
    EXPECT_EQ(edited->filterWidthHz, 200);
    // A refused edit changes nothing and says why.
    Table().item(RowOf(added.id), MemoryPanel::kMode)->setText(QStringLiteral("RTTY"));
    EXPECT_EQ(Operating().Memories().Find(added.id)->mode, "CW");
    // The cell has to fall back to the stored text too; otherwise the table would show a mode that
    // the memory does not have.
    EXPECT_EQ(Table().item(RowOf(added.id), MemoryPanel::kMode)->text(), QStringLiteral("CW"));
    EXPECT_FALSE(presenter->Window().Message().isEmpty());

    // Elsewhere in another mode, then back by a double-click and by Enter.
    radio->SetMode(receiver::Mode::AM);
    Operating().TuneTo(6050000.0);
    ASSERT_TRUE(WaitForDial(6050000.0));
    // visualItemRect answers in the viewport's coordinates, so the mouse events below go to the
    // viewport and not to the table itself.
    const QRect cell = Table().visualItemRect(Table().item(RowOf(added.id), MemoryPanel::kName));
    // Qt 6 wants the press that goes before a double-click.
    QTest::mousePress(Table().viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(Table().viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_TRUE(WaitForDial(6081250.0));
    EXPECT_EQ(radio->Settings().CurrentMode(), receiver::Mode::CW);
    EXPECT_EQ(radio->Settings().PassbandHz(), 200);

    Operating().TuneTo(6050000.0);
    ASSERT_TRUE(WaitForDial(6050000.0));
    // The dial was moved away again first, so that reaching 6081250 can only come from the Enter
    // key and not from the double-click before it.
    Table().setCurrentCell(RowOf(added.id), MemoryPanel::kName);
    QTest::keyClick(&Table(), Qt::Key_Return);
    ASSERT_TRUE(WaitForDial(6081250.0));

    // Kept in the user's data folder as it changes.
    operating::DiskDataFiles files;
    // A second store on the same path sees only what has reached the disk, so it proves that the
    // edits were saved without any explicit save. It is loaded again after the deletion, where a
    // size of 0 also shows that Load replaces the old list instead of adding to it.
    operating::MemoryStore reread(files, Operating().Memories().Path());
    reread.Load();
    ASSERT_EQ(reread.Size(), 1u);
    EXPECT_EQ(reread.All().front().memory, *Operating().Memories().Find(added.id));
    // The memories must lie inside the test's own folder, so that a run does not touch the
    // memories of whoever runs it.
    EXPECT_TRUE(Operating().Memories().Path().starts_with(folder.path().toStdString()));

    QTest::mouseClick(presenter->Window().findChild<QPushButton*>(QStringLiteral("memoryDelete")),
                      Qt::LeftButton);
    EXPECT_EQ(Operating().Memories().Size(), 0u);
    EXPECT_EQ(Table().rowCount(), 0);
    reread.Load();
    EXPECT_EQ(reread.Size(), 0u);
}

TEST_F(OperatingOnTheSimulatedBoard, AMemoryKeepsTheInputAndAttenuatorWhenAskedAndRestoresThem) {
    // The radio counts inputs from 0, while a memory stores them counted from 1: index 2 here is
    // expected as 3 in the memory, and is index 2 again once restored. The attenuator is chosen by
    // index as well but stored in dB: index 1 is 10 dB.
    ASSERT_TRUE(radio->SelectInput(2, ui::Origin::Operator).Succeeded());
    ASSERT_TRUE(radio->SelectAttenuator(1, ui::Origin::Operator).Succeeded());
    presenter->Window().findChild<QCheckBox*>(QStringLiteral("memoryKeepInput"))->setChecked(true);
    Operating().AddPresentChannel();
    ASSERT_EQ(Operating().Memories().Size(), 1u);
    const operating::StoredMemory kept = Operating().Memories().All().front();
    EXPECT_EQ(kept.memory.input, 3);
    EXPECT_EQ(kept.memory.attenuatorDb, 10);

    // Both settings are moved off the stored values first; otherwise the checks after TuneMemory
    // would pass even if it restored nothing.
    ASSERT_TRUE(radio->SelectInput(0, ui::Origin::Operator).Succeeded());
    ASSERT_TRUE(radio->SelectAttenuator(0, ui::Origin::Operator).Succeeded());
    Operating().TuneMemory(kept.id);
    // Only the input is waited for. The attenuator is read right after it, so the test also
    // expects the attenuator to be in place by the time the input is.
    ASSERT_TRUE(QTest::qWaitFor([&] { return radio->Input() == 2; }, 60000));
    EXPECT_EQ(radio->AttenuatorDb(), 10);
}

TEST_F(OperatingOnTheSimulatedBoard, MemoriesInViewAreLabelledUnderTheAxisAndAClickTunesThere) {
    // The memory's frequency is derived from the centre of the present view, so it stays in view
    // wherever the simulated board starts. 14074000 Hz lies outside the view, so one label of the
    // two memories is expected.
    const double centre = radio->CentreHz();
    operating::MemoryStore& memories = Operating().Memories();
    const auto inView =
        memories.Add({"In view", std::llround(centre + 12345), "USB", 2400, {}, {}});
    ASSERT_TRUE(inView.Ok()) << inView.error;
    ASSERT_TRUE(memories.Add({"Far away", 14074000, "USB", 2700, {}, {}}).Ok());

    FrequencyLabelStrip& strip = Operating().MemoryStrip();
    ASSERT_EQ(strip.Labels().size(), 1u);
    EXPECT_EQ(strip.Labels().front().text, QStringLiteral("In view"));
    // Labels() holds the texts and frequencies, PlacedLabels() where they are drawn. The
    // rectangles have whole-pixel coordinates while the axis position is fractional, hence the
    // tolerance of 2 pixels.
    const std::vector<FrequencyLabelStrip::Placed> placed = strip.PlacedLabels();
    ASSERT_EQ(placed.size(), 1u);
    // The label is centred on its frequency on the view's axis.
    const double x = presenter->Window().View().WidgetXAtFrequency(centre + 12345);
    EXPECT_NEAR(placed.front().rect.center().x(), x, 2.0);
    EXPECT_GT(strip.y(), presenter->Window().View().AxisArea().top());

    // The click must recall the whole memory, not just its frequency, so mode and width are
    // checked as well as the dial.
    QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, placed.front().rect.center());
    ASSERT_TRUE(WaitForDial(std::round(centre + 12345)));
    EXPECT_EQ(radio->Settings().CurrentMode(), receiver::Mode::USB);
    EXPECT_EQ(radio->Settings().PassbandHz(), 2400);
}

TEST_F(OperatingOnTheSimulatedBoard, AnImportTakesTheGoodLinesAndReportsTheBadOnesByNumber) {
    const QString path = WriteFile(QStringLiteral("import.csv"),
                                   "name,dial_hz,mode,filter_width_hz\n"
                                   "One,6000000,AM,6000\n"
                                   "Bad mode,6010000,RTTY,\n"
                                   "Two,6020000,CW,\n"
                                   "No dial,,USB,\n");
    Operating().ImportFile(path);
    EXPECT_EQ(Operating().Memories().Size(), 2u);
    EXPECT_EQ(Table().rowCount(), 2);
    const QString message = presenter->Window().Message();
    EXPECT_TRUE(message.contains(QStringLiteral("Imported 2"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("line 3"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("line 5"))) << message.toStdString();

    // Exported and read back whole.
    const QString exported = folder.filePath(QStringLiteral("export.csv"));
    // Reading the export back with the import's own parser shows that the program accepts what it
    // writes: both memories return and no line is complained about.
    Operating().ExportFile(exported);
    operating::DiskDataFiles files;
    const operating::ParsedMemories parsed = operating::ParseMemoryFile(
        *files.ReadAll(exported.toStdString(), operating::kMemoryImportLimit));
    EXPECT_TRUE(parsed.problems.empty());
    EXPECT_EQ(parsed.memories.size(), 2u);
}

// The status line names the first few; the import's report lists every line
// skipped or changed, with its reason, in the order of the file.
TEST_F(OperatingOnTheSimulatedBoard, AnImportListsEveryLineItSkippedOrChanged) {
    ASSERT_EQ(radio->Controller().OffsetKHz(), 12);
    const QString path = WriteFile(QStringLiteral("bookmarks.csv"),
                                   "# Frequency ; Name ; Modulation ; Bandwidth ; Tags\n"
                                   "7074000 ; FT8 ; USB ; 2800 ; FT8\n"                  // 2
                                   "50000000000 ; 50 GHz ; USB ; 2700 ; x\n"             // 3
                                   "98500000 ; Broadcast ; WFM (stereo) ; 160000 ; x\n"  // 4
                                   "29600000 ; FM calling ; NFM ; 160000 ; x\n"          // 5
                                   "19000 ; Below ; CW ; 500 ; x\n"                      // 6
                                   "abc ; Bad ; USB ; 2700 ; x\n"                        // 7
                                   "100000000 ; IQ ; Raw I/Q ; 100000 ; x\n"             // 8
                                   "7100000 ; Off ; Demod Off ; 2800 ; x\n"              // 9
                                   "7030000 ; CW wide ; CW ; 2400 ; x\n"                 // 10
                                   "7200000\n"                                           // 11
                                   "30012001 ; Just above ; AM ; 6000 ; x\n");           // 12
    Operating().ImportFile(path);
    EXPECT_EQ(Operating().Memories().Size(), 3u);
    const QString message = presenter->Window().Message();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Imported 3 memories; skipped line 3: ")))
        << message.toStdString();
    EXPECT_TRUE(
        message.contains(QStringLiteral("and 3 more; 2 lines taken in with the width "
                                        "changed")))
        << message.toStdString();

    // ImportFile has returned while the report is still open, so the dialog does not block the
    // caller; the test can look it up and read it like any other child of the window.
    auto* report =
        presenter->Window().findChild<ImportReportDialog*>(QStringLiteral("importReport"));
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(report));
    EXPECT_EQ(report->Summary(),
              QStringLiteral("Imported 3 memories from \"%1\": 8 lines skipped, 2 lines taken in "
                             "with the width changed.")
                  .arg(path));
    const QString outside = QStringLiteral(
        " kHz is outside what the board tunes: 32 to 30012 kHz (20 to 30000 kHz plus the offset of "
        "12 kHz)");
    const QStringList expected = {
        QStringLiteral("line 3 skipped: 50000000") + outside,
        QStringLiteral("line 4 skipped: 98500") + outside,
        QStringLiteral("line 5 taken in: the FM filter width 160000 Hz is outside FM's 8000 to "
                       "15000 Hz: set to 15000 Hz"),
        QStringLiteral("line 6 skipped: 19") + outside,
        QStringLiteral("line 7 skipped: the frequency \"abc\" is not a whole number of Hz"),
        QStringLiteral("line 8 skipped: the modulation \"Raw I/Q\" has no counterpart here (AM, "
                       "USB, LSB, CW, FM)"),
        QStringLiteral("line 9 skipped: the modulation \"Demod Off\" has no counterpart here (AM, "
                       "USB, LSB, CW, FM)"),
        QStringLiteral("line 10 taken in: the CW filter width 2400 Hz is outside CW's 100 to 1000 "
                       "Hz: set to 1000 Hz"),
        QStringLiteral("line 11 skipped: a bookmark has at least frequency, name and modulation, "
                       "separated by ';'"),
        QStringLiteral("line 12 skipped: 30012.001") + outside,
    };
    EXPECT_EQ(report->ListText().split(QLatin1Char('\n')), expected);
    // The dialog goes away some time after reject, not within the call, so its disappearance is
    // waited for. The check at the end, that an import without problems opens no report, would
    // otherwise find this one.
    report->reject();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return presenter->Window().findChild<ImportReportDialog*>() == nullptr; }));

    // An import with nothing to say opens no report.
    const QString clean =
        WriteFile(QStringLiteral("clean.csv"), "name,dial_hz,mode\nClean,6000000,AM\n");
    Operating().ImportFile(clean);
    EXPECT_EQ(presenter->Window().Message(), QStringLiteral("Imported 1 memories"));
    EXPECT_EQ(presenter->Window().findChild<ImportReportDialog*>(), nullptr);
}

TEST_F(OperatingOnTheSimulatedBoard, TheFilterAndTheSortChooseTheRowsShown) {
    operating::MemoryStore& memories = Operating().Memories();
    // The order of adding matters: Zulu comes first both by time and by frequency, so Alpha in row
    // 0 can only come from sorting by name. The filter text "zul" in lower case shows that upper
    // and lower case are not told apart.
    ASSERT_TRUE(memories.Add({"Zulu", 6000000, "AM", 6000, {}, {}}).Ok());
    ASSERT_TRUE(memories.Add({"Alpha", 7000000, "LSB", 2700, {}, {}}).Ok());
    presenter->Window().findChild<QComboBox*>(QStringLiteral("memorySort"))->setCurrentIndex(1);
    ASSERT_EQ(Table().rowCount(), 2);
    EXPECT_EQ(Table().item(0, MemoryPanel::kName)->text(), QStringLiteral("Alpha"));
    presenter->Window().findChild<QLineEdit*>(QStringLiteral("memoryFilter"))->setText("zul");
    ASSERT_EQ(Table().rowCount(), 1);
    EXPECT_EQ(Table().item(0, MemoryPanel::kName)->text(), QStringLiteral("Zulu"));
}

TEST_F(OperatingOnTheSimulatedBoard, ATypedFrequencyTunesToTheHertz) {
    struct Case {
        const char* typed;
        double dialHz;
    };
    QLineEdit& entry = Operating().Bar().FrequencyEntry();
    // The cases run in order on one dial, and the signed ones are relative to the case before:
    // 6079123 + 250 gives 6079373, and 6080500 - 1000 gives 6079500. A plain number is in kHz. A
    // dialHz of 0 marks a text that must be refused; it stands last, so its message cannot disturb
    // the checks for an empty one.
    for (const Case& c :
         {Case{"6081.5", 6081500}, Case{"6079123 Hz", 6079123}, Case{"+250", 6079373},
          Case{"6.0805M", 6080500}, Case{"-1k", 6079500}, Case{"6 081,007", 0}}) {
        SCOPED_TRACE(c.typed);
        entry.clear();
        QTest::keyClicks(&entry, QString::fromUtf8(c.typed));
        // Taken just before Enter, so that a refused text can be shown to have caused no further
        // pass on the driver.
        const int passes = driver.passes;
        const double before = radio->DialHz();
        QTest::keyClick(&entry, Qt::Key_Return);
        if (c.dialHz > 0) {
            ASSERT_TRUE(WaitForDial(c.dialHz)) << radio->DialHz();
            EXPECT_TRUE(presenter->Window().Message().isEmpty());
        } else {
            // A wrong text: a message, and neither the board nor the dial moves.
            QCoreApplication::processEvents();
            EXPECT_FALSE(presenter->Window().Message().isEmpty());
            EXPECT_EQ(driver.passes, passes);
            EXPECT_DOUBLE_EQ(radio->DialHz(), before);
        }
    }
}

TEST_F(OperatingOnTheSimulatedBoard, ArrowsStepByTheChosenStepAndPagesByTen) {
    Operating().TuneTo(6080000.0);
    ASSERT_TRUE(WaitForDial(6080000.0));
    // Every key steps from where the dial is, so the test waits for each step to arrive before it
    // sends the next.
    Operating().Bar().SetStepHz(100);
    auto& view = presenter->Window().View();
    QTest::keyClick(&view, Qt::Key_Right);
    ASSERT_TRUE(WaitForDial(6080100.0));
    QTest::keyClick(&view, Qt::Key_Down);
    ASSERT_TRUE(WaitForDial(6080000.0));
    QTest::keyClick(&view, Qt::Key_PageUp);
    ASSERT_TRUE(WaitForDial(6081000.0));
    // A page is ten steps: ten times 9000 Hz below 6081000 is 5991000.
    Operating().Bar().SetStepHz(9000);
    QTest::keyClick(&view, Qt::Key_PageDown);
    ASSERT_TRUE(WaitForDial(5991000.0));

    // The step is remembered.
    MakePresenter();
    // The bar is reached through the presenter again, because MakePresenter has set up another one
    // and the references taken above belong to the old one.
    EXPECT_EQ(presenter->Operating().Bar().StepHz(), 9000);
}

TEST_F(OperatingOnTheSimulatedBoard, TheBandPlanStripLabelsTheBandsOfTheRegionAndAClickTunes) {
    Operating().LoadBandPlan(QUENDAL_BANDPLAN_FILE, {});
    // The dial goes into the 40 m band first, so that this band is on the strip whatever the start
    // frequency was.
    Operating().TuneTo(7030000.0);
    ASSERT_TRUE(WaitForDial(7030000.0));
    FrequencyLabelStrip& strip = Operating().BandPlanStrip();
    // The result points into the strip's labels, which change with the region, so every check
    // looks the label up again. A null pointer means that the band is not labelled.
    const auto labelOf = [&strip](const QString& name) -> const FrequencyLabel* {
        for (const FrequencyLabel& label : strip.Labels()) {
            if (label.text == name) {
                return &label;
            }
        }
        return nullptr;
    };
    ASSERT_NE(labelOf(QStringLiteral("40 m")), nullptr);
    EXPECT_EQ(labelOf(QStringLiteral("40 m"))->highHz, 7200000.0);  // region 1
    // The same band must end at another frequency in region 2, 7300 instead of 7200 kHz, which
    // shows that the strip is rebuilt as soon as the region is chosen.
    Operating().Bar().SetRegion(2);
    ASSERT_NE(labelOf(QStringLiteral("40 m")), nullptr);
    EXPECT_EQ(labelOf(QStringLiteral("40 m"))->highHz, 7300000.0);

    const std::vector<FrequencyLabelStrip::Placed> placed = strip.PlacedLabels();
    ASSERT_FALSE(placed.empty());
    QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, placed.front().rect.center());
    // The index leads from a drawn rectangle back to its label, since positions in the two lists
    // need not agree. A click tunes to the label's tuneHz, not to the frequency under the mouse.
    ASSERT_TRUE(WaitForDial(strip.Labels()[placed.front().index].tuneHz));

    MakePresenter();
    EXPECT_EQ(presenter->Operating().Bar().Region(), 2);
}

TEST_F(OperatingOnTheSimulatedBoard, CtrlWheelZoomsAboutTheMouseAndTheAxisPans) {
    auto& view = presenter->Window().View();
    // Qt counts a wheel notch as 120 units, so 30 notches are 3600. A positive count zooms in, a
    // negative one out.
    const auto ctrlWheel = [&view](QPointF at, int notches) {
        QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
    };
    // Well off the middle on purpose: at the middle, zooming about the mouse and zooming about the
    // centre would give the same result.
    const QPointF at(view.width() * 0.3, view.WaterfallArea().center().y());
    const double underMouse = view.FrequencyAtWidgetX(at.x());
    const double dial = radio->DialHz();
    ctrlWheel(at, 30);
    EXPECT_DOUBLE_EQ(view.Span().sampleRateHz, 1000.0);
    EXPECT_NEAR(view.FrequencyAtWidgetX(at.x()), underMouse, 1e-6);
    EXPECT_DOUBLE_EQ(radio->DialHz(), dial) << "zooming does not tune";
    // The view gets the zoomed stretch's own spectra.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return presenter->LatestSpectrum().size() == receiver::ReceiverPipeline::kZoomBins; },
        60000));

    // The axis dragged 100 pixels to the left shows 100 pixels' worth higher up.
    const double centre = view.Span().centreHz;
    // The height decides what a drag does: starting in the axis area it pans. The move event is
    // built by hand so that it carries the held left button.
    const QPoint axis(view.width() / 2, view.AxisArea().center().y());
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, axis);
    QMouseEvent move(QEvent::MouseMove, axis - QPoint(100, 0),
                     view.mapToGlobal(axis - QPoint(100, 0)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, axis - QPoint(100, 0));
    // Each pixel is worth the span divided by the width: at 1000 Hz across 800 pixels, a drag of
    // 100 pixels moves the centre up by 125 Hz.
    EXPECT_NEAR(view.Span().centreHz, centre + 100 * 1000.0 / view.width(), 1e-6);
    EXPECT_DOUBLE_EQ(radio->DialHz(), dial) << "panning does not tune";

    // Zoomed all the way out, the view must forget the pan and the off-centre mouse position and
    // show exactly the board's band again.
    ctrlWheel(at, -30);
    EXPECT_DOUBLE_EQ(view.Span().sampleRateHz, radio->SampleRate());
    EXPECT_DOUBLE_EQ(view.Span().centreHz, radio->CentreHz());
}

TEST_F(OperatingOnTheSimulatedBoard, DraggingAPassbandEdgeSetsTheNearestWidthOfTheMode) {
    radio->SetModeAndPassband(receiver::Mode::USB, 2700);
    auto& view = presenter->Window().View();
    // Zoomed in on the passband, so that its edges lie far apart.
    Operating().SetZoom({24, radio->DialHz() + 1500.0});
    const int y = view.SpectrumArea().center().y();
    // Mouse positions are whole pixels, so the edge's position is rounded; the zoom makes a pixel
    // worth few enough hertz for this not to change the outcome.
    const QPoint edge(static_cast<int>(std::lround(view.WidgetXAtFrequency(
                          radio->DialHz() + radio->Settings().Edges().highHz))),
                      y);
    // The pointer is let go 1790 Hz above the lower edge, which asks for a passband of about that
    // width. The expected width is worked out from the list the mode offers, so the test still
    // holds if that list changes.
    const QPoint to(static_cast<int>(std::lround(view.WidgetXAtFrequency(
                        radio->DialHz() + radio->Settings().Edges().lowHz + 1790))),
                    y);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, edge);
    QMouseEvent move(QEvent::MouseMove, to, view.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to);
    const std::vector<int> widths = receiver::FilterWidthsHz(receiver::Mode::USB);
    const int nearest = *std::min_element(widths.begin(), widths.end(), [](int a, int b) {
        return std::abs(a - 1790) < std::abs(b - 1790);
    });
    EXPECT_EQ(radio->Settings().PassbandHz(), nearest);
    // Without this check the test could pass with no drag taking effect, if the nearest width were
    // the 2700 Hz set at the start.
    EXPECT_NE(nearest, 2700);
}

// Over the whole band the narrow passbands' edges lie a pixel or two from the
// dial: a click on the dial line, or just beside it, tunes there and leaves the
// filter as it was, in every mode.
TEST_F(OperatingOnTheSimulatedBoard, AClickOnTheDialLineTunesAndNeverChangesTheFilter) {
    auto& view = presenter->Window().View();
    ASSERT_FALSE(Operating().CurrentZoom().Zoomed());
    const int y = view.SpectrumArea().center().y();
    const double pixelHz = view.Span().sampleRateHz / view.width();
    for (const receiver::Mode mode : {receiver::Mode::AM, receiver::Mode::USB, receiver::Mode::LSB,
                                      receiver::Mode::CW, receiver::Mode::FM}) {
        // The width that results is read back rather than assumed, since only its staying the same
        // through the clicks matters.
        radio->SetModeAndPassband(mode, 0);
        const int width = radio->Settings().PassbandHz();
        for (const int beside : {0, -2, 2}) {
            SCOPED_TRACE(::testing::Message() << dsp::ModeName(mode) << ", " << beside << " px");
            // A new spy for every click, so its count covers that click alone. The dial's pixel is
            // worked out anew as well, because the click before may have moved the dial.
            QSignalSpy chosen(&view, &SpectrumWaterfallView::FrequencyChosen);
            const QPoint at(
                static_cast<int>(std::lround(view.WidgetXAtFrequency(radio->DialHz()))) + beside,
                y);
            QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
            ASSERT_EQ(chosen.size(), 1);
            const double clickedHz = chosen.front().front().toDouble();
            EXPECT_NEAR(clickedHz, view.FrequencyAtWidgetX(at.x()), 1e-6);
            // Waiting for a certain dial frequency would not do here, as the tuning may settle on
            // a carrier near the click. WhenIdle reports when the queued work is finished,
            // wherever the dial has ended up.
            bool tuned = false;
            radio->WhenIdle([&tuned] { tuned = true; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return tuned; }, 60000));
            // Where the click was, or on a carrier within a few pixels of it (AM, CW).
            EXPECT_NEAR(radio->DialHz(), clickedHz, 3 * pixelHz + 1.0);
            EXPECT_EQ(radio->Settings().CurrentMode(), mode);
            EXPECT_EQ(radio->Settings().PassbandHz(), width);
        }
    }
}

// A drag that starts on an edge moves it also over the whole band: AM's upper
// edge pulled out by two kilohertz widens both edges to the nearest width offered.
TEST_F(OperatingOnTheSimulatedBoard, AtFullSpanADragFromAnEdgeWidensThePassband) {
    radio->SetModeAndPassband(receiver::Mode::AM, 6000);
    auto& view = presenter->Window().View();
    const int y = view.WaterfallArea().center().y();
    const double dial = radio->DialHz();
    // AM's passband lies evenly about the dial, so 6000 Hz puts the upper edge at +3000. Pulling
    // it to +5000 moves the lower edge to -5000, which makes 10000 Hz.
    const QPoint edge(static_cast<int>(std::lround(view.WidgetXAtFrequency(dial + 3000.0))), y);
    const QPoint to(static_cast<int>(std::lround(view.WidgetXAtFrequency(dial + 5000.0))), y);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, edge);
    QMouseEvent move(QEvent::MouseMove, to, view.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to);
    // Tuning queued by mistake would show only after it has run, so the dial is compared once the
    // radio is idle.
    bool idle = false;
    radio->WhenIdle([&idle] { idle = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle; }, 60000));
    EXPECT_EQ(radio->Settings().PassbandHz(), 10000);
    EXPECT_DOUBLE_EQ(radio->DialHz(), dial) << "a drag from an edge does not tune";
}

// 16-bit mono at 48 kHz through sox to 22050 Hz, then multimon-ng's CW decoder.
QString DecodeCw(const QString& input, const QStringList& inputType, const QString& folder) {
    // Both decodings in a test use this same file name, so they must run one after the other; the
    // second overwrites the first.
    const QString resampled = folder + QStringLiteral("/cw-22050.raw");
    QProcess sox;
    // sox applies format options to the file named after them, so inputType comes before the
    // input. It is empty for a file that describes its own format.
    sox.start(QStringLiteral("sox"),
              inputType + QStringList{input, QStringLiteral("-t"), QStringLiteral("raw"),
                                      QStringLiteral("-r"), QStringLiteral("22050"),
                                      QStringLiteral("-e"), QStringLiteral("signed"),
                                      QStringLiteral("-b"), QStringLiteral("16"),
                                      QStringLiteral("-c"), QStringLiteral("1"), resampled});
    // The error takes the place of the decoded text: the caller's search for the beacon's word
    // then fails and prints the reason.
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0) {
        return QStringLiteral("sox failed: ") + QString::fromLocal8Bit(sox.readAllStandardError());
    }
    QProcess decoder;
    decoder.start(QStringLiteral("multimon-ng"),
                  {QStringLiteral("-q"), QStringLiteral("-a"), QStringLiteral("MORSE_CW"),
                   QStringLiteral("-t"), QStringLiteral("raw"), resampled});
    decoder.waitForFinished(60000);
    return QString::fromLocal8Bit(decoder.readAllStandardOutput());
}

TEST_F(OperatingOnTheSimulatedBoard, ACwBeaconComesOutOfADecoderFromUdpAudioAndFromARecording) {
    if (QStandardPaths::findExecutable(QStringLiteral("multimon-ng")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()) {
        GTEST_SKIP() << "multimon-ng or sox is not installed";
    }
    QUdpSocket listener;
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The port chosen is
    // entered before the box is ticked, so that the audio is sent there from the start.
    ASSERT_TRUE(listener.bind(QHostAddress::LocalHost, 0));
    presenter->Window()
        .findChild<QSpinBox*>(QStringLiteral("udpPort"))
        ->setValue(listener.localPort());
    presenter->Window().findChild<QCheckBox*>(QStringLiteral("udpAudio"))->setChecked(true);
    ASSERT_TRUE(radio->Pipeline().UdpAudio().IsOpen())
        << presenter->Window().Message().toStdString();

    // Mode and frequency are set before the recording starts, because the recording's file name is
    // checked below for both: "6081000Hz_CW".
    radio->SetModeAndPassband(receiver::Mode::CW, 500);
    Operating().TuneTo(kBeaconHz);
    ASSERT_TRUE(WaitForDial(kBeaconHz));
    Operating().SetAudioFolder(folder.path());
    ASSERT_TRUE(Operating().StartAudioRecording()) << presenter->Window().Message().toStdString();

    // Twice the beacon's text at 18 words a minute, so a whole one is in it.
    constexpr double kSeconds = 26.0;
    QByteArray audio;
    // Two bytes a sample: 26 s × 48000 × 2 gives 2496000 bytes. The audio arrives in real time, so
    // the wait below allows three times as long, 78 s.
    const auto wanted = static_cast<qsizetype>(kSeconds * 48000 * 2);
    const bool received = QTest::qWaitFor(
        [&] {
            // Takes everything that is waiting on each pass, so that the socket's buffer does not
            // fill up and lose audio between two passes.
            while (listener.hasPendingDatagrams()) {
                QByteArray datagram(static_cast<qsizetype>(listener.pendingDatagramSize()), 0);
                listener.readDatagram(datagram.data(), datagram.size());
                audio += datagram;
            }
            return audio.size() >= wanted;
        },
        static_cast<int>(kSeconds * 3000));
    // Stopped before the check, so that the recording is ended whether or not enough audio came,
    // and its file is complete before the decoder reads it.
    Operating().StopAudioRecording();
    ASSERT_TRUE(received) << audio.size() << " bytes";
    EXPECT_EQ(radio->Pipeline().UdpAudio().DatagramsDropped(), 0u);

    const QString udpFile = WriteFile(QStringLiteral("udp.raw"), audio);
    // The datagrams hold bare samples without a header, so sox has to be told the rate, the sample
    // format and the single channel.
    const QStringList rawInput{QStringLiteral("-t"), QStringLiteral("raw"),
                               QStringLiteral("-r"), QStringLiteral("48000"),
                               QStringLiteral("-e"), QStringLiteral("signed"),
                               QStringLiteral("-b"), QStringLiteral("16"),
                               QStringLiteral("-c"), QStringLiteral("1")};
    const QString fromUdp = DecodeCw(udpFile, rawInput, folder.path());
    EXPECT_TRUE(fromUdp.contains(QStringLiteral("QUENDAL"))) << fromUdp.toStdString();

    const QString recording =
        QString::fromStdString(radio->Pipeline().AudioRecording().Path().string());
    EXPECT_TRUE(recording.contains(QStringLiteral("6081000Hz_CW"))) << recording.toStdString();
    const QString fromFile = DecodeCw(recording, {}, folder.path());
    EXPECT_TRUE(fromFile.contains(QStringLiteral("QUENDAL"))) << fromFile.toStdString();

    // The UDP audio is remembered, on, with its port; so is the folder.
    MakePresenter();
    // Nothing is clicked after the new start: the port, the open sender and the folder must all
    // come from the remembered settings.
    EXPECT_EQ(presenter->Operating().Bar().UdpPort(), listener.localPort());
    EXPECT_TRUE(radio->Pipeline().UdpAudio().IsOpen());
    EXPECT_EQ(presenter->Operating().AudioFolder(), folder.path());
}

}  // namespace
}  // namespace quendal::band::testing

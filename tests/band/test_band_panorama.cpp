// SPDX-License-Identifier: GPL-3.0-or-later
// The band view's panorama on the simulated board: sweeps that find the band's
// stations, a click that tunes there, tuning refused while a sweep holds the
// board, and a driver failure half-way.

#include <QProgressBar>
#include <QSignalSpy>
#include <algorithm>
#include <cmath>
#include <vector>

#include "PresenterFixture.hpp"
#include "dsp/SyntheticBand.hpp"
#include "receiver/PanoramaSweep.hpp"
#include "remote/ReceiverRigBackend.hpp"
#include "rigctl/RigServer.hpp"

namespace quendal::band::testing {
namespace {

// Far from the start-up tuning (6063 kHz): every step of the sweep is a new pass.
constexpr std::int32_t kStartKHz = 15300;
constexpr std::int32_t kStopKHz = 15600;

std::vector<double> CarriersInRange() {
    std::vector<double> carriers;
    for (const dsp::Station& station : dsp::DefaultStations()) {
        if (HasSteadyCarrier(station) && station.frequencyHz >= kStartKHz * 1000.0 &&
            station.frequencyHz <= kStopKHz * 1000.0) {
            carriers.push_back(station.frequencyHz);
        }
    }
    return carriers;
}

class Panorama : public PresenterTest {
protected:
    void SetUp() override {
        PresenterTest::SetUp();
        MakePresenter();
        presenter->Window().resize(1000, 700);
        ASSERT_TRUE(presenter->StartSource()) << presenter->Window().Message().toStdString();
        ASSERT_TRUE(WaitForSpectra(3));
        receiver::PanoramaSettings settings;
        settings.startKilohertz = kStartKHz;
        settings.stopKilohertz = kStopKHz;
        Page().ApplySettings(settings);
        presenter->Window().ShowPanorama(true);
        passesBefore = driver.passes;
        positionBefore = panel->controller.TuningPositionKHz();
        dialBefore = radio->DialHz();
        labelBefore = DialLabel();
    }

    PanoramaView& Page() { return presenter->Panorama().View(); }
    receiver::PanoramaSweep& Sweep() { return presenter->Panorama().Sweep(); }

    // Waits for a condition while the event loop runs; false after `timeoutMs`.
    template <typename Condition>
    bool WaitFor(Condition condition, int timeoutMs = 60000) {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < timeoutMs) {
            QTest::qWait(10);
        }
        return condition();
    }

    bool WaitForCompleteSweep(QSignalSpy& ready) {
        return WaitFor([&ready] {
            return std::any_of(ready.begin(), ready.end(),
                               [](const QList<QVariant>& args) { return args.at(1).toBool(); });
        });
    }

    void ExpectBoardWhereItWas() {
        EXPECT_EQ(panel->controller.TuningPositionKHz(), positionBefore);
        EXPECT_EQ(DialLabel(), labelBefore);
        EXPECT_NEAR(radio->DialHz(), dialBefore, 0.5);
        EXPECT_FALSE(radio->Sweeping());
    }

    int passesBefore = 0;
    std::int32_t positionBefore = 0;
    double dialBefore = 0.0;
    QString labelBefore;
};

// After each pass a sweep waits until the samples show the new frequency: the
// simulated board's one block, a sound card's own input latency and a margin.
TEST(PanoramaSettle, FollowsTheSourcesLatency) {
    using receiver::SourceKind;
    struct Case {
        SourceKind kind;
        double latencySeconds;
        int settleMilliseconds;
    };
    for (const Case& c :
         {Case{SourceKind::SimulatedBoard, 0.0, 5}, Case{SourceKind::SimulatedBoard, 0.5, 5},
          Case{SourceKind::SoundCard, 0.1, 110}, Case{SourceKind::SoundCard, 0.0213, 32},
          Case{SourceKind::SoundCard, 0.0, 10},
          Case{SourceKind::SoundCard, 30.0, receiver::kMostPanoramaSettleMilliseconds}}) {
        EXPECT_EQ(receiver::DefaultSettleMilliseconds(c.kind, c.latencySeconds),
                  c.settleMilliseconds)
            << c.latencySeconds;
    }
}

TEST_F(Panorama, ASweepFindsTheBandsStationsAtTheirFrequencies) {
    QSignalSpy ready(&Sweep(), &receiver::PanoramaSweep::PanoramaReady);
    QSignalSpy progress(&Sweep(), &receiver::PanoramaSweep::Progress);
    ASSERT_TRUE(presenter->Panorama().Start()) << presenter->Window().Message().toStdString();
    ASSERT_TRUE(WaitForCompleteSweep(ready)) << presenter->Window().Message().toStdString();
    Sweep().Stop();
    ASSERT_TRUE(WaitFor([this] { return !Sweep().Running(); }));

    const dsp::Panorama& panorama = Page().Plot().Latest();
    ASSERT_GT(panorama.Size(), 0U);
    EXPECT_EQ(panorama.Measured(), panorama.Size()) << "the plan leaves no gap";
    std::vector<float> levels(panorama.levelDb);
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    const float median = levels[levels.size() / 2];
    const std::vector<double> carriers = CarriersInRange();
    ASSERT_GE(carriers.size(), 3U);
    for (const double carrier : carriers) {
        // The strongest bin within 1 kHz of the station lies on it.
        const std::size_t first = panorama.BinOf(carrier - 1000.0);
        const std::size_t last = panorama.BinOf(carrier + 1000.0);
        const auto peak =
            std::max_element(panorama.levelDb.begin() + first, panorama.levelDb.begin() + last + 1);
        const double peakHz =
            panorama.FrequencyOf(static_cast<std::size_t>(peak - panorama.levelDb.begin()));
        EXPECT_NEAR(peakHz, carrier, panorama.binHz) << "station at " << carrier << " Hz";
        EXPECT_GT(*peak, median + 30.0F) << "station at " << carrier << " Hz";
    }
    // The waterfall has the complete sweep's rows, and the page shows its progress
    // and its steps in words.
    EXPECT_GE(Page().Plot().WaterfallRows(), PanoramaPlot::kRowsPerSweep);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(Page().ProgressBar().maximum(), progress.first().at(1).toInt());
    EXPECT_GT(Page().ProgressBar().value(), 0);
    EXPECT_EQ(Page().StepCounter().text(), QStringLiteral("Step %1 of %2")
                                               .arg(Page().ProgressBar().value())
                                               .arg(Page().ProgressBar().maximum()));
    ExpectBoardWhereItWas();
}

struct ClickCase {
    const char* name;
    bool whileSweeping;
};

class PanoramaClick : public Panorama, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(PanoramaClick, AClickOnAStationTunesThereAndReturnsToTheBandView) {
    QSignalSpy ready(&Sweep(), &receiver::PanoramaSweep::PanoramaReady);
    ASSERT_TRUE(presenter->Panorama().Start());
    ASSERT_TRUE(WaitForCompleteSweep(ready)) << presenter->Window().Message().toStdString();
    if (!GetParam().whileSweeping) {
        Sweep().Stop();
        ASSERT_TRUE(WaitFor([this] { return !Sweep().Running(); }));
    }
    const double carrier = 15440000.0;  // "Shortwave 15440"
    PanoramaPlot& plot = Page().Plot();
    // A pixel spans about 100 Hz: the click lands near the station, not on it.
    const QPoint at(static_cast<int>(std::lround(plot.XAtFrequency(carrier) + 1.0)),
                    plot.WaterfallArea().center().y());
    QTest::mouseClick(&plot, Qt::LeftButton, {}, at);
    // The panorama's bins lie up to half a bin (11.7 Hz) from the captures' own.
    const double withinHz = plot.Latest().binHz / 2.0 + 1.0;
    ASSERT_TRUE(WaitFor([&] {
        return !Sweep().Running() && !radio->Sweeping() &&
               std::abs(radio->DialHz() - carrier) < withinHz;
    })) << radio->DialHz();
    EXPECT_FALSE(presenter->Window().ShowsPanorama());
    // The board went there: the panel's dial and the decoded frequency follow.
    EXPECT_NEAR(static_cast<double>(panel->controller.DialKHz()), carrier / 1000.0, 8.0);
    ASSERT_TRUE(driver.board.Board().Frequency());
    EXPECT_NEAR(driver.board.Board().Frequency()->Kilohertz(),
                carrier / 1000.0 - panel->controller.OffsetKHz(), 8.0);
    EXPECT_TRUE(errorBox.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Clicks, PanoramaClick,
                         ::testing::Values(ClickCase{"WhileSweeping", true},
                                           ClickCase{"AfterTheSweep", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The picture fills in step by step: some steps into the second sweep, the
// bins those steps measured show the new levels and the rest still the first
// sweep's, and the waterfall has the first sweep's rows and the second's so far.
TEST_F(Panorama, EachStepReplacesThePreviousSweepsLevelsWhereItMeasured) {
    constexpr int kStepsIntoSecondSweep = 3;
    std::vector<float> firstSweep;
    std::vector<dsp::PanoramaStretch> stretches;  // of the second sweep
    std::vector<float> shown;
    int rowsShown = -1;
    int rowsOfFirstSweep = -1;
    int progressShown = -1;
    QObject::connect(&Sweep(), &receiver::PanoramaSweep::PanoramaReady, &Sweep(),
                     [&](const dsp::Panorama& panorama, bool complete) {
                         if (complete && firstSweep.empty()) {
                             firstSweep = panorama.levelDb;
                             rowsOfFirstSweep = Page().Plot().WaterfallRows();
                         }
                     });
    QObject::connect(&Sweep(), &receiver::PanoramaSweep::StepMeasured, &Sweep(),
                     [&](const dsp::PanoramaStretch& stretch) {
                         if (!firstSweep.empty() && shown.empty()) {
                             stretches.push_back(stretch);
                         }
                     });
    // The picture as it stands right after the step, before any later one arrives.
    QObject::connect(&Sweep(), &receiver::PanoramaSweep::Progress, &Sweep(), [&](int done, int) {
        if (!firstSweep.empty() && done == kStepsIntoSecondSweep && shown.empty()) {
            shown = Page().Plot().Latest().levelDb;
            rowsShown = Page().Plot().WaterfallRows();
            progressShown = Page().ProgressBar().value();
        }
    });
    ASSERT_TRUE(presenter->Panorama().Start()) << presenter->Window().Message().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !shown.empty(); }))
        << presenter->Window().Message().toStdString();
    Sweep().Stop();
    ASSERT_TRUE(WaitFor([this] { return !Sweep().Running(); }));

    ASSERT_EQ(stretches.size(), static_cast<std::size_t>(kStepsIntoSecondSweep));
    ASSERT_EQ(shown.size(), firstSweep.size());
    std::vector<float> expected = firstSweep;
    std::vector<bool> swept(expected.size(), false);
    for (const dsp::PanoramaStretch& stretch : stretches) {
        ASSERT_EQ(stretch.bins, expected.size());
        // A bin the sweep has not measured yet (a capture's centre) keeps the old level.
        for (std::size_t i = 0; i < stretch.levelDb.size(); ++i) {
            if (!std::isnan(stretch.levelDb[i])) {
                expected[stretch.firstBin + i] = stretch.levelDb[i];
                swept[stretch.firstBin + i] = true;
            }
        }
    }
    std::size_t sweptBins = 0;
    std::size_t changedBins = 0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(shown[k], expected[k])
            << "bin " << k << (swept[k] ? ", swept again" : ", not yet swept again");
        sweptBins += swept[k] ? 1 : 0;
        changedBins += swept[k] && shown[k] != firstSweep[k] ? 1 : 0;
    }
    EXPECT_GT(sweptBins, 0U);
    EXPECT_LT(sweptBins, expected.size()) << "the second sweep is only some steps in";
    // The band's noise differs from sweep to sweep: the new levels are not the old ones.
    EXPECT_GT(changedBins, sweptBins / 2);
    EXPECT_EQ(rowsOfFirstSweep, PanoramaPlot::kRowsPerSweep);
    EXPECT_GT(rowsShown, rowsOfFirstSweep);
    EXPECT_LT(rowsShown, 2 * PanoramaPlot::kRowsPerSweep);
    EXPECT_EQ(progressShown, kStepsIntoSecondSweep);
}

TEST_F(Panorama, TuningIsRefusedWhileASweepRunsAndNoPassInterleaves) {
    remote::ReceiverRigBackend backend(*radio);
    rigctl::RigServer server(backend);
    std::vector<std::string> replies;
    int steps = 0;
    // Between the sweep's steps a client and the operator try to tune.
    QObject::connect(&Sweep(), &receiver::PanoramaSweep::Progress, &Sweep(), [&](int, int) {
        ++steps;
        replies.push_back(server.HandleLine("F 7100000"));
        const receiver::TuneOutcome outcome = radio->TuneToHz(7100000.0, ui::Origin::Operator);
        EXPECT_EQ(outcome.status, receiver::TuneStatus::Busy);
        EXPECT_EQ(outcome.message, receiver::kSweepRunningMessage);
    });
    QSignalSpy ready(&Sweep(), &receiver::PanoramaSweep::PanoramaReady);
    ASSERT_TRUE(presenter->Panorama().Start());
    ASSERT_TRUE(WaitForCompleteSweep(ready));
    // The band view's wheel too, as the operator's own step.
    presenter->StepTuning(1);
    Sweep().Stop();
    ASSERT_TRUE(WaitFor([this] { return !Sweep().Running(); }));

    ASSERT_GT(steps, 0);
    for (const std::string& reply : replies) {
        EXPECT_EQ(reply, "RPRT -11\n");
    }
    // One pass per step and the one back: nothing in between.
    EXPECT_EQ(driver.passes - passesBefore, steps + 1);
    EXPECT_TRUE(errorBox.messages.empty());
    ExpectBoardWhereItWas();
    // Once the sweep has ended, the client tunes again.
    EXPECT_EQ(server.HandleLine("F 7100000"), "RPRT 0\n");
    EXPECT_NEAR(radio->DialHz(), 7100000.0, 0.5);
}

TEST_F(Panorama, ADriverFailureStopsTheSweepWithAMessageAndLeavesTheBoardWhereItWas) {
    driver.failOnPass = passesBefore + 3;
    QSignalSpy ready(&Sweep(), &receiver::PanoramaSweep::PanoramaReady);
    ASSERT_TRUE(presenter->Panorama().Start());
    ASSERT_TRUE(WaitFor([this] { return !Sweep().Running(); }));

    EXPECT_TRUE(presenter->Window().Message().contains(QStringLiteral("stopped at step 3 of")))
        << presenter->Window().Message().toStdString();
    ASSERT_EQ(ready.count(), 1);
    EXPECT_FALSE(ready.at(0).at(1).toBool());
    // What the two steps before measured is kept and shown.
    EXPECT_GT(Page().Plot().Latest().Measured(), 0U);
    EXPECT_LT(Page().Plot().Latest().Measured(), Page().Plot().Latest().Size());
    EXPECT_EQ(Page().SweepButton().text(), QStringLiteral("Sweep"));
    // Three passes, the third failed, then the one back.
    EXPECT_EQ(driver.passes - passesBefore, 4);
    EXPECT_TRUE(errorBox.messages.empty());
    ExpectBoardWhereItWas();
}

TEST_F(Panorama, ThePanelsOwnTuningEndsTheSweepAndTheBoardStaysWhereTheOperatorPutIt) {
    std::int32_t operatorsPosition = 0;
    int steps = 0;
    QObject::connect(&Sweep(), &receiver::PanoramaSweep::Progress, &Sweep(), [&](int, int) {
        if (++steps == 1) {
            operatorsPosition = panel->controller.TuningPositionKHz() + 5;
            panel->controller.StepTuning(5, ui::Origin::Operator);
        }
    });
    ASSERT_TRUE(presenter->Panorama().Start());
    ASSERT_TRUE(WaitFor([this] { return !Sweep().Running(); }));

    EXPECT_TRUE(presenter->Window().Message().contains(QStringLiteral("took the board")))
        << presenter->Window().Message().toStdString();
    EXPECT_EQ(panel->controller.TuningPositionKHz(), operatorsPosition);
    // The sweep's passes, the operator's, and no pass back.
    EXPECT_EQ(driver.passes - passesBefore, steps + 1);
    EXPECT_FALSE(radio->Sweeping());
}

TEST_F(Panorama, TheSettingsAreRememberedInTheProgramsSettingsFile) {
    receiver::PanoramaSettings settings;
    settings.startKilohertz = 7000;
    settings.stopKilohertz = 7300;
    settings.settleMilliseconds = 35;
    settings.averages = 4;
    Page().ApplySettings(settings);
    ASSERT_TRUE(presenter->Panorama().Start());
    Sweep().Stop();
    ASSERT_TRUE(WaitFor([this] { return !Sweep().Running(); }));
    MakePresenter();
    EXPECT_EQ(Page().Settings(), settings);
    // The panel's own settings file is not where they went.
    QFile init(QDir(folder.path()).filePath(QStringLiteral("init.txt")));
    if (init.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(init.readAll().contains("panorama"));
    }
}

}  // namespace
}  // namespace quendal::band::testing

// SPDX-License-Identifier: GPL-3.0-or-later
// What the band view learns off the panel's thread reaches its status line: the device
// lists (asked for only when the view is shown) and a recording that cannot be read on.

#include <QComboBox>
#include <QSignalSpy>
#include <filesystem>
#include <string>
#include <vector>

#include "PresenterFixture.hpp"
#include "dsp/WavIq.hpp"

namespace quendal::band::testing {
namespace {

TEST_F(PresenterTest, DevicesAreListedOnceTheViewIsShownWhileThePanelGoesOn) {
    MakePresenter();
    EXPECT_FALSE(presenter->Devices().Listing());
    QSignalSpy listed(&presenter->Devices(), &DeviceLister::Listed);
    presenter->Show();
    // Show has returned while the listing runs: it ends on the panel's thread, by an event.
    EXPECT_TRUE(presenter->Devices().Listing());
    ASSERT_TRUE(listed.wait(60000));
    EXPECT_FALSE(presenter->Devices().Listing());
    // The Refresh button lists anew; a second showing does not.
    presenter->Show();
    EXPECT_FALSE(presenter->Devices().Listing());
    presenter->Devices().Refresh();
    ASSERT_TRUE(listed.wait(60000));
    EXPECT_EQ(listed.count(), 2);
}

TEST_F(PresenterTest, AListingWithoutTheSoundServerSaysSoInTheStatusLine) {
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", QFile::encodeName(folder.filePath(QStringLiteral("no-server"))));
    MakePresenter();
    QSignalSpy listed(&presenter->Devices(), &DeviceLister::Listed);
    presenter->Devices().Refresh();
    const bool done = listed.wait(60000);
    qputenv("PULSE_SERVER", previous);
    ASSERT_TRUE(done);
    EXPECT_TRUE(presenter->Window().Message().contains(QStringLiteral("sound server")))
        << presenter->Window().Message().toStdString();
    // Whatever was listed is there to choose, and the default device always.
    auto* outputs = presenter->Window().findChild<QComboBox*>(QStringLiteral("playbackDevice"));
    ASSERT_NE(outputs, nullptr);
    EXPECT_GE(outputs->count(), 1);
}

TEST_F(PresenterTest, ARecordingThatCannotBeReadOnStopsTheReplayWithTheReason) {
    constexpr int kRate = 48000;
    const std::string path = folder.filePath(QStringLiteral("band_6063000Hz.wav")).toStdString();
    {
        dsp::WavIqWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Open(path, kRate, dsp::SampleFormat::Int16, error, 6063000)) << error;
        const std::vector<dsp::Sample> second(kRate);
        ASSERT_TRUE(writer.Write(second.data(), second.size(), error)) << error;
        ASSERT_TRUE(writer.Close(error)) << error;
    }
    MakePresenter();
    BandSettings settings = presenter->Window().Settings();
    settings.source.kind = receiver::SourceKind::WavFile;
    settings.source.wavFile = QString::fromStdString(path);
    presenter->Window().ApplySettings(settings);
    // What reaches the status line, in order (the output's own problem may come later).
    QSignalSpy problems(radio.get(), &receiver::Receiver::Problem);
    ASSERT_TRUE(presenter->StartSource()) << presenter->Window().Message().toStdString();
    // The file loses most of its samples while it plays.
    std::filesystem::resize_file(path, 4096);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !radio->Pipeline().Running(); }, 60000));
    QStringList shown;
    for (const QList<QVariant>& problem : problems) {
        shown << problem.at(0).toString();
    }
    EXPECT_TRUE(shown.filter(QStringLiteral("failed at frame")).size() == 1)
        << shown.join(QStringLiteral(" | ")).toStdString();
}

}  // namespace
}  // namespace quendal::band::testing

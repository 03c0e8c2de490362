// SPDX-License-Identifier: GPL-3.0-or-later
// The sub-receiver in the band view on the simulated board, offscreen: placed
// by a Ctrl+click or a middle click, dragged, typed; its controls change the
// receiver's sub-receiver; heard in the other ear; recorded; both meters
// shown; and all of it back after a restart.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "DemodSignals.hpp"
#include "PresenterFixture.hpp"

namespace quendal::band::testing {
namespace {

// Within the band at the start-up tuning (dial 6075 kHz): AM stations with
// tones of their own.
constexpr double kMainStationHz = 6075000;  // "Radio Quendal", 1000 Hz
constexpr double kMainToneHz = 1000;
constexpr double kSubStationHz = 6105000;  // "Coastal AM", 800 Hz
constexpr double kSubToneHz = 800;
constexpr double kOutputRate = 48000;

class SubReceiverInTheBand : public PresenterTest {
protected:
    void SetUp() override {
        PresenterTest::SetUp();
        ShowPresenterWithSpectra();
    }

    template <typename Widget>
    Widget* Find(const char* name) {
        auto* widget = presenter->Window().findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Chooses the entry with `data`, as the operator does.
    void Choose(const char* box, int data) {
        auto* combo = Find<QComboBox>(box);
        combo->setCurrentIndex(combo->findData(data));
        ASSERT_GE(combo->currentIndex(), 0) << box;
        emit combo->activated(combo->currentIndex());
    }

    void Type(const char* entry, const QString& text) {
        auto* line = Find<QLineEdit>(entry);
        line->setText(text);
        QTest::keyClick(line, Qt::Key_Return);
    }

    QPoint At(double hz) {
        const SpectrumWaterfallView& view = presenter->Window().View();
        return {static_cast<int>(std::lround(view.WidgetXAtFrequency(hz))),
                view.WaterfallArea().center().y()};
    }

    // How far apart two frequencies a pixel apart are.
    double HzPerPixel() {
        return presenter->Window().View().Span().sampleRateHz / presenter->Window().View().width();
    }
};

struct Placing {
    const char* name;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
};

class SubReceiverPlacing : public SubReceiverInTheBand,
                           public ::testing::WithParamInterface<Placing> {};

// Placed at the clicked hertz, the receiver's dial left alone; then a drag
// from its line moves it, and only it.
TEST_P(SubReceiverPlacing, PlacesItWhereClickedAndADragOfItMovesIt) {
    SpectrumWaterfallView& view = presenter->Window().View();
    const double dialBefore = radio->DialHz();
    const QPoint place = At(6090000);
    QTest::mouseClick(&view, GetParam().button, GetParam().modifiers, place);
    ASSERT_TRUE(radio->SubReceiverOn());
    EXPECT_NEAR(radio->SubReceiverHz(), FrequencyAtX(view.Span(), place.x(), view.width()), 1e-6);
    EXPECT_NEAR(radio->SubReceiverHz(), 6090000, HzPerPixel());
    EXPECT_EQ(view.SubReceiverHz(), radio->SubReceiverHz());
    EXPECT_DOUBLE_EQ(radio->DialHz(), dialBefore);

    const QPoint to = At(6100000);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, place);
    for (int x = place.x(); x <= to.x(); x += 4) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, place.y()), view.mapToGlobal(QPointF(x, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
    }
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to);
    const double moved = FrequencyAtX(view.Span(), to.x(), view.width());
    EXPECT_NEAR(radio->SubReceiverHz(), moved, 1e-6);
    EXPECT_EQ(view.SubReceiverHz(), radio->SubReceiverHz());
    EXPECT_DOUBLE_EQ(radio->DialHz(), dialBefore);

    // A plain click away from it tunes the receiver as ever, and leaves it be.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, At(6050000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(radio->DialHz() - 6050000) < 3000; }));
    EXPECT_NEAR(radio->SubReceiverHz(), moved, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, SubReceiverPlacing,
    ::testing::Values(Placing{"CtrlClick", Qt::LeftButton, Qt::ControlModifier},
                      Placing{"MiddleClick", Qt::MiddleButton, Qt::NoModifier}),
    [](const auto& info) { return std::string(info.param.name); });

// The typed entry tunes it; a frequency outside the band is refused with a
// word; mode, filter, volume and ear go to the receiver's sub-receiver.
TEST_F(SubReceiverInTheBand, ItsControlsChangeTheReceiversSubReceiver) {
    Type("subReceiverFrequency", QStringLiteral("6105"));
    ASSERT_TRUE(radio->SubReceiverOn());
    EXPECT_DOUBLE_EQ(radio->SubReceiverHz(), 6105000);
    EXPECT_TRUE(Find<QCheckBox>("subReceiverOn")->isChecked());
    EXPECT_EQ(presenter->Window().View().SubReceiverHz(), 6105000);

    Type("subReceiverFrequency", QStringLiteral("7100"));
    EXPECT_DOUBLE_EQ(radio->SubReceiverHz(), 6105000);
    EXPECT_TRUE(presenter->Window().Message().contains(QStringLiteral("inside the band")))
        << presenter->Window().Message().toStdString();

    Choose("subReceiverMode", static_cast<int>(receiver::Mode::USB));
    EXPECT_EQ(radio->SubReceiverMode(), receiver::Mode::USB);
    EXPECT_EQ(radio->Settings().CurrentMode(), receiver::Mode::AM);
    const std::vector<int> widths = receiver::FilterWidthsHz(receiver::Mode::USB);
    Choose("subReceiverFilter", widths.front());
    EXPECT_EQ(radio->SubReceiverPassbandHz(), widths.front());

    Find<QSlider>("subReceiverVolume")->setValue(80);
    EXPECT_EQ(radio->SubReceiverVolumePercent(), 80);
    EXPECT_EQ(radio->Settings().VolumePercent(), 50);

    Choose("subReceiverEar", static_cast<int>(receiver::SubReceiverEar::OtherEar));
    EXPECT_EQ(radio->SubReceiverEarChoice(), receiver::SubReceiverEar::OtherEar);

    // The board moved away from it: muted, and its readout says so.
    ASSERT_TRUE(radio->TuneToHz(6300000, ui::Origin::Operator).Succeeded());
    EXPECT_TRUE(radio->SubReceiverOutsideBand());
    EXPECT_TRUE(Find<QLabel>("subReceiverReadout")->text().contains(QStringLiteral("muted")));
    ASSERT_TRUE(radio->TuneToHz(6075000, ui::Origin::Operator).Succeeded());
    EXPECT_FALSE(Find<QLabel>("subReceiverReadout")->text().contains(QStringLiteral("muted")));

    Find<QCheckBox>("subReceiverOn")->setChecked(false);
    EXPECT_FALSE(radio->SubReceiverOn());
    EXPECT_FALSE(presenter->Window().View().SubReceiverHz());
}

// The stereo frames the sound output gets, collected on the DSP thread.
class OutputCollector {
public:
    void Take(std::span<const float> frames) {
        const std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
            left_.push_back(frames[i]);
            right_.push_back(frames[i + 1]);
        }
    }
    std::size_t Frames() {
        const std::lock_guard lock(mutex_);
        return left_.size();
    }
    void Clear() {
        const std::lock_guard lock(mutex_);
        left_.clear();
        right_.clear();
    }
    std::vector<float> Left() {
        const std::lock_guard lock(mutex_);
        return left_;
    }
    std::vector<float> Right() {
        const std::lock_guard lock(mutex_);
        return right_;
    }

private:
    std::mutex mutex_;
    std::vector<float> left_;
    std::vector<float> right_;
};

// In the other ear: the receiver's station left, the sub-receiver's right;
// mixed in, both in both. Both meters show, each its own channel's level.
TEST_F(SubReceiverInTheBand, TheOtherEarCarriesTheReceiverLeftAndTheSubReceiverRight) {
    OutputCollector output;
    presenter->StopSource();
    radio->Pipeline().SetOutputProbe(
        [&output](std::span<const float> frames) { output.Take(frames); });
    ASSERT_TRUE(presenter->StartSource());
    ASSERT_TRUE(WaitForSpectra(3));
    ASSERT_NEAR(radio->DialHz(), kMainStationHz, 1.0);
    ASSERT_TRUE(radio->TuneSubReceiver(kSubStationHz).Succeeded());
    radio->SetSubReceiverMode(receiver::Mode::AM, 0);
    Choose("subReceiverEar", static_cast<int>(receiver::SubReceiverEar::OtherEar));

    constexpr std::size_t kSettle = 24000;
    constexpr std::size_t kLength = 32768;
    const auto collect = [&] {
        output.Clear();
        ASSERT_TRUE(QTest::qWaitFor([&] { return output.Frames() >= kSettle + kLength; }, 60000));
    };
    collect();
    const quendal::testing::Spectrum left(output.Left(), kSettle, kLength, kOutputRate);
    const quendal::testing::Spectrum right(output.Right(), kSettle, kLength, kOutputRate);
    EXPECT_NEAR(left.PeakHz(), kMainToneHz, 2);
    EXPECT_NEAR(right.PeakHz(), kSubToneHz, 2);
    EXPECT_GT(left.ToneDb(kMainToneHz) - left.ToneDb(kSubToneHz), 30);
    EXPECT_GT(right.ToneDb(kSubToneHz) - right.ToneDb(kMainToneHz), 30);

    // Both meters: the receiver's in the top row, the sub-receiver's beside it.
    auto* subMeter = Find<SignalMeterBar>("subReceiverMeter");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::abs(subMeter->LevelDb() - radio->SubReceiverSignalDbm()) < 3.0; },
        10000));
    EXPECT_TRUE(subMeter->isVisibleTo(&presenter->Window()));
    EXPECT_TRUE(presenter->Window().Meter().isVisibleTo(&presenter->Window()));
    EXPECT_GT(subMeter->LevelDb(), dsp::kMeterFloorDbfs + 40);
    EXPECT_NEAR(presenter->Window().Meter().LevelDb(), radio->SignalDbm(), 3.0);
    // Two stations of their own levels (-30 and -36 dBFS).
    EXPECT_GT(presenter->Window().Meter().LevelDb(), subMeter->LevelDb() + 2);

    Choose("subReceiverEar", static_cast<int>(receiver::SubReceiverEar::MixedIn));
    collect();
    for (const std::vector<float>& side : {output.Left(), output.Right()}) {
        const quendal::testing::Spectrum both(side, kSettle, kLength, kOutputRate);
        EXPECT_GT(both.ToneDb(kSubToneHz) - both.ToneDb(1300), 30);
        EXPECT_GT(both.ToneDb(kMainToneHz) - both.ToneDb(1300), 30);
    }
    presenter->StopSource();
}

// The 16-bit samples of a WAV file's data chunk.
std::vector<float> WavSamples(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.readAll();
    const qsizetype data = bytes.indexOf("data");
    std::vector<float> samples;
    for (qsizetype i = data + 8; data >= 0 && i + 1 < bytes.size(); i += 2) {
        std::int16_t value = 0;
        std::memcpy(&value, bytes.constData() + i, 2);
        samples.push_back(static_cast<float>(value) / 32768.0F);
    }
    return samples;
}

// The audio recorder follows the sub-receiver when told: its tone in the
// file, the file named after its frequency and mode.
TEST_F(SubReceiverInTheBand, RecordsTheSubReceiversAudio) {
    ASSERT_NEAR(radio->DialHz(), kMainStationHz, 1.0);
    Type("subReceiverFrequency", QStringLiteral("6105"));
    Choose("subReceiverMode", static_cast<int>(receiver::Mode::AM));
    Choose("recorderFeed", static_cast<int>(receiver::AudioFeed::SubReceiver));
    ASSERT_EQ(radio->RecorderFeed(), receiver::AudioFeed::SubReceiver);

    presenter->Operating().SetAudioFolder(folder.path());
    ASSERT_TRUE(presenter->Operating().StartAudioRecording())
        << presenter->Window().Message().toStdString();
    const operating::AudioRecorder& recorder = radio->Pipeline().AudioRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.FramesWritten() >= 48000 + 32768; }, 60000));
    presenter->Operating().StopAudioRecording();

    const QString path = QString::fromStdString(recorder.Path().string());
    EXPECT_TRUE(path.contains(QStringLiteral("6105000Hz_AM"))) << path.toStdString();
    const std::vector<float> audio = WavSamples(path);
    ASSERT_GE(audio.size(), 48000u + 32768u);
    const quendal::testing::Spectrum heard(audio, 24000, 32768, kOutputRate);
    EXPECT_NEAR(heard.PeakHz(), kSubToneHz, 2);
    EXPECT_GT(heard.ToneDb(kSubToneHz) - heard.ToneDb(kMainToneHz), 30);

    // Back to the receiver's own audio.
    Choose("recorderFeed", static_cast<int>(receiver::AudioFeed::Receiver));
    EXPECT_EQ(radio->RecorderFeed(), receiver::AudioFeed::Receiver);
}

// Its frequency, mode, filter, volume, ear and feeds come back at the next
// start, in the receiver and in the view.
TEST_F(SubReceiverInTheBand, ComesBackAfterARestart) {
    ASSERT_TRUE(radio->TuneSubReceiver(6068000).Succeeded());
    const int width = radio->SetSubReceiverMode(receiver::Mode::USB, 2400);
    radio->SetSubReceiverVolumePercent(70);
    radio->SetSubReceiverEar(receiver::SubReceiverEar::OtherEar);
    radio->SetUdpAudioFeed(receiver::AudioFeed::SubReceiver);

    MakePresenter();
    ASSERT_TRUE(radio->SubReceiverOn());
    EXPECT_DOUBLE_EQ(radio->SubReceiverHz(), 6068000);
    EXPECT_EQ(radio->SubReceiverMode(), receiver::Mode::USB);
    EXPECT_EQ(radio->SubReceiverPassbandHz(), width);
    EXPECT_EQ(radio->SubReceiverVolumePercent(), 70);
    EXPECT_EQ(radio->SubReceiverEarChoice(), receiver::SubReceiverEar::OtherEar);
    EXPECT_EQ(radio->UdpAudioFeed(), receiver::AudioFeed::SubReceiver);
    EXPECT_EQ(radio->RecorderFeed(), receiver::AudioFeed::Receiver);
    EXPECT_EQ(radio->Pipeline().Channels().ChannelOf(radio->Pipeline().UdpAudioSink().get()),
              radio->Pipeline().Channels().Channels().back());
    EXPECT_TRUE(Find<QCheckBox>("subReceiverOn")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("subReceiverFrequency")->text(), QStringLiteral("6068.000"));
    EXPECT_EQ(presenter->Window().View().SubReceiverHz(), 6068000);

    // Switched off, it stays off.
    radio->SwitchSubReceiverOff();
    EXPECT_EQ(radio->UdpAudioFeed(), receiver::AudioFeed::Receiver);
    MakePresenter();
    EXPECT_FALSE(radio->SubReceiverOn());
    EXPECT_EQ(radio->SubReceiverVolumePercent(), 70);
}

}  // namespace
}  // namespace quendal::band::testing

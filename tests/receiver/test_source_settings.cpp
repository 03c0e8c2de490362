// SPDX-License-Identifier: GPL-3.0-or-later
// The source settings in the settings file: the capture format keeps the
// numbers it has always been stored as.

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "receiver/SourceSettings.hpp"

namespace quendal::receiver {
namespace {

// Pins how the capture format maps to the number under "band/format" in an INI settings file. The
// parameterized test writes a raw value and loads it through LoadSourceSettings; the round-trip
// test goes through SaveSourceSettings first, then checks the raw number left behind.
struct StoredFormatCase {
    // A QVariant, so that one case list can hold both integers and text such as "f32".
    QVariant stored;
    dsp::SampleFormat loaded;
};

class StoredFormat : public ::testing::TestWithParam<StoredFormatCase> {
protected:
    // Declared before file_, whose path comes from it; destruction runs in reverse, so the
    // settings are flushed while the folder still exists.
    QTemporaryDir folder_;
    QSettings file_{folder_.filePath(QStringLiteral("quendal-sdr.conf")), QSettings::IniFormat};
};

TEST_P(StoredFormat, ASettingsFileOfEarlierVersionsLoadsTheFormatItNamed) {
    ASSERT_TRUE(folder_.isValid());
    // Written by key rather than through SaveSourceSettings: a renumbering made in both save and
    // load would pass a round trip but fails here.
    file_.setValue(QStringLiteral("band/format"), GetParam().stored);
    EXPECT_EQ(LoadSourceSettings(file_).format, GetParam().loaded);
}

INSTANTIATE_TEST_SUITE_P(SourceSettings, StoredFormat,
                         ::testing::Values(StoredFormatCase{0, dsp::SampleFormat::Int16},
                                           StoredFormatCase{1, dsp::SampleFormat::Int24},
                                           StoredFormatCase{2, dsp::SampleFormat::Float32},
                                           // Not stored by earlier versions: the default.
                                           StoredFormatCase{-1, dsp::SampleFormat::Int16},
                                           StoredFormatCase{17, dsp::SampleFormat::Int16},
                                           StoredFormatCase{QStringLiteral("f32"),
                                                            dsp::SampleFormat::Int16}));

TEST(SourceSettings, EveryFormatReadsBackAsSaved) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QSettings file(folder.filePath(QStringLiteral("quendal-sdr.conf")), QSettings::IniFormat);
    // Float32 must stay last, because the check after the loop reads the value its save left.
    // Int32 has no case in the stored-number list above.
    for (const dsp::SampleFormat format : {dsp::SampleFormat::Int16, dsp::SampleFormat::Int24,
                                           dsp::SampleFormat::Int32, dsp::SampleFormat::Float32}) {
        SourceSettings saved;
        saved.format = format;
        SaveSourceSettings(file, saved);
        EXPECT_EQ(LoadSourceSettings(file).format, format);
    }
    // Float32 as earlier versions stored it, for them to read.
    EXPECT_EQ(file.value(QStringLiteral("band/format")).toInt(), 2);
}

}  // namespace
}  // namespace quendal::receiver

#pragma once

#include <QPoint>
#include <QSettings>
#include <QSize>
#include <QString>
#include <optional>

#include "receiver/SourceSettings.hpp"

namespace quendal::band {

// What the band window edits, kept in the program's settings file, never in
// the panel's init.txt: its own display settings, and the receiver's source
// (which the receiver keeps; the window shows and changes it).
struct BandSettings {
    bool open = false;
    QSize size{1200, 720};
    std::optional<QPoint> position;  // where the operator last had it; none: beside the panel
    // Whether the operator last had the side panel of controls shown; none: as the width allows.
    std::optional<bool> controlsShown;

    int averaging = 4;  // spectra averaged, 1 = none
    int floorDb = -120;
    int ceilingDb = -20;

    receiver::SourceSettings source;

    bool operator==(const BandSettings&) const = default;
};

// The window's own part; `source` is left at its defaults.
BandSettings LoadBandSettings(QSettings& settings);
void SaveBandSettings(QSettings& settings, const BandSettings& band);

}  // namespace quendal::band

/*
 * Moves the band window's display settings between a BandSettings and the "band" group of the
 * settings file. Loading mends values that cannot be used, so a damaged or missing entry ends as a
 * default.
 */
#include "band/BandSettings.hpp"

#include <algorithm>

namespace quendal::band {
namespace {

// The same upper bound as the window's averaging box, which runs from 1 to 50.
constexpr int kMaximumAveraging = 50;

}  // namespace

BandSettings LoadBandSettings(QSettings& settings) {
    const BandSettings defaults;
    BandSettings band;
    settings.beginGroup(QStringLiteral("band"));
    band.open = settings.value(QStringLiteral("open"), defaults.open).toBool();
    const QSize size = settings.value(QStringLiteral("size"), defaults.size).toSize();
    // A size of 0 by 0 counts as valid in Qt, so emptiness is tested too.
    band.size = size.isValid() && !size.isEmpty() ? size : defaults.size;
    if (const QVariant position = settings.value(QStringLiteral("position"));
        position.canConvert<QPoint>()) {
        band.position = position.toPoint();
    }
    if (const QVariant shown = settings.value(QStringLiteral("controls_shown")); shown.isValid()) {
        band.controlsShown = shown.toBool();
    }
    band.averaging =
        std::clamp(settings.value(QStringLiteral("averaging"), defaults.averaging).toInt(), 1,
                   kMaximumAveraging);
    band.floorDb = settings.value(QStringLiteral("floor_db"), defaults.floorDb).toInt();
    band.ceilingDb = settings.value(QStringLiteral("ceiling_db"), defaults.ceilingDb).toInt();
    // Both are replaced as a pair: a stored floor of -10 with a ceiling of -20 gives -120 and -20.
    if (band.ceilingDb <= band.floorDb) {
        band.floorDb = defaults.floorDb;
        band.ceilingDb = defaults.ceilingDb;
    }
    settings.endGroup();
    return band;
}

void SaveBandSettings(QSettings& settings, const BandSettings& band) {
    settings.beginGroup(QStringLiteral("band"));
    settings.setValue(QStringLiteral("open"), band.open);
    settings.setValue(QStringLiteral("size"), band.size);
    // An unset position is not written, so one stored earlier stays in the file.
    if (band.position) {
        settings.setValue(QStringLiteral("position"), *band.position);
    }
    if (band.controlsShown) {
        settings.setValue(QStringLiteral("controls_shown"), *band.controlsShown);
    }
    settings.setValue(QStringLiteral("averaging"), band.averaging);
    settings.setValue(QStringLiteral("floor_db"), band.floorDb);
    settings.setValue(QStringLiteral("ceiling_db"), band.ceilingDb);
    settings.endGroup();
}

}  // namespace quendal::band

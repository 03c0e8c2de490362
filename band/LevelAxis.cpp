// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/LevelAxis.hpp"

#include <cmath>

#include "band/FrequencyAxis.hpp"

namespace quendal::band {

double YAtDb(double db, double floorDb, double ceilingDb, int heightPixels) {
    // Not clamped: a level above the ceiling gives a negative y. From -120 to 0 dB on 240 pixels,
    // -30 dB lies at 60.
    return (ceilingDb - db) * heightPixels / (ceilingDb - floorDb);
}

std::vector<double> DbLabelLevels(double floorDb, double ceilingDb, int heightPixels,
                                  int labelHeightPixels) {
    std::vector<double> levels;
    const double range = ceilingDb - floorDb;
    // The negated test also turns away a range that is NaN.
    if (!(range > 0.0) || heightPixels < labelHeightPixels || labelHeightPixels <= 0) {
        return levels;
    }
    const double pixelsPerDb = heightPixels / range;
    // At 2 pixels per dB, a 12 pixel label wants 18 pixels, or 9 dB, so the step is 10.
    const double step = RoundStepAtLeast(1.5 * labelHeightPixels / pixelsPerDb, 1.0);
    for (double db = std::floor(ceilingDb / step) * step; db >= floorDb; db -= step) {
        const double y = YAtDb(db, floorDb, ceilingDb, heightPixels);
        // In that example the label at 0 dB would stick out of the top and is skipped; -10 dB, at
        // y 20, is the first kept.
        if (y - labelHeightPixels >= 0.0 && y <= heightPixels) {
            levels.push_back(db);
        }
    }
    return levels;
}

}  // namespace quendal::band

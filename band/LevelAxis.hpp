// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

// Pure geometry of the spectrum's dB scale, free of Qt so it is tested alone.
namespace quendal::band {

// Where `db` lies on a plot `heightPixels` tall showing `floorDb` at its
// bottom and `ceilingDb` at its top, in pixels from the top.
double YAtDb(double db, double floorDb, double ceilingDb, int heightPixels);

// The levels to label on that plot, from the top down: multiples of the
// finest step of 1, 2 or 5 times a power of ten dB that keeps successive
// lines at least one and a half label heights apart, and of those the ones
// whose label (`labelHeightPixels` tall, its bottom on its line) lies whole
// inside the plot. Empty when not even one label fits.
std::vector<double> DbLabelLevels(double floorDb, double ceilingDb, int heightPixels,
                                  int labelHeightPixels);

}  // namespace quendal::band

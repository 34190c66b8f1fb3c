// Scores of a tempo and beat tracker against exact truth, as beat-tracking
// evaluations report them.
#pragma once

#include <vector>

namespace beatscore {

// Tempo within 4 % of the truth.
bool acc1(double estimate, double truth);
// Within 4 % of the truth or of its double, triple, half or third.
bool acc2(double estimate, double truth);

// F-measure of detected beats against true ones (seconds, ascending): a
// detection counts when it lies within ±tolerance of a true beat not matched
// yet. Both empty: 1.
double fMeasure(const std::vector<double> &detected, const std::vector<double> &truth, double tolerance = 0.070);

}  // namespace beatscore

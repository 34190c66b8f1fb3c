/*
 * Grades a tracker's tempo and beats against known values, with both tempo scores sharing one
 * tolerance test.
 */
#include "beat_scores.hpp"

#include <cmath>

namespace beatscore {

bool acc1(double estimate, double truth) { return truth > 0 && std::fabs(estimate - truth) <= 0.04 * truth; }

bool acc2(double estimate, double truth) {
  // The tolerance scales with the factor: for a truth of 120, an estimate of 61 passes at 0.5,
  // being within 2.4 of 60.
  for (double factor : {1.0, 2.0, 3.0, 0.5, 1.0 / 3.0}) {
    if (acc1(estimate, truth * factor)) return true;
  }
  return false;
}

double fMeasure(const std::vector<double> &detected, const std::vector<double> &truth, double tolerance) {
  if (detected.empty() && truth.empty()) return 1;
  if (detected.empty() || truth.empty()) return 0;
  // Both lists ascend: one pass pairs each detection with the earliest
  // unmatched true beat in reach.
  size_t matched = 0, t = 0;
  for (double d : detected) {
    while (t < truth.size() && truth[t] < d - tolerance) ++t;
    if (t < truth.size() && std::fabs(truth[t] - d) <= tolerance) {
      ++matched;
      // Moving on uses up this beat, so a second detection nearby lowers precision.
      ++t;
    }
  }
  const double precision = static_cast<double>(matched) / detected.size();
  const double recall = static_cast<double>(matched) / truth.size();
  // Without matches both terms are 0, and the check avoids 0/0.
  return precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0;
}

}  // namespace beatscore

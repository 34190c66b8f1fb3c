#include "deck/tempo/peak_finder.hpp"

#include <cmath>

namespace {

constexpr int kMaxClimb = 5;             // uphill steps that mean the next hump has started
constexpr float kMinLevel = 1e-6f;       // below it the correlation is empty
// A beat period of T correlates as well at 2T, 3T, ...: the highest value may
// sit on a multiple. A hump at an integer fraction of the peak's lag that
// reaches this share of the peak is taken as the beat instead.
constexpr float kHarmonicShare = 0.8f;
constexpr int kHarmonicReach = 2;  // lags either side of peak / n searched for that hump
constexpr float kMinPeakToGround = 1.3f;
constexpr float kCutPeakShare = 0.7f;   // the cut lies at 70 % from ground to peak
constexpr float kCutGroundShare = 0.3f;

}  // namespace

int PeakFinder::findGround(const float *data, int peakpos, int direction) const {
  int climbCount = 0;
  float refValue = data[peakpos];
  int lowPos = peakpos;
  int pos = peakpos;
  while (inRange(pos + direction)) {
    const int prevPos = pos;
    pos += direction;
    if (data[pos] - data[prevPos] <= 0) {
      if (climbCount > 0) --climbCount;
      if (data[pos] < refValue) {
        lowPos = pos;
        refValue = data[pos];
      }
    } else {
      ++climbCount;
      if (climbCount > kMaxClimb) break;
    }
  }
  return lowPos;
}

int PeakFinder::findCrossingLevel(const float *data, float level, int peakpos, int direction) const {
  int pos = peakpos;
  // The neighbour must be inside the range too: the range may end at the end
  // of data.
  while (inRange(pos) && inRange(pos + direction)) {
    if (data[pos + direction] < level) return pos;
    pos += direction;
  }
  return -1;
}

double PeakFinder::calcMassCenter(const float *data, int firstPos, int lastPos) const {
  double sum = 0.0;
  double weightSum = 0.0;
  for (int i = firstPos; i <= lastPos; ++i) {
    sum += static_cast<double>(i) * data[i];
    weightSum += data[i];
  }
  if (!(weightSum > 0.0)) return 0.0;
  return sum / weightSum;
}

int PeakFinder::findBasePeriod(const float *data, int peakpos) const {
  // Shortest period first: a peak at 3T also has a hump at T, not only 1.5T.
  for (int divisor = peakpos / minPos; divisor >= 2; --divisor) {
    const int centre = static_cast<int>(std::lround(static_cast<double>(peakpos) / divisor));
    int best = -1;
    for (int pos = centre - kHarmonicReach; pos <= centre + kHarmonicReach; ++pos) {
      if (inRange(pos) && (best < 0 || data[pos] > data[best])) best = pos;
    }
    if (best >= 0 && data[best] >= kHarmonicShare * data[peakpos]) return best;
  }
  return peakpos;
}

double PeakFinder::detectPeak(const float *data, int aMinPos, int aMaxPos) {
  minPos = aMinPos;
  maxPos = aMaxPos;
  if (data == nullptr || aMinPos < 0 || aMaxPos <= aMinPos) return 0.0;

  int peakPos = minPos;
  for (int i = minPos + 1; i < maxPos; ++i) {
    if (data[i] > data[peakPos]) peakPos = i;  // strict: the first of equal values wins
  }
  if (!(data[peakPos] >= kMinLevel)) return 0.0;  // nothing measured yet
  if (minPos > 0) peakPos = findBasePeriod(data, peakPos);
  const float peak = data[peakPos];

  const int groundBelow = findGround(data, peakPos, -1);
  const int groundAbove = findGround(data, peakPos, +1);
  const float groundLevel = data[groundBelow] > data[groundAbove] ? data[groundBelow] : data[groundAbove];
  // A hump standing on an empty floor (ground 0) is the clearest peak there
  // is; only a hump too low above its ground is refused.
  if (peak < kMinPeakToGround * groundLevel) return 0.0;

  const float cutLevel = kCutPeakShare * peak + kCutGroundShare * groundLevel;
  const int crossBelow = findCrossingLevel(data, cutLevel, peakPos, -1);
  const int crossAbove = findCrossingLevel(data, cutLevel, peakPos, +1);
  if (crossBelow < 0 || crossAbove < 0) return 0.0;
  return calcMassCenter(data, crossBelow, crossAbove);
}

// PeakFinder: finds the beat period in the tempo detector's autocorrelation
// as the mass centre of its highest well-formed hump.
//
// Threads: any; no allocation, no locks (the tempo detector calls it on the
// mixer thread).
#pragma once

class PeakFinder {
 public:
  PeakFinder() = default;

  // Fractional position of the beat period's peak within [aMinPos, aMaxPos)
  // of data, or 0 when there is no clear peak. The highest value is the peak,
  // unless a hump at an integer fraction of its lag (1/2, 1/3, ...) reaches
  // 80 % of it: then that shorter period is the peak, since a beat correlates
  // as well at its multiples. The peak must rise at least 1.3 times above the
  // higher of its two grounds (an empty floor counts as clear), and the 70 %
  // level between peak and ground must be crossed on both sides inside the
  // range; the result is the mass centre between the crossings. data must
  // hold at least aMaxPos values.
  double detectPeak(const float *data, int aMinPos, int aMaxPos);

  // Walks from peakpos in direction (-1 or +1) while inside the range and
  // returns the position of the lowest value met; more than 5 uphill steps
  // (net of the downhill or level ones) end the walk.
  int findGround(const float *data, int peakpos, int direction) const;

  // Walks from peakpos in direction while inside the range and returns the
  // last position whose next neighbour (also inside the range) lies below
  // level; -1 when there is none.
  int findCrossingLevel(const float *data, float level, int peakpos, int direction) const;

 private:
  // The shortest beat period whose hump explains the peak at peakpos as one
  // of its multiples; peakpos itself when there is none.
  int findBasePeriod(const float *data, int peakpos) const;
  double calcMassCenter(const float *data, int firstPos, int lastPos) const;
  bool inRange(int pos) const { return pos >= minPos && pos < maxPos; }

  int minPos = 0;
  int maxPos = 0;
};

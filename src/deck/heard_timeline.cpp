/*
 * Keeps a ring of points, each pairing an output frame with a song time and a rate. at() searches
 * from the newest point back to the first one at or before the frame asked for, which relies on
 * add() keeping the frames in order.
 */
#include "deck/heard_timeline.hpp"

#include <cmath>

namespace deck {

void HeardTimeline::reset(double songMs) {
  count_ = 0;
  next_ = 0;
  add(0, songMs, 0.0, true);
}

void HeardTimeline::add(uint64_t outFrame, double songMs, double msPerFrame, bool jump) {
  if (jump) {
    while (count_ > 0 && fromNewest(0).outFrame >= outFrame) {
      next_ = (next_ + kPoints - 1) % kPoints;
      --count_;
    }
  } else if (count_ > 0) {
    const Point &last = fromNewest(0);
    if (outFrame < last.outFrame) return;  // the clock never goes back; a stale reading
    if (outFrame - last.outFrame < kSpacingFrames && msPerFrame == last.msPerFrame) return;
  }
  points_[next_] = {outFrame, songMs, msPerFrame, jump};
  next_ = (next_ + 1) % kPoints;
  if (count_ < kPoints) ++count_;
}

double HeardTimeline::at(uint64_t outFrame, const Loop &loop) const {
  if (count_ == 0) return 0.0;
  const double length = loop.end - loop.start;
  const bool looping = loop.on && length > 0;
  for (size_t k = 0; k < count_; ++k) {
    const Point &p = fromNewest(k);
    if (p.outFrame > outFrame) continue;
    const double frames = static_cast<double>(outFrame - p.outFrame);
    double ms = p.songMs + frames * p.msPerFrame;
    if (k > 0 && !fromNewest(k - 1).jump) {
      const Point &q = fromNewest(k - 1);
      double to = q.songMs;
      // A wrap between the two: the line runs on through the loop's end.
      if (looping && p.msPerFrame > 0 && to < p.songMs && p.songMs < loop.end) to += length;
      // The divisor cannot be zero: the search has already passed q, so q lies after outFrame and
      // p does not.
      ms = p.songMs + (to - p.songMs) * frames / static_cast<double>(q.outFrame - p.outFrame);
    }
    // With a loop of 1000 to 2000 ms, p at 1990 and q at 1010, q counts as 2010; halfway gives
    // 2000, which wraps to 1000.
    if (looping && p.songMs < loop.end && ms >= loop.end) ms = loop.start + std::fmod(ms - loop.end, length);
    return ms;
  }
  return fromNewest(count_ - 1).songMs;
}

}  // namespace deck

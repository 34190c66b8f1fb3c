// HeardTimeline: where in the song the audio is that the card plays now.
//
// The deck's estimate follows the mixer, which runs ahead of the card by
// the output's queue (a buffer of blocks: 174 ms at the default sizes). A
// display that follows the sound wants the song time of what is heard:
// the estimate as it stood when the mixer took the audio the card plays
// now. The timeline keeps the estimate's recent course, as points on the
// output's clock (frames handed to the device) from which it moved on at
// a known rate (0 while paused), and answers for any output frame,
// including across a cue jump, a loop wrap or a pause still in the queue.
//
// Threads: control threads, under the deck's "position" lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace deck {

class HeardTimeline {
 public:
  struct Loop {
    bool on = false;
    double start = 0, end = 0;  // song ms
  };

  // Forgets the course: from now on the song is at `songMs`, still (a
  // paused deck moved; nothing of the old place is queued).
  void reset(double songMs);
  // At output frame `outFrame` the mixer takes song time `songMs`, moving
  // on by `msPerFrame` per output frame. Points closer together than
  // kSpacingFrames at the same rate are skipped. A `jump` (the mixer cut
  // over to a new place there) replaces whatever the course said from
  // `outFrame` on.
  void add(uint64_t outFrame, double songMs, double msPerFrame, bool jump);
  // The song time the mixer took at output frame `outFrame`: between two
  // points on the straight line joining them (a start after a seek or a
  // pause is seen by the next poll, not by the rate), after the newest or
  // before a jump at the point's rate; wrapped into `loop` as the deck's
  // estimate wraps; the oldest point's time before it.
  double at(uint64_t outFrame, const Loop &loop) const;
  bool empty() const { return count_ == 0; }

 private:
  struct Point {
    uint64_t outFrame;
    double songMs;
    double msPerFrame;
    bool jump;
  };
  // 256 points at least 128 frames apart span 0.74 s at 44.1 kHz, more
  // than any output queue.
  static constexpr size_t kPoints = 256;
  static constexpr uint64_t kSpacingFrames = 128;
  const Point &fromNewest(size_t k) const { return points_[(next_ + kPoints - 1 - k) % kPoints]; }

  std::array<Point, kPoints> points_{};
  size_t next_ = 0;   // where the next point goes
  size_t count_ = 0;  // points held, newest at next_ - 1
};

}  // namespace deck

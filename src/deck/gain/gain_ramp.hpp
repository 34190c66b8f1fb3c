// A gain stage that glides to each new gain instead of stepping to it: a
// step of a sustained tone's gain is a click as loud as the step.
//
// Threads: one audio thread owns an instance (the mixer thread of the unit
// it serves); nothing here allocates or locks.
#pragma once

#include <cstddef>

namespace deck {

class GainRamp {
 public:
  // About 11 ms at 44.1 kHz: a full-scale change of a -6 dBFS bass tone
  // then steps less than the tone itself does from one sample to the next.
  static constexpr int kRampFrames = 512;

  explicit GainRamp(float initial = 1.0f) : current_(initial), target_(initial) {}

  // Scales `frames` frames of `channels` interleaved samples from `in` to
  // `out` (which may alias), moving linearly from the gain reached so far to
  // `target` over kRampFrames frames from the block in which it changed.
  void apply(const float *in, float *out, size_t frames, size_t channels, float target);

  // Where the ramp stands (the gain of the last frame scaled).
  float current() const { return current_; }

 private:
  float current_;
  float target_;
  float step_ = 0.0f;
  int left_ = 0;  // frames still ramping
};

}  // namespace deck

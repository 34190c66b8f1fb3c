// FMOD_DSP_TYPE_FLANGE: 0 dry mix (0..1, default 0.45), 1 wet mix (0..1,
// default 0.55), 2 depth (0.01..1, default 1), 3 rate (Hz, 0..20, default 0.1).
//
// Design: a feed-forward flanger. The wet signal is the input delayed by a
// time that a sine LFO sweeps between 0 and depth x 10 ms (raised-cosine
// sweep, so it starts at no delay); the delay line is read with linear
// interpolation. No feedback, so it can never run away. One LFO for all
// channels keeps the stereo image steady.
#pragma once

#include <vector>

#include "builtin_unit.hpp"

namespace soundlib {

class FlangeUnit final : public BuiltinUnit {
 public:
  FlangeUnit();
  int numParameters() const override { return 4; }
  bool setParameter(int index, float value) override;
  bool parameter(int index, float *value) const override;
  void process(const float *in, float *out, size_t frames, int channels, int rate) override;

 private:
  static constexpr double kMaxSweepSeconds = 0.010;
  static constexpr size_t kDelayFrames = 4096;  // > 10 ms at 192 kHz, a power of two

  float dry_ = 0.45f, wet_ = 0.55f, depth_ = 1.0f, rate_ = 0.1f;
  double phase_ = 0.0;  // LFO phase, 0..1
  size_t writeIndex_ = 0;
  std::vector<float> delay_;  // kDelayFrames x kMaxUnitChannels
};

}  // namespace soundlib

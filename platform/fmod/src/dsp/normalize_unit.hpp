// FMOD_DSP_TYPE_NORMALIZE: 0 fade time (ms, 0..20000, default 5000),
// 1 threshold (0..1, default 0.1), 2 maximum amplification (1..100000,
// default 20).
//
// Design: a peak follower with instant attack and an exponential release
// whose time constant is the fade time; the gain is 1 / max(peak, threshold),
// at most the maximum amplification. Because the peak never lies below the
// current sample, the output never exceeds full scale; after a loud passage
// the gain comes back up over the fade time; a signal below the threshold
// is raised by at most 1 / threshold, so noise floors are not pumped up.
#pragma once

#include "builtin_unit.hpp"

namespace soundlib {

class NormalizeUnit final : public BuiltinUnit {
 public:
  int numParameters() const override { return 3; }
  bool setParameter(int index, float value) override;
  bool parameter(int index, float *value) const override;
  void process(const float *in, float *out, size_t frames, int channels, int rate) override;

 private:
  float fadeMs_ = 5000.0f, threshold_ = 0.1f, maxAmp_ = 20.0f;
  double peak_ = 0.0;
};

}  // namespace soundlib

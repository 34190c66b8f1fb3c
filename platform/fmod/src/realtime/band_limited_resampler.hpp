// Band-limited resampling at any ratio: a Kaiser-windowed sinc whose
// cutoff follows the lower of the source's and the device's Nyquist
// frequency, so that neither aliases (a source faster than the device) nor
// images (a slower one) reach the pass band.
//
// Threads: the kernel's table is computed once, by the first caller of
// instance() (a mixer's constructor, on a control thread); resample() only
// reads it and allocates nothing, for the mixer thread.
#pragma once

#include <cstddef>
#include <vector>

namespace soundlib {

class BandLimitedResampler {
 public:
  // Zero crossings of the sinc each side of the read point, at a step of
  // one source frame per output frame or less: with the window below the
  // transition runs from 0.82 to 1.18 times the Nyquist frequency, aliases
  // and images beyond it below -100 dB (measured: -95 dB and less, the
  // rest being the 16-bit source's own distortion).
  static constexpr int kHalfTaps = 20;
  static constexpr double kKaiserBeta = 10.0;
  // Table entries per zero crossing, interpolated linearly: the error of
  // the interpolation stays below the stop band.
  static constexpr int kPhases = 256;
  // A step above one widens the filter by the step, to cut at the device's
  // Nyquist frequency. Above this step (fast scratching) the filter stops
  // widening, and cost per frame stays bounded where a little aliasing is
  // not heard as such.
  static constexpr int kMaxScale = 4;
  // Source frames each side of the read point the widest filter reads.
  static constexpr size_t kReach = static_cast<size_t>(kHalfTaps * kMaxScale);

  static const BandLimitedResampler &instance();

  // Writes `frames` frames of `channels` samples to `out`, read from `in`
  // at source positions first, first + step, ... (in frames of `in`). `in`
  // must hold the frames from floor(first) - kReach to
  // floor(last position) + kReach.
  void resample(const float *in, size_t channels, double first, double step, float *out, size_t frames) const;

 private:
  BandLimitedResampler();
  template <size_t Channels>
  void resampleFixed(const float *in, double first, double step, float *out, size_t frames) const;
  void resampleAny(const float *in, size_t channels, double first, double step, float *out, size_t frames) const;

  // Pairs: the kernel at u = i / kPhases zero crossings from its centre,
  // and the difference to the next entry.
  std::vector<float> entries_;
};

}  // namespace soundlib

#include "band_limited_resampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace soundlib {

namespace {
// Modified Bessel function of the first kind, order zero (its series
// converges quickly for the window's arguments).
double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  const double q = x * x / 4.0;
  for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
    term *= q / (static_cast<double>(k) * static_cast<double>(k));
    sum += term;
  }
  return sum;
}

// Table entries: the kernel's reach, plus one zero crossing of zeros so
// that the widest filter's outermost taps read zeros instead of testing.
constexpr size_t kEntries = static_cast<size_t>((BandLimitedResampler::kHalfTaps + 1) * BandLimitedResampler::kPhases) + 2;
}  // namespace

const BandLimitedResampler &BandLimitedResampler::instance() {
  static const BandLimitedResampler kernel;
  return kernel;
}

BandLimitedResampler::BandLimitedResampler() : entries_(2 * kEntries, 0.0f) {
  const double i0Beta = besselI0(kKaiserBeta);
  std::vector<double> h(kEntries, 0.0);
  const size_t reach = static_cast<size_t>(kHalfTaps * kPhases);
  for (size_t i = 0; i <= reach; ++i) {
    const double u = static_cast<double>(i) / kPhases;
    const double sinc = i == 0 ? 1.0 : std::sin(M_PI * u) / (M_PI * u);
    const double r = u / kHalfTaps;
    const double window = besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
    h[i] = sinc * window;
  }
  for (size_t i = 0; i + 1 < kEntries; ++i) {
    entries_[2 * i] = static_cast<float>(h[i]);
    entries_[2 * i + 1] = static_cast<float>(h[i + 1] - h[i]);
  }
}

void BandLimitedResampler::resample(const float *in, size_t channels, double first, double step, float *out,
                                    size_t frames) const {
  switch (channels) {
    case 1: resampleFixed<1>(in, first, step, out, frames); break;
    case 2: resampleFixed<2>(in, first, step, out, frames); break;
    default: resampleAny(in, channels, first, step, out, frames); break;
  }
}

// Each output frame sums the source frames within the kernel's reach, each
// weighted by the kernel at its distance from the read point, counted in
// zero crossings: source frames at a step of one or less, output frames
// (source frames divided by the step) above it, where the filter widens
// and its gain falls by the step to keep unity gain. Distances walk out
// from the read point on each side in 32.32 fixed point, table entries
// plus a fraction, exact enough that the walk's rounding stays far below
// the stop band.
namespace {
// The walk at one step: the source frames the kernel reaches on each side,
// the factor from a distance in frames to one in table entries (32.32),
// the distance between neighbouring frames, and the gain that keeps unity.
struct Walk {
  size_t reach;
  double toFixed;
  uint64_t increment;
  float gain;
};

inline Walk walkAt(double step) {
  const double scale = std::clamp(step, 1.0, static_cast<double>(BandLimitedResampler::kMaxScale));
  const double toFixed = BandLimitedResampler::kPhases / scale * 0x1p32;
  return {static_cast<size_t>(std::ceil(BandLimitedResampler::kHalfTaps * scale)), toFixed,
          static_cast<uint64_t>(std::llround(toFixed)), static_cast<float>(1.0 / scale)};
}

// Output frame `i`'s read point: the source frame at or before it, and the
// fraction of a frame it lies past that one.
struct ReadPoint {
  ptrdiff_t frame;
  double frac;
};

inline ReadPoint readPoint(double first, size_t i, double step) {
  const double pos = first + static_cast<double>(i) * step;
  const double base = std::floor(pos);
  return {static_cast<ptrdiff_t>(base), pos - base};
}

inline float kernelAt(const float *entries, uint64_t distance) {
  const size_t idx = static_cast<size_t>(distance >> 32);
  const float fraction = static_cast<float>(static_cast<uint32_t>(distance)) * 0x1p-32f;
  const float *e = entries + 2 * idx;
  return e[0] + fraction * e[1];
}

// Adds the source frames within reach of read point `x` (`frac` of a frame
// past it), each weighted by the kernel, to acc[0..channels): the read
// point's frame and those before it, then those after it. `Count` is a
// compile-time constant for the common channel counts, so their loops are
// unrolled.
template <typename Count>
inline void gather(const float *entries, const Walk &walk, const float *x, double frac, Count channels, float *acc) {
  uint64_t d = static_cast<uint64_t>(std::llround(frac * walk.toFixed));
  for (size_t m = 0; m < walk.reach; ++m, d += walk.increment) {
    const float w = kernelAt(entries, d);
    const float *f = x - m * channels;
    for (size_t c = 0; c < channels; ++c) acc[c] += w * f[c];
  }
  d = static_cast<uint64_t>(std::llround((1.0 - frac) * walk.toFixed));
  for (size_t m = 1; m <= walk.reach; ++m, d += walk.increment) {
    const float w = kernelAt(entries, d);
    const float *f = x + m * channels;
    for (size_t c = 0; c < channels; ++c) acc[c] += w * f[c];
  }
}
}  // namespace

template <size_t Channels>
void BandLimitedResampler::resampleFixed(const float *in, double first, double step, float *out,
                                         size_t frames) const {
  const Walk walk = walkAt(step);
  const float *entries = entries_.data();
  for (size_t i = 0; i < frames; ++i) {
    const ReadPoint at = readPoint(first, i, step);
    const float *x = in + at.frame * static_cast<ptrdiff_t>(Channels);
    float acc[Channels] = {};
    gather(entries, walk, x, at.frac, std::integral_constant<size_t, Channels>{}, acc);
    for (size_t c = 0; c < Channels; ++c) out[i * Channels + c] = acc[c] * walk.gain;
  }
}

void BandLimitedResampler::resampleAny(const float *in, size_t channels, double first, double step, float *out,
                                       size_t frames) const {
  const Walk walk = walkAt(step);
  const float *entries = entries_.data();
  for (size_t i = 0; i < frames; ++i) {
    const ReadPoint at = readPoint(first, i, step);
    const float *x = in + at.frame * static_cast<ptrdiff_t>(channels);
    float *o = out + i * channels;
    std::fill(o, o + channels, 0.0f);
    gather(entries, walk, x, at.frac, channels, o);
    for (size_t c = 0; c < channels; ++c) o[c] *= walk.gain;
  }
}

}  // namespace soundlib

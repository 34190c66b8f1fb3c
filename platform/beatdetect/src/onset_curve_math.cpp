/*
 * Turns raw per-frame strengths into curves that can be compared, and measures them: peaks, values
 * between frames, self-similarity at a lag, smoothing and rank. The functions keep no state and
 * leave their input curves unchanged. Positions, lags, radii and sigma are all in curve frames, so
 * callers convert from seconds or BPM first. Emphasis takes its scale from the percentile helper.
 */
#include "onset_curve_math.hpp"

#include <algorithm>
#include <cmath>

namespace vtbd {

std::vector<double> emphasiseOnsets(const std::vector<double> &curve, double framesPerSecond) {
  const size_t n = curve.size();
  std::vector<double> out(n, 0.0);
  if (n == 0) return out;
  const size_t half = std::max<size_t>(1, static_cast<size_t>(framesPerSecond / 2));
  // Running sum over [i - half, i + half].
  double sum = 0;
  // The window is [lo, hi); both ends only move forward, so the cost stays linear. At the song's
  // ends it shrinks but still holds frame i, so the divisor below is at least 1.
  size_t lo = 0, hi = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t wantHi = std::min(n, i + half + 1);
    while (hi < wantHi) sum += curve[hi++];
    const size_t wantLo = i > half ? i - half : 0;
    while (lo < wantLo) sum -= curve[lo++];
    const double mean = sum / static_cast<double>(hi - lo);
    out[i] = std::max(0.0, curve[i] - mean);
  }
  const double scale = percentile(out, 0.95);
  // A curve with onsets in fewer than about 5 % of its frames has a 95th percentile of 0 and stays
  // unscaled.
  if (scale > 0) {
    for (double &v : out) v /= scale;
  }
  return out;
}

double sampleAt(const std::vector<double> &curve, double position) {
  if (position < 0) return 0;
  const size_t i = static_cast<size_t>(position);
  if (i + 1 >= curve.size()) return i < curve.size() ? curve[i] : 0;
  const double f = position - static_cast<double>(i);
  return curve[i] * (1 - f) + curve[i + 1] * f;
}

double peakNear(const std::vector<double> &curve, double position, double radius, double *where) {
  const long n = static_cast<long>(curve.size());
  long from = static_cast<long>(std::ceil(position - radius));
  long to = static_cast<long>(std::floor(position + radius));
  from = std::max(0L, from);
  to = std::min(n - 1, to);
  // Starting at 0 means that without a positive value in reach the result is 0 and `where` gets
  // the position itself. Equal peaks keep the earliest.
  double best = 0;
  double bestAt = position;
  for (long i = from; i <= to; ++i) {
    if (curve[i] > best) {
      best = curve[i];
      bestAt = static_cast<double>(i);
    }
  }
  if (where) *where = bestAt;
  return best;
}

std::vector<double> autocorrelation(const std::vector<double> &curve, int maxLag) {
  const size_t n = curve.size();
  std::vector<double> r(static_cast<size_t>(maxLag) + 1, 0.0);
  // Lags at or past the curve's length stay 0, so the result has maxLag + 1 entries even for a
  // short curve.
  for (int lag = 0; lag <= maxLag && static_cast<size_t>(lag) < n; ++lag) {
    double sum = 0;
    const size_t count = n - lag;
    const double *a = curve.data();
    const double *b = curve.data() + lag;
    for (size_t i = 0; i < count; ++i) sum += a[i] * b[i];
    r[lag] = sum / static_cast<double>(count);
  }
  return r;
}

std::vector<double> gaussianSmooth(const std::vector<double> &curve, double sigma) {
  const long reach = std::max(1L, static_cast<long>(std::ceil(3 * sigma)));
  std::vector<double> kernel(static_cast<size_t>(2 * reach + 1));
  double total = 0;
  for (long k = -reach; k <= reach; ++k) {
    kernel[static_cast<size_t>(k + reach)] = std::exp(-0.5 * (k / sigma) * (k / sigma));
    total += kernel[static_cast<size_t>(k + reach)];
  }
  for (double &w : kernel) w /= total;
  const long n = static_cast<long>(curve.size());
  std::vector<double> out(curve.size(), 0.0);
  for (long i = 0; i < n; ++i) {
    double sum = 0;
    // The kernel is cut at the curve's ends without rescaling, so values there come out lower.
    for (long k = std::max(-reach, -i); k <= reach && i + k < n; ++k) sum += kernel[static_cast<size_t>(k + reach)] * curve[i + k];
    out[static_cast<size_t>(i)] = sum;
  }
  return out;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  // The rank rounds down: for 10 values, 0.95 gives index 8, the second largest.
  const size_t k = std::min(values.size() - 1, static_cast<size_t>(fraction * (values.size() - 1)));
  std::nth_element(values.begin(), values.begin() + k, values.end());
  return values[k];
}

}  // namespace vtbd

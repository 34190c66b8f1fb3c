/*
 * Scales each frame by one gain derived from its loudest channel, so the balance between channels
 * is kept. The setters clamp and store the settings, process() turns them into per-frame factors
 * at the start of a block, and the tracked peak carries over to the next.
 */
#include "normalize_unit.hpp"

#include <algorithm>
#include <cmath>

namespace soundlib {
namespace {
float clampTo(float v, float lo, float hi) { return std::isnan(v) ? lo : std::min(hi, std::max(lo, v)); }
}  // namespace

bool NormalizeUnit::setParameter(int index, float value) {
  switch (index) {
    case 0: fadeMs_ = clampTo(value, 0.0f, 20000.0f); return true;
    case 1: threshold_ = clampTo(value, 0.0f, 1.0f); return true;
    case 2: maxAmp_ = clampTo(value, 1.0f, 100000.0f); return true;
    default: return false;
  }
}

bool NormalizeUnit::parameter(int index, float *value) const {
  switch (index) {
    case 0: *value = fadeMs_; return true;
    case 1: *value = threshold_; return true;
    case 2: *value = maxAmp_; return true;
    default: return false;
  }
}

// Runs on the mixer thread.
void NormalizeUnit::process(const float *in, float *out, size_t frames, int channels, int rate) {
  const size_t stride = static_cast<size_t>(channels);
  // At least 1 ms, so that a fade time of 0 follows the signal's envelope
  // instead of dividing every sample by itself.
  const double tau = std::max(1.0, static_cast<double>(fadeMs_)) * 0.001 * rate;
  // A 5000 ms fade at 48 kHz gives tau 240000, so the peak falls to about 37% in five seconds.
  const double release = std::exp(-1.0 / tau);
  // Prevents division by zero; at threshold 0, silence would ask for a gain of 1000000, so the
  // maximum amplification decides.
  const double floorLevel = std::max(static_cast<double>(threshold_), 1e-6);
  for (size_t i = 0; i < frames; ++i) {
    double level = 0.0;
    for (size_t c = 0; c < stride; ++c) level = std::max(level, static_cast<double>(std::fabs(in[i * stride + c])));
    peak_ = std::max(level, peak_ * release);
    const double gain = std::min(static_cast<double>(maxAmp_), 1.0 / std::max(peak_, floorLevel));
    for (size_t c = 0; c < stride; ++c) out[i * stride + c] = static_cast<float>(in[i * stride + c] * gain);
  }
}

}  // namespace soundlib

/*
 * Mixes each input sample with a copy read from a circular delay line at a distance that a cosine
 * sweep varies. The setters store clamped values, and process() derives the sweep width and phase
 * step from them once per block. Write position, phase and delayed samples live in the object, so
 * consecutive blocks join up.
 */
#include "flange_unit.hpp"

#include <algorithm>
#include <cmath>

namespace soundlib {
namespace {
float clampTo(float v, float lo, float hi) { return std::isnan(v) ? lo : std::min(hi, std::max(lo, v)); }
}  // namespace

// One slot per channel for every frame, interleaved and zeroed, so reads before the line has
// filled give silence.
FlangeUnit::FlangeUnit() : delay_(kDelayFrames * kMaxUnitChannels, 0.0f) {}

bool FlangeUnit::setParameter(int index, float value) {
  switch (index) {
    case 0: dry_ = clampTo(value, 0.0f, 1.0f); return true;
    case 1: wet_ = clampTo(value, 0.0f, 1.0f); return true;
    case 2: depth_ = clampTo(value, 0.01f, 1.0f); return true;
    case 3: rate_ = clampTo(value, 0.0f, 20.0f); return true;
    default: return false;
  }
}

bool FlangeUnit::parameter(int index, float *value) const {
  switch (index) {
    case 0: *value = dry_; return true;
    case 1: *value = wet_; return true;
    case 2: *value = depth_; return true;
    case 3: *value = rate_; return true;
    default: return false;
  }
}

// Runs on the mixer thread.
void FlangeUnit::process(const float *in, float *out, size_t frames, int channels, int rate) {
  const size_t stride = static_cast<size_t>(channels);
  const size_t ch = std::min(stride, static_cast<size_t>(kMaxUnitChannels));
  // At 48 kHz and depth 1 this is 480 frames; the cap keeps both interpolation points inside the
  // ring.
  const double sweepFrames = std::min(depth_ * kMaxSweepSeconds * rate, static_cast<double>(kDelayFrames - 2));
  const double phaseStep = static_cast<double>(rate_) / rate;
  // The LFO turns by a fixed angle per frame: a rotation instead of a cosine
  // per frame, restarted from the exact phase at every block.
  double lfoCos = std::cos(2.0 * M_PI * phase_), lfoSin = std::sin(2.0 * M_PI * phase_);
  const double stepCos = std::cos(2.0 * M_PI * phaseStep), stepSin = std::sin(2.0 * M_PI * phaseStep);
  for (size_t i = 0; i < frames; ++i) {
    const double delay = sweepFrames * 0.5 * (1.0 - lfoCos);
    const double nextCos = lfoCos * stepCos - lfoSin * stepSin;
    lfoSin = lfoSin * stepCos + lfoCos * stepSin;
    lfoCos = nextCos;
    const double readPos = static_cast<double>(writeIndex_) - delay;
    const double floorPos = std::floor(readPos);
    const double t = readPos - floorPos;
    // Masking wraps negative positions too: write index 0 and delay 1.5 give floor -2, t 0.5 and
    // slots 4094 and 4095.
    const size_t i0 = static_cast<size_t>(static_cast<int64_t>(floorPos) & (kDelayFrames - 1));
    const size_t i1 = (i0 + 1) & (kDelayFrames - 1);
    for (size_t c = 0; c < stride; ++c) {
      const float x = in[i * stride + c];
      if (c >= ch) {
        out[i * stride + c] = x;
        continue;
      }
      // Stored before the read, because a delay below one frame interpolates with the current
      // sample.
      delay_[writeIndex_ * kMaxUnitChannels + c] = x;
      const float a = delay_[i0 * kMaxUnitChannels + c], b = delay_[i1 * kMaxUnitChannels + c];
      const float delayed = static_cast<float>(a + t * (b - a));
      out[i * stride + c] = dry_ * x + wet_ * delayed;
    }
    writeIndex_ = (writeIndex_ + 1) & (kDelayFrames - 1);
    phase_ += phaseStep;
    if (phase_ >= 1.0) phase_ -= 1.0;
  }
}

}  // namespace soundlib

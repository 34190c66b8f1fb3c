// Low-pass, high-pass and parametric EQ: one biquad per channel, from the
// audio-EQ cookbook (biquad.hpp).
//
// Resonance maps to the section's Q as Q = resonance / sqrt(2): resonance 1
// is the Butterworth response, whose -3 dB point lies exactly at the
// cut-off; 10 gives a peak of about 17 dB just below it.
#include <algorithm>
#include <cmath>

#include "biquad.hpp"
#include "filter_units.hpp"

namespace soundlib {
namespace {

float clampTo(float v, float lo, float hi) { return std::isnan(v) ? lo : std::min(hi, std::max(lo, v)); }

}  // namespace

// Runs on the mixer thread.
void BiquadUnit::process(const float *in, float *out, size_t frames, int channels, int rate) {
  if (dirty_ || rate != rate_) {
    coefficients_ = design(rate);
    rate_ = rate;
    dirty_ = false;
  }
  const size_t ch = static_cast<size_t>(std::min(channels, kMaxUnitChannels));
  const size_t stride = static_cast<size_t>(channels);
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < stride; ++c) {
      float x = in[i * stride + c];
      out[i * stride + c] = c < ch ? state_[c].run(coefficients_, x) : x;
    }
}

// ------------------------------------------------------------- pass filters
bool PassFilterUnit::setParameter(int index, float value) {
  switch (index) {
    case 0:
      cutoff_ = clampTo(value, 10.0f, 22000.0f);
      break;
    case 1:
      resonance_ = clampTo(value, 1.0f, 10.0f);
      break;
    default:
      return false;
  }
  dirty_ = true;
  return true;
}

bool PassFilterUnit::parameter(int index, float *value) const {
  switch (index) {
    case 0:
      *value = cutoff_;
      return true;
    case 1:
      *value = resonance_;
      return true;
    default:
      return false;
  }
}

BiquadCoefficients PassFilterUnit::design(int rate) const {
  const double q = resonance_ / std::sqrt(2.0);
  return highPass_ ? BiquadCoefficients::highPass(cutoff_, q, rate) : BiquadCoefficients::lowPass(cutoff_, q, rate);
}

// ------------------------------------------------------------- parametric EQ
bool ParamEqUnit::setParameter(int index, float value) {
  switch (index) {
    case 0:
      centre_ = clampTo(value, 20.0f, 22000.0f);
      break;
    case 1:
      octaves_ = clampTo(value, 0.2f, 5.0f);
      break;
    case 2:
      gain_ = clampTo(value, 0.05f, 3.0f);
      break;
    default:
      return false;
  }
  dirty_ = true;
  return true;
}

bool ParamEqUnit::parameter(int index, float *value) const {
  switch (index) {
    case 0:
      *value = centre_;
      return true;
    case 1:
      *value = octaves_;
      return true;
    case 2:
      *value = gain_;
      return true;
    default:
      return false;
  }
}

BiquadCoefficients ParamEqUnit::design(int rate) const {
  return BiquadCoefficients::peaking(centre_, octaves_, gain_, rate);
}

}  // namespace soundlib

// Low-pass, high-pass and parametric EQ: one biquad per channel, from the
// audio-EQ cookbook (biquad.hpp).
//
// Resonance maps to the section's Q as Q = resonance / sqrt(2): resonance 1
// is the Butterworth response, whose -3 dB point lies exactly at the
// cut-off; 10 gives a peak of about 17 dB just below it.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "biquad.hpp"
#include "filter_units.hpp"

namespace soundlib {
namespace {

float clampTo(float v, float lo, float hi) { return std::isnan(v) ? lo : std::min(hi, std::max(lo, v)); }

}  // namespace

void BiquadUnit::refresh(int rate) {
  if (!dirty_ && rate == rate_) return;
  coefficients_ = design(rate);
  rate_ = rate;
  dirty_ = false;
  const BiquadCoefficients &k = coefficients_;
  identity_ = k.b0 == 1.0 && k.b1 == k.a1 && k.b2 == k.a2;
}

// After a change to the identity, the state left by the old setting decays
// through the poles; once it lies far below anything a float sample can
// carry (-300 dB) it is set to zero and the unit may be skipped.
void BiquadUnit::settle() {
  if (!identity_) {
    // Any other section keeps its state bit for bit; it rests once the
    // state has decayed to exact zeros (denormals are flushed on the mixer).
    bool zero = true;
    for (const BiquadState &s : state_) zero = zero && s.z1 == 0.0 && s.z2 == 0.0;
    quiet_ = zero;
    return;
  }
  bool tiny = true;
  for (const BiquadState &s : state_) tiny = tiny && std::fabs(s.z1) < 1e-15 && std::fabs(s.z2) < 1e-15;
  if (tiny)
    for (BiquadState &s : state_) s.z1 = s.z2 = 0.0;
  quiet_ = tiny;
}

// Runs on the mixer thread.
bool BiquadUnit::passesThrough(int rate) {
  refresh(rate);
  return identity_ && quiet_ && !gliding();
}

// Runs on the mixer thread.
void BiquadUnit::process(const float *in, float *out, size_t frames, int channels, int rate) {
  const size_t stride = static_cast<size_t>(channels);
  size_t done = 0;
  while (done < frames && gliding()) {
    const size_t n = std::min(kGlideFrames, frames - done);
    glideStep(rate);
    processBlock(in + done * stride, out + done * stride, n, channels, rate);
    done += n;
  }
  if (done < frames) processBlock(in + done * stride, out + done * stride, frames - done, channels, rate);
}

void BiquadUnit::processBlock(const float *in, float *out, size_t frames, int channels, int rate) {
  processed_ = true;
  refresh(rate);
  const size_t ch = static_cast<size_t>(std::min(channels, kMaxUnitChannels));
  const size_t stride = static_cast<size_t>(channels);
  if (stride == 2) {
    // Both channels at once, in the two lanes of one SSE2 register: the same
    // operations in the same order as the scalar section, so the same bits.
    const BiquadCoefficients &k = coefficients_;
    const __m128d b0 = _mm_set1_pd(k.b0), b1 = _mm_set1_pd(k.b1), b2 = _mm_set1_pd(k.b2);
    const __m128d a1 = _mm_set1_pd(k.a1), a2 = _mm_set1_pd(k.a2);
    __m128d z1 = _mm_set_pd(state_[1].z1, state_[0].z1), z2 = _mm_set_pd(state_[1].z2, state_[0].z2);
    for (size_t i = 0; i < frames; ++i) {
      // 64-bit loads and stores of unaligned-typed memory: any float pair.
      const __m128 pair = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + 2 * i)));
      const __m128d x = _mm_cvtps_pd(pair);
      const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), z1);
      z1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1, x), _mm_mul_pd(a1, y)), z2);
      z2 = _mm_sub_pd(_mm_mul_pd(b2, x), _mm_mul_pd(a2, y));
      _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 2 * i), _mm_castps_si128(_mm_cvtpd_ps(y)));
    }
    _mm_storel_pd(&state_[0].z1, z1);
    _mm_storeh_pd(&state_[1].z1, z1);
    _mm_storel_pd(&state_[0].z2, z2);
    _mm_storeh_pd(&state_[1].z2, z2);
  } else {
    for (size_t i = 0; i < frames; ++i)
      for (size_t c = 0; c < stride; ++c) {
        float x = in[i * stride + c];
        out[i * stride + c] = c < ch ? state_[c].run(coefficients_, x) : x;
      }
  }
  settle();
}

namespace {

struct StereoSection {
  __m128d b0, b1, b2, a1, a2, z1, z2;
};

template <size_t N>
void runStereoSections(StereoSection *s, const float *in, float *out, size_t frames) {
  __m128d z1[N], z2[N];
#pragma GCC unroll 8
  for (size_t k = 0; k < N; ++k) z1[k] = s[k].z1, z2[k] = s[k].z2;
  for (size_t i = 0; i < frames; ++i) {
    __m128 pair = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + 2 * i)));
    // Unrolled, so that every section's state stays in a register.
#pragma GCC unroll 8
    for (size_t k = 0; k < N; ++k) {
      const __m128d x = _mm_cvtps_pd(pair);
      const __m128d y = _mm_add_pd(_mm_mul_pd(s[k].b0, x), z1[k]);
      z1[k] = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(s[k].b1, x), _mm_mul_pd(s[k].a1, y)), z2[k]);
      z2[k] = _mm_sub_pd(_mm_mul_pd(s[k].b2, x), _mm_mul_pd(s[k].a2, y));
      pair = _mm_cvtpd_ps(y);
    }
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 2 * i), _mm_castps_si128(pair));
  }
#pragma GCC unroll 8
  for (size_t k = 0; k < N; ++k) s[k].z1 = z1[k], s[k].z2 = z2[k];
}

}  // namespace

// Runs on the mixer thread.
void BiquadUnit::processStereoCascade(BiquadUnit *const *units, size_t count, const float *in, float *out,
                                      size_t frames, int rate) {
  StereoSection sections[kMaxCascade];
  count = std::min(count, kMaxCascade);
  if (count == 0) return;
  for (size_t k = 0; k < count; ++k) {
    if (!units[k]->gliding()) continue;
    // A glide runs in sub-blocks: each unit over the whole block in turn,
    // which computes the same as side by side.
    units[0]->process(in, out, frames, 2, rate);
    for (size_t j = 1; j < count; ++j) units[j]->process(out, out, frames, 2, rate);
    return;
  }
  for (size_t k = 0; k < count; ++k) {
    BiquadUnit &u = *units[k];
    u.processed_ = true;
    u.refresh(rate);
    const BiquadCoefficients &c = u.coefficients_;
    sections[k] = {_mm_set1_pd(c.b0), _mm_set1_pd(c.b1), _mm_set1_pd(c.b2), _mm_set1_pd(c.a1), _mm_set1_pd(c.a2),
                   _mm_set_pd(u.state_[1].z1, u.state_[0].z1), _mm_set_pd(u.state_[1].z2, u.state_[0].z2)};
  }
  switch (count) {
    case 2: runStereoSections<2>(sections, in, out, frames); break;
    case 3: runStereoSections<3>(sections, in, out, frames); break;
    case 4: runStereoSections<4>(sections, in, out, frames); break;
    case 5: runStereoSections<5>(sections, in, out, frames); break;
    case 6: runStereoSections<6>(sections, in, out, frames); break;
    case 7: runStereoSections<7>(sections, in, out, frames); break;
    case 8: runStereoSections<8>(sections, in, out, frames); break;
    default: runStereoSections<1>(sections, in, out, frames); break;
  }
  for (size_t k = 0; k < count; ++k) {
    BiquadUnit &u = *units[k];
    _mm_storel_pd(&u.state_[0].z1, sections[k].z1);
    _mm_storeh_pd(&u.state_[1].z1, sections[k].z1);
    _mm_storel_pd(&u.state_[0].z2, sections[k].z2);
    _mm_storeh_pd(&u.state_[1].z2, sections[k].z2);
    u.settle();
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
      if (!processed_) heard_ = gain_;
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
  return BiquadCoefficients::peaking(centre_, octaves_, heard_, rate);
}

// Runs on the mixer thread: one sub-block's step of the glide to gain_,
// started afresh from where the section stands whenever gain_ moves.
void ParamEqUnit::glideStep(int rate) {
  constexpr double kGlideSeconds = 0.01;
  if (glideTo_ != gain_ || glideSteps_ == 0) {
    glideFrom_ = heard_;
    glideTo_ = gain_;
    glideSteps_ = std::max(1, static_cast<int>(std::lround(kGlideSeconds * rate / kGlideFrames)));
    glideDone_ = 0;
  }
  ++glideDone_;
  if (glideDone_ >= glideSteps_) {
    heard_ = glideTo_;
    glideSteps_ = 0;
  } else {
    const double t = static_cast<double>(glideDone_) / glideSteps_;
    heard_ = static_cast<float>(glideFrom_ * std::pow(static_cast<double>(glideTo_) / glideFrom_, t));
  }
  dirty_ = true;
}

}  // namespace soundlib

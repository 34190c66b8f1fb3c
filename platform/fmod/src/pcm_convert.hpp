// Sample-width conversions: to 16 bits with rounding and saturation, and
// 16-bit samples to floats.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace soundlib {

// A 32-bit sample (16-bit data in the top half) rounded to 16 bits.
inline int16_t roundInt32ToInt16(int32_t v) {
  int64_t r = (static_cast<int64_t>(v) + 0x8000) >> 16;
  return static_cast<int16_t>(r > 32767 ? 32767 : r);
}

// A float in -1..1 rounded to 16 bits; values outside saturate instead of wrapping.
inline int16_t roundFloatToInt16(float v) {
  if (std::isnan(v)) return 0;
  float s = v * 32768.0f;
  if (s <= -32768.0f) return -32768;
  if (s >= 32767.0f) return 32767;
  return static_cast<int16_t>(std::lrintf(s));
}

// 16-bit samples to floats in -1..1, eight at a time: the same conversion
// and the same scaling (a power of two, so multiplying by its inverse is
// exact) as one sample at a time.
inline void pcm16ToFloat(const unsigned char *src, float *dst, size_t count) {
  const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * i));
    const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
    _mm_storeu_ps(dst + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
  }
  for (; i < count; ++i) {
    int16_t v;
    std::memcpy(&v, src + 2 * i, 2);
    dst[i] = static_cast<float>(v) / 32768.0f;
  }
}

}  // namespace soundlib

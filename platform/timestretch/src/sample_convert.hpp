// Source PCM to float, exactly: every 16-bit value v becomes v / 32768 and
// every 8-bit value v becomes v / 128, so a caller that scales back and
// truncates gets its original samples again.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vtts {

inline void convertPcm16ToFloat(const unsigned char *src, float *dst, std::size_t samples) {
  // Eight at a time, with the same conversion and scaling as the loop below.
  const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
  std::size_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * i));
    _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)), scale));
    _mm_storeu_ps(dst + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)), scale));
  }
  for (; i < samples; ++i) {
    int16_t v;
    std::memcpy(&v, src + 2 * i, sizeof v);  // the source buffer need not be aligned
    dst[i] = static_cast<float>(v) * (1.0f / 32768.0f);
  }
}

inline void convertPcm8ToFloat(const unsigned char *src, float *dst, std::size_t samples) {
  for (std::size_t i = 0; i < samples; ++i) {
    dst[i] = static_cast<float>(static_cast<int8_t>(src[i])) * (1.0f / 128.0f);
  }
}

}  // namespace vtts

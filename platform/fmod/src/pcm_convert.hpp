// Sample-width conversions to 16 bits, with rounding and saturation.
#pragma once

#include <cmath>
#include <cstdint>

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

}  // namespace soundlib

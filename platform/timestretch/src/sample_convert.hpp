// Source PCM to float, exactly: every 16-bit value v becomes v / 32768 and
// every 8-bit value v becomes v / 128, so a caller that scales back and
// truncates gets its original samples again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vtts {

inline void convertPcm16ToFloat(const unsigned char *src, float *dst, std::size_t samples) {
  for (std::size_t i = 0; i < samples; ++i) {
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

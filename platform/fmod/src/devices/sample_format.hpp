// Float mixer output to a device's sample format (little-endian bytes).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fmod_common.h"

namespace soundlib {

// The formats a device is opened with: 16-bit unless the software format
// asks for 24, 32 bits or float (8-bit output is played as 16-bit).
inline FMOD_SOUND_FORMAT deviceFormatFor(FMOD_SOUND_FORMAT software) {
  switch (software) {
    case FMOD_SOUND_FORMAT_PCM24:
    case FMOD_SOUND_FORMAT_PCM32:
    case FMOD_SOUND_FORMAT_PCMFLOAT:
      return software;
    default:
      return FMOD_SOUND_FORMAT_PCM16;
  }
}

inline size_t deviceSampleBytes(FMOD_SOUND_FORMAT format) {
  switch (format) {
    case FMOD_SOUND_FORMAT_PCM24: return 3;
    case FMOD_SOUND_FORMAT_PCM32:
    case FMOD_SOUND_FORMAT_PCMFLOAT: return 4;
    default: return 2;
  }
}

// Saturates: a mix above full scale clips instead of wrapping around.
inline void convertToDevice(const float *in, size_t samples, FMOD_SOUND_FORMAT format, unsigned char *out) {
  for (size_t i = 0; i < samples; ++i) {
    float v = std::isnan(in[i]) ? 0.0f : in[i];
    v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
    switch (format) {
      case FMOD_SOUND_FORMAT_PCMFLOAT:
        std::memcpy(out + 4 * i, &v, 4);
        break;
      case FMOD_SOUND_FORMAT_PCM32: {
        double s = std::nearbyint(static_cast<double>(v) * 2147483648.0);
        int32_t x = s >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(s);
        std::memcpy(out + 4 * i, &x, 4);
        break;
      }
      case FMOD_SOUND_FORMAT_PCM24: {
        float s = std::nearbyint(v * 8388608.0f);
        int32_t x = s >= 8388607.0f ? 8388607 : static_cast<int32_t>(s);
        out[3 * i] = static_cast<unsigned char>(x & 0xFF);
        out[3 * i + 1] = static_cast<unsigned char>((x >> 8) & 0xFF);
        out[3 * i + 2] = static_cast<unsigned char>((x >> 16) & 0xFF);
        break;
      }
      default: {
        float s = std::nearbyint(v * 32768.0f);
        int16_t x = s >= 32767.0f ? int16_t{32767} : static_cast<int16_t>(s);
        std::memcpy(out + 2 * i, &x, 2);
        break;
      }
    }
  }
}

}  // namespace soundlib

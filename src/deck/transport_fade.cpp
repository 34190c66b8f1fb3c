/*
 * Works out how long a transport fade lasts, the gain at each of its frames, and the mix of an
 * outgoing tail with the incoming sound. The mixer takes one gain per frame for all channels,
 * turns each sample into a float, weights both sides and stores the rounded sum in the
 * destination.
 */
#include "deck/transport_fade.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace deck {

// 48000 Hz gives 240 frames. A rate below 1000, zero and negative ones included, counts as 1000;
// that gives 5, which the floor lifts to 16.
int transportFadeFrames(int rate) {
  return std::max(16, static_cast<int>(std::lround(kTransportFadeSeconds * std::max(rate, 1000))));
}

float fadeInGain(size_t k, int frames) {
  if (frames <= 0 || k >= static_cast<size_t>(frames)) return 1.0f;
  // The half frame centres the curve: with two frames the gains are about 0.146 and 0.854, mirror
  // images that sum to 1.
  const double x = (static_cast<double>(k) + 0.5) / frames;
  return static_cast<float>(0.5 - 0.5 * std::cos(M_PI * x));
}

namespace {

float loadSample(const unsigned char *p, int bytesPerSample) {
  if (bytesPerSample == 1) return static_cast<float>(static_cast<int8_t>(p[0]));
  int16_t v;
  // Copied bytewise because a byte pointer need not be aligned for a 16-bit read.
  std::memcpy(&v, p, 2);
  return static_cast<float>(v);
}

void storeSample(unsigned char *p, float v, int bytesPerSample) {
  const float top = bytesPerSample == 1 ? 127.0f : 32767.0f;
  const float bottom = bytesPerSample == 1 ? -128.0f : -32768.0f;
  // Clamped before the narrowing casts, so a sum that rounds past full scale stays at the limit
  // instead of wrapping.
  const long r = std::lround(std::clamp(v, bottom, top));
  if (bytesPerSample == 1) {
    p[0] = static_cast<unsigned char>(static_cast<int8_t>(r));
  } else {
    const int16_t s = static_cast<int16_t>(r);
    std::memcpy(p, &s, 2);
  }
}

}  // namespace

void crossfadeSamples(unsigned char *dst, const unsigned char *tail, size_t n, size_t from, int fadeFrames,
                      int channels, int bytesPerSample) {
  const size_t ch = static_cast<size_t>(channels), bps = static_cast<size_t>(bytesPerSample);
  for (size_t f = 0; f < n; ++f) {
    // Counting from `from` lets one fade run across several calls; past its end the gain is 1 and
    // the tail no longer counts.
    const float in = fadeInGain(from + f, fadeFrames);
    for (size_t c = 0; c < ch; ++c) {
      const size_t at = (f * ch + c) * bps;
      storeSample(dst + at, loadSample(dst + at, bytesPerSample) * in + loadSample(tail + at, bytesPerSample) * (1.0f - in),
                  bytesPerSample);
    }
  }
}

}  // namespace deck

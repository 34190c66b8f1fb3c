// The song the real-time benchmarks mix: a low tone on the left, a higher one
// on the right, both under the same seeded noise, so every run and every
// benchmark decodes the same 16-bit stereo WAV.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline std::string writeNoisyTones(const std::string &path, int rate, double seconds, double rightHz) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
  const size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<short> pcm(frames * 2);
  uint32_t noise = 1;
  for (size_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / rate;
    pcm[2 * i] = static_cast<short>(8000 * std::sin(2 * M_PI * 110 * t) + (static_cast<int>(noise >> 20) - 2048));
    pcm[2 * i + 1] = static_cast<short>(8000 * std::sin(2 * M_PI * rightHz * t) + (static_cast<int>(noise >> 21) - 1024));
  }
  sf_writef_short(file, pcm.data(), static_cast<sf_count_t>(frames));
  sf_close(file);
  return path;
}

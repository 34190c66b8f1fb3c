// Songs for deck tests, written as 16-bit stereo WAV files.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "test_audio.hpp"

// A sine of `hz` on both channels at `amplitude` of full scale.
inline std::vector<int16_t> sineSong(double hz, double seconds, double amplitude = 0.5, int rate = 44100) {
  size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<int16_t> pcm(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    auto v = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate)));
    pcm[2 * i] = pcm[2 * i + 1] = v;
  }
  return pcm;
}

// A click track: a woodblock-like 1 kHz burst decaying over 20 ms on every beat.
inline std::vector<int16_t> clickTrack(double bpm, double seconds, int rate = 44100) {
  size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<int16_t> pcm(frames * 2, 0);
  double beat = 60.0 / bpm * rate;
  size_t clickFrames = static_cast<size_t>(0.12 * rate);
  for (double at = 0; at < static_cast<double>(frames); at += beat)
    for (size_t i = 0; i < clickFrames && static_cast<size_t>(at) + i < frames; ++i) {
      double env = std::exp(-static_cast<double>(i) / (0.02 * rate));
      auto v = static_cast<int16_t>(std::lround(0.8 * 32767.0 * env * std::sin(2 * M_PI * 1000.0 * i / rate)));
      size_t f = static_cast<size_t>(at) + i;
      pcm[2 * f] = pcm[2 * f + 1] = v;
    }
  return pcm;
}

// Frequency of channel 0 from its rising zero crossings over `frames` frames.
inline double measuredFrequency(const std::vector<float> &interleaved, int channels, size_t from, size_t frames,
                                int rate) {
  size_t first = 0, last = 0, count = 0;
  for (size_t i = from + 1; i < from + frames && i * static_cast<size_t>(channels) < interleaved.size(); ++i) {
    float a = interleaved[(i - 1) * static_cast<size_t>(channels)], b = interleaved[i * static_cast<size_t>(channels)];
    if (a < 0 && b >= 0) {
      if (count == 0) first = i;
      last = i;
      ++count;
    }
  }
  return count > 1 ? (count - 1) * static_cast<double>(rate) / static_cast<double>(last - first) : 0.0;
}

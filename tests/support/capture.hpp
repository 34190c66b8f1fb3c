// What a virtual device wrote: its capture WAV read back as floats.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Capture {
  int channels = 0;
  int rate = 0;
  std::vector<float> samples;  // interleaved
  size_t frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
  size_t framesOf(double seconds) const { return static_cast<size_t>(seconds * rate); }
  // One channel of frames [from, to).
  std::vector<float> channel(int c, size_t from, size_t to) const;
};

// Reads a WAV file as floats (libsndfile); a file that cannot be read is a
// test failure and an empty capture.
Capture readCapture(const std::string &path);

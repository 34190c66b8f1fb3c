/*
 * Copies a whole sound file into one interleaved float vector, from which single channels are then
 * picked by stride.
 */
#include "capture.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>

std::vector<float> Capture::channel(int c, size_t from, size_t to) const {
  std::vector<float> out;
  // Only the end is clamped: a range past the last frame comes back shorter, and `from` at or
  // beyond it gives an empty vector.
  to = std::min(to, frames());
  for (size_t f = from; f < to; ++f) out.push_back(samples[f * static_cast<size_t>(channels) + static_cast<size_t>(c)]);
  return out;
}

Capture readCapture(const std::string &path) {
  Capture capture;
  SF_INFO info{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    ADD_FAILURE() << "cannot read capture " << path << ": " << sf_strerror(nullptr);
    return capture;
  }
  capture.channels = info.channels;
  capture.rate = info.samplerate;
  capture.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  sf_readf_float(file, capture.samples.data(), info.frames);
  sf_close(file);
  return capture;
}

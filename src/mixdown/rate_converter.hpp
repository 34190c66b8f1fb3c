// Brings a captured system's stereo frames to the recording's rate, so that
// a second card mixing at another rate is recorded at its true pitch and
// length. A band-limited resampler (libswresample), streaming: it keeps its
// filter state from block to block and gives its tail on flush().
//
// Threads: the mix-down writer thread (or the control thread while no
// writer runs). It allocates: never on an audio thread.
#pragma once

#include <cstddef>
#include <vector>

struct SwrContext;

class RateConverter {
 public:
  RateConverter() = default;
  ~RateConverter();
  RateConverter(const RateConverter &) = delete;
  RateConverter &operator=(const RateConverter &) = delete;

  // False when the resampler cannot be made (no memory).
  bool open(int fromRate, int toRate);
  bool isOpen() const { return swr_ != nullptr; }
  void close();
  // Converts `frames` interleaved stereo frames; appends what comes out to
  // `out` (interleaved stereo). False on a resampler failure.
  bool convert(const float *in, unsigned int frames, std::vector<float> &out);
  // What the filter still holds, once the input has ended.
  bool flush(std::vector<float> &out);
  // Gives `delta` frames more (or fewer, when negative) over the next
  // `distance` frames out: a rate change small enough not to be heard, to
  // follow another card's clock without leaving frames out.
  void compensate(int delta, int distance);

 private:
  bool run(const float *in, unsigned int frames, std::vector<float> &out);
  SwrContext *swr_ = nullptr;
  int fromRate_ = 0, toRate_ = 0;
  int compensation_ = 0;
};

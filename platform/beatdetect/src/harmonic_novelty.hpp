// Where the harmony changes: bass notes and chords move on bar lines, so the
// periodicity of this curve shows how long a bar is, and from it which
// octave of the beat is the beat.
#pragma once

#include <cstddef>
#include <vector>

namespace vtbd {

// Short-time spectra of the low and middle register (30..550 Hz), each
// scaled to unit sum, kept as running sums so that the mean spectrum of any
// span costs one subtraction per bin.
class HarmonySpectra {
 public:
  // `audio`: mono at `rate` (a few kHz is enough).
  HarmonySpectra(const float *audio, size_t length, double rate);

  double framesPerSecond() const { return framesPerSecond_; }
  size_t frames() const { return frames_; }

  // Distance between the mean spectrum of the `context` frames before each
  // frame and of the `context` frames from it on, emphasised like an onset
  // curve: high where the notes change and stay changed over that span.
  // Empty where nothing changes markedly more at some moments than at others.
  std::vector<double> novelty(int context) const;

 private:
  double framesPerSecond_ = 0;
  size_t frames_ = 0;
  size_t bins_ = 0;
  std::vector<double> running_;  // (frames + 1) × bins
};

}  // namespace vtbd

// Where the harmony changes: bass notes and chords move on bar lines, so the
// periodicity of this curve shows how long a bar is, and from it which
// octave of the beat is the beat.
#pragma once

#include <cstddef>
#include <vector>

namespace vtbd {

struct NoveltyCurve {
  double framesPerSecond = 0;
  std::vector<double> values;
};

// `audio`: mono at `rate` (a few kHz is enough: only 30..550 Hz is looked at).
NoveltyCurve harmonicNovelty(const float *audio, size_t length, double rate);

}  // namespace vtbd

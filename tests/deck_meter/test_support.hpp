// Helpers of the deck meter tests: generated signals, a spectrum, and the
// debug log as the tests see it.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Interleaved stereo float clicks: on every beat a 1 kHz burst that dies away
// with a time constant of 20 ms, like a woodblock.
std::vector<float> clickTrack(int sampleRate, double bpm, double seconds, float amplitude = 0.8f);

// Magnitudes of the first n/2 bins of an n-point FFT (n a power of two) of
// signal under a triangle window, scaled so that a full-scale sine gives
// about 0.5.
std::vector<float> triangleSpectrum(const std::vector<float> &signal);

// Lines written to the audio threads' log since the last call.
std::vector<std::string> takeDebugLines();

}  // namespace testsupport

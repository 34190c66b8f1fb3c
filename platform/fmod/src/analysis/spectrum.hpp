// Magnitude spectra of a window of samples (FFT by fftw3, single precision).
//
// Scaling: with the rectangular window, a full-scale sine centred on a bin
// reads 1.0 in that bin. Other windows are divided by their coherent gain
// (the sum of the window), so a sine reads about the same on every window;
// bin 0 is the mean (a full-scale DC reads 1.0 too).
#pragma once

#include "fmod_common.h"

namespace soundlib {

// Whether `numvalues` is a spectrum length this library computes:
// a power of two from 64 to 8192.
bool validSpectrumLength(int numvalues);

// `samples` holds 2 x numvalues samples, oldest first; `out` gets numvalues
// magnitudes covering 0 Hz up to just below half the sample rate.
FMOD_RESULT computeSpectrum(const float *samples, int numvalues, FMOD_DSP_FFT_WINDOW window, float *out);

}  // namespace soundlib
